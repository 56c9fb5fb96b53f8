// Images: pictures that layers show. The pixels live in a rectangle of a
// shared texture page; an image made from pixels also keeps them in a
// system-memory surface, an image loaded from a file keeps its name instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9.h"
#include "script/var.h"

class CManageTexture;

class CImage : public CVar {
public:
    CImage();
    ~CImage() override;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    void Load(CMyFile* file, std::vector<CVar*>& table) override;
    void Save(CMyFile* file, std::vector<CVar*>& table) override;
    int GetType() override;

    // A surface and a rectangle of width x height; the same size as now keeps
    // the rectangle and its texels. Neither is cleared. Raises CExecException
    // for a size outside 1 to 1024 and when the device refuses.
    virtual void Create(int width, int height);
    // As Create, keeping surface (of width x height, the image's from now
    // on) in place of a new one.
    void Adopt(IDirect3DSurface9* surface, int width, int height);
    // Drops the surface and gives the rectangle back; the size stays.
    virtual void Release();
    // After a device reset: the file is read again, or the surface copied back.
    virtual void Restore();
    // Transparent black, and no longer a file image.
    virtual void Clear();
    // The whole surface into the rectangle.
    virtual void Upload();

    // Reads a PNG file from the pack archive or the disk; keeps the name and
    // no surface. Raises CExecException naming the file.
    void LoadFile(const char* name);
    // Reads a PNG of size bytes (0: the rest of the stream) and leaves the
    // stream just after it. Raises CExecException for data that is no PNG or
    // an image larger than a page; the image is then unchanged.
    void LoadPng(CMyFile* file, int size);
    // Writes the surface as an embedded PNG record (u32 length, then the PNG).
    void SavePng(CMyFile* file);

    // Read past a save record as Load reads it, changing nothing: an
    // embedded picture is decoded, a named file is not opened. Raise
    // CExecException as LoadPng does.
    static void SkipRecord(CMyFile* file);
    static void SkipPng(CMyFile* file, int size);

    std::string m_FileName;
    IDirect3DSurface9* m_Surface;
    CManageTexture* m_Page;
    int32_t m_PageX;
    int32_t m_PageY;
    int32_t m_Width;
    int32_t m_Height;

private:
    void Make(int width, int height, IDirect3DSurface9* surface);  // surface: null for a new one
};
