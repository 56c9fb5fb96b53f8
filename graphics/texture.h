// Texture pages: 1024 x 1024 textures shared by all images, each with a
// first-fit rectangle allocator, and the list of pages.
#pragma once

#include <vector>

#include "platform/d3d9.h"

class CManageTexture {
public:
    // Raises CExecException when the texture cannot be created.
    CManageTexture();
    virtual ~CManageTexture();
    CManageTexture(const CManageTexture&) = delete;
    CManageTexture& operator=(const CManageTexture&) = delete;

    // Places a w x h rectangle at (x, y): false when no free rectangle holds it.
    bool Alloc(int w, int h, int& x, int& y);
    // Gives back a rectangle that Alloc placed; any other changes nothing.
    void Free(int x, int y, int w, int h);
    // Joins one pair of free neighbours that line up exactly.
    bool MergeFree();

    // Creates the texture and takes its level 0; raises as the constructor.
    void CreateTexture();
    void ReleaseTexture();

    static constexpr int kSize = 1024;

    IDirect3DTexture9* m_Texture;
    IDirect3DSurface9* m_Surface;
    std::vector<RECT> m_FreeRects;
    std::vector<RECT> m_UsedRects;
};

extern std::vector<CManageTexture*> g_TexturePages;

// The page that now holds a new w x h rectangle at (x, y), made when no page
// has room. Raises CExecException for a size no page can hold.
CManageTexture* AllocTexture(int w, int h, int& x, int& y);
void ReleaseTexturePages();
void RestoreTexturePages();
void DestroyTexturePages();
