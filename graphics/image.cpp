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

// The whole picture, rows packed, blue, green, red, alpha.
struct Decoded {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char[]> pixels;  // every row written by the decoder
};

// Decodes a PNG from the stream's position before the image is touched, so
// that a bad file leaves the image as it was. name: for the message, or null
// for a record inside another file.
Decoded DecodePng(CMyFile* file, const char* name) {
    CPngFile png;
    Decoded out;
    if (!png.OpenRead(file)) {
        if (name) throw CExecException("PNGファイルを読み込めません %s", name);
        throw CExecException("埋め込まれたPNGを読み込めません");
    }
    if (!FitsPage(png.m_Width, png.m_Height)) {
        if (name) throw CExecException("画像が大きすぎます %s (%u x %u)", name, png.m_Width, png.m_Height);
        throw CExecException("埋め込まれた画像が大きすぎます (%u x %u)", png.m_Width, png.m_Height);
    }
    out.width = (int)png.m_Width;
    out.height = (int)png.m_Height;
    out.pixels.reset(new unsigned char[(size_t)out.width * (size_t)out.height * 4]);
    for (int y = 0; y < out.height; ++y) {
        if (!png.ReadRow(&out.pixels[(size_t)y * (size_t)out.width * 4])) {
            if (name) throw CExecException("PNGファイルを読み込めません %s", name);
            throw CExecException("埋め込まれたPNGを読み込めません");
        }
    }
    png.Close();
    return out;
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

// The picture of a PNG of size bytes (0: the rest of the stream), the stream
// left just after it.
Decoded ReadPng(CMyFile* file, int size, const char* name) {
    if (size == 0) size = file->GetLength();
    const int64_t end = (int64_t)file->Tell() + size;
    if (size < 0 || end > INT32_MAX) throw CExecException("埋め込まれたPNGを読み込めません");
    CRecordStream record(file, (uint32_t)size);
    Decoded picture = DecodePng(&record, name);
    file->Seek((int32_t)end, 0);
    return picture;
}

void LoadPngFrom(CImage& image, CMyFile* file, int size, const char* name) {
    Decoded picture = ReadPng(file, size, name);

    if (image.m_Surface) {
        image.m_Surface->Release();
        image.m_Surface = nullptr;
    }
    image.CImage::Create(picture.width, picture.height);
    D3DLOCKED_RECT locked;
    if (image.m_Surface->LockRect(&locked, nullptr, 0) != D3D_OK)
        throw CExecException("サーフェイスをロックできません");
    const size_t rowBytes = (size_t)picture.width * 4;
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(static_cast<unsigned char*>(locked.pBits) + (size_t)y * (size_t)locked.Pitch,
                    &picture.pixels[(size_t)y * rowBytes], rowBytes);
    image.m_Surface->UnlockRect();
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

void CImage::Create(int width, int height) {
    if (!FitsPage(width, height)) throw CExecException("画像の大きさが不正です %d x %d", width, height);
    if (m_Page && width == m_Width && height == m_Height) {
        if (m_Surface) return;
    } else if (m_Page) {
        Release();
    }
    if (m_Surface) {  // a surface without a rectangle, left by a failed placement
        m_Surface->Release();
        m_Surface = nullptr;
    }
    m_Width = width;
    m_Height = height;
    if (g_Device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_Surface, nullptr) !=
            D3D_OK ||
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

void CImage::SkipPng(CMyFile* file, int size) { ReadPng(file, size, nullptr); }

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
