#include "graphics/image.h"

#include <climits>
#include <cstring>
#include <memory>

#include "file/my_file.h"
#include "file/pack_file.h"
#include "graphics/layer.h"
#include "graphics/png_file.h"
#include "graphics/texture.h"
#include "host/globals.h"
#include "script/data.h"

namespace {

bool FitsPage(long long width, long long height) {
    return width >= 1 && height >= 1 && width <= CManageTexture::kSize && height <= CManageTexture::kSize;
}

[[noreturn]] void RefusePng(const char* name) {
    if (name) throw CExecException("PNGファイルを読み込めません %s", name);
    throw CExecException("埋め込まれたPNGを読み込めません");
}

// Opens the PNG at the stream's position and checks its size. name: for the
// message, or null for a record inside another file.
void OpenPng(CPngFile& png, CMyFile* file, const char* name) {
    if (!png.OpenRead(file)) RefusePng(name);
    if (!FitsPage(png.m_Width, png.m_Height)) {
        if (name) throw CExecException("画像が大きすぎます %s (%u x %u)", name, png.m_Width, png.m_Height);
        throw CExecException("埋め込まれた画像が大きすぎます (%u x %u)", png.m_Width, png.m_Height);
    }
}

// Every row of an open PNG, row y at rows + y * pitch, blue, green, red,
// alpha; a pitch of 0 decodes each row over the last.
void DecodeRows(CPngFile& png, unsigned char* rows, size_t pitch, const char* name) {
    for (uint32_t y = 0; y < png.m_Height; ++y)
        if (!png.ReadRow(rows + (size_t)y * pitch)) RefusePng(name);
    png.Close();
}

// The bytes of one record of a stream: reads end at its stated end.
class CRecordStream : public CMyFile {
public:
    CRecordStream(CMyFile* file, uint32_t size) : m_File(file), m_Left(size) {}
    bool IsEof() override { return m_Left == 0 || m_File->IsEof(); }
    int32_t Tell() override { return m_File->Tell(); }
    int Seek(int32_t, int) override { return -1; }
    int32_t GetLength() override { return m_File->GetLength(); }
    int ReadByte() override {
        if (m_Left == 0) return -1;
        --m_Left;
        return m_File->ReadByte();
    }
    unsigned Read(void* buffer, unsigned n) override {
        unsigned got = m_File->Read(buffer, n < m_Left ? n : m_Left);
        m_Left -= got;
        return got;
    }

private:
    CMyFile* m_File;
    uint32_t m_Left;
};

// Decodes the PNG of size bytes (0: the rest of the stream) with decode,
// given the open PNG, and leaves the stream just after it.
template <class Decode>
void ReadPng(CMyFile* file, int size, const char* name, Decode decode) {
    if (size == 0) size = file->GetLength();
    const int64_t end = (int64_t)file->Tell() + size;
    if (size < 0 || end > INT32_MAX) throw CExecException("埋め込まれたPNGを読み込めません");
    CRecordStream record(file, (uint32_t)size);
    CPngFile png;
    OpenPng(png, &record, name);
    decode(png);
    file->Seek((int32_t)end, 0);
}

struct SurfaceRelease {
    void operator()(IDirect3DSurface9* surface) const { surface->Release(); }
};
using SurfaceRef = std::unique_ptr<IDirect3DSurface9, SurfaceRelease>;

// The picture is decoded straight into a surface of its own before the image
// is touched, so that a bad file leaves the image as it was.
void LoadPngFrom(CImage& image, CMyFile* file, int size, const char* name) {
    SurfaceRef surface;
    int width = 0, height = 0;
    ReadPng(file, size, name, [&](CPngFile& png) {
        width = (int)png.m_Width;
        height = (int)png.m_Height;
        IDirect3DSurface9* made = nullptr;
        if (g_Device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &made, nullptr) !=
                D3D_OK ||
            !made)
            throw CExecException("サーフェイス作成失敗");
        surface.reset(made);
        D3DLOCKED_RECT locked;
        if (made->LockRect(&locked, nullptr, 0) != D3D_OK) throw CExecException("サーフェイスをロックできません");
        struct Unlock {
            IDirect3DSurface9* s;
            ~Unlock() { s->UnlockRect(); }
        } unlock{made};
        DecodeRows(png, static_cast<unsigned char*>(locked.pBits), (size_t)locked.Pitch, name);
    });
    image.CImage::Adopt(surface.release(), width, height);
    image.CImage::Upload();
}

}  // namespace

CImage::CImage() : m_Surface(nullptr), m_Page(nullptr), m_PageX(0), m_PageY(0), m_Width(0), m_Height(0) {}

CImage::~CImage() {
    ForgetLayerImage(this);
    if (m_Surface) m_Surface->Release();
    if (m_Page) m_Page->Free(m_PageX, m_PageY, m_Width, m_Height);
}

int CImage::GetType() { return kTypeImage; }

void CImage::Create(int width, int height) { Make(width, height, nullptr); }

void CImage::Adopt(IDirect3DSurface9* surface, int width, int height) { Make(width, height, surface); }

void CImage::Make(int width, int height, IDirect3DSurface9* surface) {
    if (!FitsPage(width, height)) {
        if (surface) surface->Release();
        throw CExecException("画像の大きさが不正です %d x %d", width, height);
    }
    if (m_Page && width == m_Width && height == m_Height) {
        if (m_Surface && !surface) return;
    } else if (m_Page) {
        Release();
    }
    if (m_Surface) {  // the one replaced, or one without a rectangle, left by a failed placement
        m_Surface->Release();
        m_Surface = nullptr;
    }
    m_Width = width;
    m_Height = height;
    if (surface) {
        m_Surface = surface;
    } else if (g_Device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_Surface,
                                                     nullptr) != D3D_OK ||
               !m_Surface) {
        m_Surface = nullptr;
        throw CExecException("サーフェイス作成失敗");
    }
    if (!m_Page) m_Page = AllocTexture(width, height, m_PageX, m_PageY);
}

void CImage::Release() {
    if (m_Surface) {
        m_Surface->Release();
        m_Surface = nullptr;
    }
    if (m_Page) {
        m_Page->Free(m_PageX, m_PageY, m_Width, m_Height);
        m_Page = nullptr;
    }
}

void CImage::Restore() {
    CLockGuard lock(g_Data.m_Lock);
    if (!m_FileName.empty()) {
        std::string name = m_FileName;
        LoadFile(name.c_str());
    } else if (m_Surface) {
        CImage::Upload();  // the whole surface, also for a text image
    }
}

void CImage::Clear() {
    if (m_Page && m_Page->m_Surface) {
        RECT r = {m_PageX, m_PageY, m_PageX + m_Width, m_PageY + m_Height};
        g_Device->ColorFill(m_Page->m_Surface, &r, 0);
    }
    m_FileName.clear();
    if (m_Surface) {
        D3DLOCKED_RECT locked;
        if (m_Surface->LockRect(&locked, nullptr, 0) == D3D_OK) {
            for (int y = 0; y < m_Height; ++y)
                std::memset(static_cast<unsigned char*>(locked.pBits) + (size_t)y * (size_t)locked.Pitch, 0,
                            (size_t)m_Width * 4);
            m_Surface->UnlockRect();
        }
    }
}

void CImage::Upload() {
    if (!m_Surface || !m_Page || !m_Page->m_Surface) return;
    POINT at = {m_PageX, m_PageY};
    g_Device->UpdateSurface(m_Surface, nullptr, m_Page->m_Surface, &at);
}

void CImage::LoadFile(const char* name) {
    std::unique_ptr<CMyFile> file(OpenFile(name));
    if (!file) throw CExecException("ファイルが見つかりません %s", name);
    LoadPngFrom(*this, file.get(), 0, name);
    m_FileName = name;
    m_Surface->Release();
    m_Surface = nullptr;
    file->Close();
}

void CImage::LoadPng(CMyFile* file, int size) { LoadPngFrom(*this, file, size, nullptr); }

void CImage::SkipPng(CMyFile* file, int size) {
    ReadPng(file, size, nullptr, [](CPngFile& png) {
        std::vector<unsigned char> row((size_t)png.m_Width * 4);
        DecodeRows(png, row.data(), 0, nullptr);
    });
}

void CImage::SavePng(CMyFile* file) {
    const int32_t start = file->Tell();
    file->WriteU32(0);
    CPngFile png;
    D3DLOCKED_RECT locked;
    if (!png.OpenWrite(file, m_Width, m_Height)) throw CExecException("PNGを書き込めません");
    if (m_Surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        throw CExecException("サーフェイスをロックできません");
    bool written = true;
    for (int y = 0; y < m_Height && written; ++y)
        written = png.WriteRow(static_cast<const unsigned char*>(locked.pBits) + (size_t)y * (size_t)locked.Pitch);
    m_Surface->UnlockRect();
    if (!written || !png.Close()) throw CExecException("PNGを書き込めません");
    const int32_t end = file->Tell();
    file->Seek(start, 0);
    file->WriteU32((uint32_t)(end - start - 4));
    file->Seek(end, 0);
}

void CImage::Save(CMyFile* file, std::vector<CVar*>&) {
    if (!m_FileName.empty()) {
        file->WriteByte(1);
        file->WriteString(m_FileName.c_str());
    } else if (m_Surface) {
        file->WriteByte(2);
        SavePng(file);
    } else {
        file->WriteByte(0);
    }
}

void CImage::Load(CMyFile* file, std::vector<CVar*>&) {
    switch (file->ReadByte()) {
        case 1: {
            // A name of any length, up to its zero or the end of the file.
            std::string name;
            for (int c = file->ReadByte(); c > 0; c = file->ReadByte()) name += (char)c;
            LoadFile(name.c_str());
            break;
        }
        case 2: {
            uint32_t n = file->ReadU32();
            LoadPng(file, (int)n);
            // The pixels came from the record: a file the image was loaded from
            // before must not replace them at the next save or device reset.
            m_FileName.clear();
            break;
        }
        default: break;
    }
}

void CImage::SkipRecord(CMyFile* file) {
    switch (file->ReadByte()) {
        case 1:
            for (int c = file->ReadByte(); c > 0; c = file->ReadByte()) {
            }
            break;
        case 2: SkipPng(file, (int)file->ReadU32()); break;
        default: break;
    }
}
