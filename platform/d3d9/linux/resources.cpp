// Surfaces and textures of the software device: pixels in padded rows,
// reference counts as D3D9 keeps them, and the locking rules of the pools.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/linux/device.h"

namespace qirplat::d3d {

constexpr int kMaxSize = 8192;

bool PixelStore::Allocate(int w, int h) {
    if (w < 1 || h < 1 || w > kMaxSize || h > kMaxSize) return false;
    // Rows padded past a 64-byte boundary: a pitch larger than width x 4.
    int p = ((w * 4 + 63) & ~63) + 64;
    size_t size = (size_t)p * (size_t)h;
    constexpr size_t kAlign = 64, kHeader = sizeof(void*);
    constexpr size_t kHugePage = 2u << 20;
    if (size >= kHugePage) {
        // Fresh zero pages, touched only where drawn, in huge pages where the
        // system gives them: a texture page filled from pictures then faults
        // once for each 2 MB, not each 4 KB. The mapping's address and length
        // are kept just before the pixels.
        struct Mapping {
            void* base;
            size_t length;
        };
        static_assert(sizeof(Mapping) <= kAlign);
        const size_t length = size + kAlign + 2 * kHugePage;
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return false;
        auto* start =
            reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
        madvise(start, (size + kAlign + kHugePage - 1) & ~(kHugePage - 1), MADV_HUGEPAGE);
        const Mapping m{base, length};
        std::memcpy(start, &m, sizeof m);
        bytes = std::unique_ptr<uint8_t[], void (*)(uint8_t*)>(start + kAlign, [](uint8_t* pixels) {
            Mapping m;
            std::memcpy(&m, pixels - kAlign, sizeof m);
            munmap(m.base, m.length);
        });
    } else {
        // Zeroed by calloc, which for a large block takes fresh pages that are
        // zero already and touches none of them: a picture costs only the rows
        // drawn on. The block's own address is kept just before the pixels.
        void* block = std::calloc(1, size + kAlign + kHeader);
        if (!block) return false;
        auto* mem =
            reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + kHeader + kAlign - 1) & ~(kAlign - 1));
        std::memcpy(mem - kHeader, &block, kHeader);
        bytes = std::unique_ptr<uint8_t[], void (*)(uint8_t*)>(mem, [](uint8_t* m) {
            void* b;
            std::memcpy(&b, m - kHeader, kHeader);
            std::free(b);
        });
    }
    width = w;
    height = h;
    pitch = p;
    untouched = true;
    return true;
}

// ---- Surface ----------------------------------------------------------------

Surface::Surface(Device* device, SurfaceKind kind, Texture* container, D3DFORMAT format, D3DPOOL pool, DWORD usage)
    : m_Device(device), m_Kind(kind), m_Container(container), m_Format(format), m_Pool(pool), m_Usage(usage) {
    // The back buffer belongs to the device: only GetBackBuffer's references count.
    if (kind == SurfaceKind::BackBuffer) m_Refs = 0;
}

ULONG Surface::AddRef() {
    if (m_Container) return m_Container->AddRef();
    ULONG n = ++m_Refs;
    if (n == 1 && m_Kind == SurfaceKind::Plain) {  // brought back by a getter
        m_Device->ResourceCreated(m_Pool);
        m_Device->AddRef();
    }
    return n;
}

ULONG Surface::Release() {
    if (m_Container) return m_Container->Release();
    if (m_Refs.load() == 0) return 0;
    ULONG n = --m_Refs;
    if (n == 0 && m_Kind == SurfaceKind::Plain) {
        Device* device = m_Device;
        device->ResourceReleased(m_Pool);
        delete this;
        device->Release();
    }
    return n;
}

HRESULT Surface::GetDevice(IDirect3DDevice9** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    m_Device->AddRef();
    *ppDevice = m_Device;
    return D3D_OK;
}

DWORD Surface::SetPriority(DWORD p) {
    DWORD old = m_Priority;
    m_Priority = p;
    return old;
}

HRESULT Surface::GetContainer(REFIID riid, void** ppContainer) {
    if (!ppContainer) return D3DERR_INVALIDCALL;
    HRESULT hr =
        m_Container ? m_Container->QueryInterface(riid, ppContainer) : m_Device->QueryInterface(riid, ppContainer);
    return SUCCEEDED(hr) ? D3D_OK : E_NOINTERFACE;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* d) {
    if (!d) return D3DERR_INVALIDCALL;
    d->Format = m_Format;
    d->Type = D3DRTYPE_SURFACE;
    d->Usage = m_Usage;
    d->Pool = m_Pool;
    d->MultiSampleType = D3DMULTISAMPLE_NONE;
    d->MultiSampleQuality = 0;
    d->Width = (UINT)m_Pixels.width;
    d->Height = (UINT)m_Pixels.height;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* out, CONST RECT* r, DWORD) {
    if (!out) return D3DERR_INVALIDCALL;
    // Video memory is not lockable, except dynamic textures, plain surfaces
    // and a back buffer made lockable.
    if (m_Pool == D3DPOOL_DEFAULT) {
        bool lockable = (m_Usage & D3DUSAGE_DYNAMIC) || m_Kind == SurfaceKind::Plain ||
                        (m_Kind == SurfaceKind::BackBuffer && m_Device->BackBufferLockable());
        if (!lockable) return D3DERR_INVALIDCALL;
    }
    RECT whole{0, 0, m_Pixels.width, m_Pixels.height};
    if (!r) r = &whole;
    if (r->left < 0 || r->top < 0 || r->right > m_Pixels.width || r->bottom > m_Pixels.height || r->left >= r->right ||
        r->top >= r->bottom)
        return D3DERR_INVALIDCALL;
    bool expected = false;
    if (!m_Locked.compare_exchange_strong(expected, true)) return D3DERR_INVALIDCALL;
    out->Pitch = m_Pixels.pitch;
    m_Pixels.untouched = false;
    out->pBits = m_Pixels.bytes.get() + (size_t)r->top * (size_t)m_Pixels.pitch + (size_t)r->left * 4;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    bool expected = true;
    return m_Locked.compare_exchange_strong(expected, false) ? D3D_OK : D3DERR_INVALIDCALL;
}

Surface* AsSurface(IDirect3DSurface9* s) { return s ? dynamic_cast<Surface*>(s) : nullptr; }

// ---- Texture ----------------------------------------------------------------

Texture::Texture(Device* device, D3DFORMAT format, D3DPOOL pool, DWORD usage)
    : m_Device(device), m_Format(format), m_Pool(pool), m_Usage(usage) {}

Texture::~Texture() = default;

bool Texture::Allocate(UINT width, UINT height, UINT levels) {
    UINT full = 1;
    for (UINT s = width > height ? width : height; s > 1; s >>= 1) ++full;
    if (levels == 0) levels = (m_Usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : full;
    if (levels > full) return false;
    for (UINT i = 0; i < levels; ++i) {
        auto s = std::make_unique<Surface>(m_Device, SurfaceKind::TextureLevel, this, m_Format, m_Pool, m_Usage);
        UINT w = width >> i, h = height >> i;
        if (!s->Allocate(w ? w : 1, h ? h : 1)) return false;
        m_Levels.push_back(std::move(s));
    }
    return true;
}

ULONG Texture::AddRef() {
    ULONG n = ++m_Refs;
    if (n == 1) {  // brought back by GetTexture while the device still held it
        m_Device->ResourceCreated(m_Pool);
        m_Device->AddRef();
    }
    return n;
}

ULONG Texture::Release() {
    if (m_Refs.load() == 0) return 0;
    ULONG n = --m_Refs;
    if (n == 0) {
        Device* device = m_Device;
        device->ResourceReleased(m_Pool);
        if (m_Binds.load() == 0) delete this;
        device->Release();
    }
    return n;
}

void Texture::Unbind() {
    if (--m_Binds == 0 && m_Refs.load() == 0) delete this;
}

HRESULT Texture::GetDevice(IDirect3DDevice9** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    m_Device->AddRef();
    *ppDevice = m_Device;
    return D3D_OK;
}

DWORD Texture::SetPriority(DWORD p) {
    DWORD old = m_Priority;
    m_Priority = p;
    return old;
}

DWORD Texture::SetLOD(DWORD lod) {
    DWORD old = m_Lod;
    if (m_Pool == D3DPOOL_MANAGED) m_Lod = lod < m_Levels.size() ? lod : (DWORD)m_Levels.size() - 1;
    return old;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* d) {
    Surface* s = Level(level);
    return s ? s->GetDesc(d) : D3DERR_INVALIDCALL;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    Surface* s = Level(level);
    if (!s) return D3DERR_INVALIDCALL;
    AddRef();
    *out = s;
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* out, CONST RECT* r, DWORD flags) {
    Surface* s = Level(level);
    return s ? s->LockRect(out, r, flags) : D3DERR_INVALIDCALL;
}

HRESULT Texture::UnlockRect(UINT level) {
    Surface* s = Level(level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

}  // namespace qirplat::d3d
