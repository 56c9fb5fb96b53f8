// Layers: textured or coloured quads on the screen in one set ordered by
// depth, which is also the draw order; a layer may be a button that shows a
// hover colour and calls the section its label names.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "platform/d3d9.h"
#include "script/var.h"

class CImage;

// Pre-transformed, coloured, one texture coordinate pair:
// D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1.
struct LayerVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(LayerVertex) == 28, "the vertex stride is 28 bytes");

class CLayer : public CVar {
public:
    CLayer();
    ~CLayer() override;
    CLayer(const CLayer&) = delete;
    CLayer& operator=(const CLayer&) = delete;

    void Load(CMyFile* file, std::vector<CVar*>& table) override;
    void Save(CMyFile* file, std::vector<CVar*>& table) override;
    int GetType() override;

    // Moves the layer to its place for depth z at once.
    void SetZ(int z);
    // which 0 is drawn, 1 is only kept; an image gives its size and texture
    // coordinates.
    void SetImage(int which, CImage* image);
    // which 0 normal, 1 hover: the low 24 bits, or the alpha byte.
    void SetColor(int which, uint32_t rgb);
    void SetAlpha(int which, int alpha);
    // Keeps at most 31 bytes, cut before a double-byte character that would
    // not fit whole.
    void SetLabel(const char* label);
    // Texture coordinates of the page rectangle (x, y, w, h).
    void SetUV(int x, int y, int w, int h);
    // Recomputes the quad and its colours.
    void Update();
    // Hover colour; a new left press on a labelled button calls its section
    // and uses the press up.
    void UpdateHover();
    // A new left press inside the layer's rectangle, which it uses up.
    bool IsClicked();
    void CopyFrom(const CLayer& source);

    LayerVertex m_Vertex[4];  // top-left, top-right, bottom-right, bottom-left
    int32_t m_Clickable;
    bool m_Visible;
    int32_t m_X;
    int32_t m_Y;
    int32_t m_Z;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Angle;
    CImage* m_Image[2];
    D3DCOLOR m_Color[2];
    char m_Label[32];
};

// Front to back: smaller z first, equal z by address.
struct LayerLess {
    bool operator()(const CLayer* a, const CLayer* b) const;
};

extern std::multiset<CLayer*, LayerLess> g_Layers;

// Hover and label calls, front to back.
void UpdateLayers();
// Every visible layer, back to front, on g_Device.
void DrawLayers();
// After a device restore: texture coordinates and sizes from the images.
void RefreshLayerUVs();
// Empties the set without destroying any layer.
void ClearLayers();
// An image about to be destroyed: no layer shows or keeps it any more.
void ForgetLayerImage(CImage* image);
