// The software Direct3D 9 device: a windowed swap chain of one back buffer
// and a front buffer, the fixed-function states with D3D9's defaults, the
// pool rules of the copy and fill calls, and Reset's refusal while the
// application still holds default-pool resources.
#include "platform/d3d9/linux/device.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/linux/raster.h"

// Runs a Direct3D 9 device in software, from Direct3DCreate9 through CreateDevice to drawing and
// presenting. The render, stage and sampler setters only record values; DrawPrimitiveUP turns them
// and the caller's vertices into a Pipeline and draws into the back buffer. Present copies that
// into the front buffer, which ReadFront and GetFrontBufferData read under m_FrontMutex.
// CreateSwapChain has to run before SetDefaultStates, which reads the resolved parameters. Once
// m_Lost is set, Present fails and drawing, clearing and filling do nothing until a Reset
// succeeds.
const GUID IID_IDirect3D9 = {0x81bdcbca, 0x64d4, 0x426d, {0xae, 0x8d, 0xad, 0x01, 0x47, 0xf4, 0x27, 0x5c}};
const GUID IID_IDirect3DDevice9 = {0xd0223b96, 0xbf7a, 0x43fd, {0x92, 0xbd, 0xa4, 0x3b, 0x0d, 0x82, 0xb9, 0xeb}};
const GUID IID_IDirect3DResource9 = {0x05eec05d, 0x8f7d, 0x4362, {0xb9, 0x99, 0xd1, 0xba, 0xf3, 0x57, 0xc7, 0x04}};
const GUID IID_IDirect3DBaseTexture9 = {0x580ca87e, 0x1d3c, 0x4d54, {0x99, 0x1d, 0xb7, 0xd3, 0xe3, 0xc2, 0x98, 0xce}};
const GUID IID_IDirect3DTexture9 = {0x85c31227, 0x3de5, 0x4f00, {0x9b, 0x3a, 0xf1, 0x1a, 0xc3, 0x8c, 0x18, 0xb5}};
const GUID IID_IDirect3DSurface9 = {0x0cfbaf3a, 0x9ff6, 0x429a, {0x99, 0xb3, 0xa2, 0x79, 0x6a, 0xf8, 0xb8, 0x9b}};

namespace qirplat::d3d {

namespace {

// The limit also keeps the vertex count within 32 bits: 0xFFFFF triangles of a list need 3,145,725
// vertices.
constexpr UINT kMaxPrimitives = 0xFFFFF;  // the device's MaxPrimitiveCount

// Both formats take four bytes a pixel, which CopyPixels and the uint32_t rows of PixelStore
// depend on.
bool SupportedFormat(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// The right and bottom edges are exclusive, so they may equal w and h. An empty rectangle such as
// {5, 5, 5, 5} passes on a 10 by 10 surface and later copies nothing.
bool InsideRect(const RECT& r, int w, int h) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= w && r.bottom <= h;
}

// Copies row by row because the two stores may have different pitches. It does not clip, so
// callers make sure that both areas fit. With r = {2, 3, 5, 7} and the point (10, 20), rows 3 to 6
// land on rows 20 to 23, 12 bytes each.
void CopyPixels(PixelStore& dst, int dx, int dy, const PixelStore& src, const RECT& r) {
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(dst.Row(dy + y - r.top) + dx, src.Row(y) + r.left, (size_t)(r.right - r.left) * 4);
}

}  // namespace

// ---- Direct3D ---------------------------------------------------------------

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    *mode =
        D3DDISPLAYMODE{(UINT)GetSystemMetrics(SM_CXSCREEN), (UINT)GetSystemMetrics(SM_CYSCREEN), 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

// Builds the device in two steps, constructor and then Init, because Init can report failure. The
// three accepted device types lead to the same software device, and the behaviour flags are
// ignored.
HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD, D3DPRESENT_PARAMETERS* pp,
                               IDirect3DDevice9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (adapter != 0 || !pp || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF && type != D3DDEVTYPE_SW))
        return D3DERR_INVALIDCALL;
    HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focus;
    if (!window) return D3DERR_INVALIDCALL;
    auto* device = new Device(this, window, *pp);
    HRESULT hr = device->Init(pp);
    // Release rather than delete, so that the device goes through its normal teardown and gives
    // back the Direct3D reference its constructor took.
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    *out = device;
    return D3D_OK;
}

// ---- Device: life and swap chain -------------------------------------------

Device::Device(Direct3D* d3d, HWND window, const D3DPRESENT_PARAMETERS& pp)
    : m_D3D(d3d), m_Window(window), m_Params(pp) {
    m_D3D->AddRef();
}

// Unbinding comes first because m_Textures holds plain pointers with a manual hold. After a failed
// Init m_BackBuffer is still null, which reset accepts.
Device::~Device() {
    UnbindAll();
    m_BackBuffer.reset();
    m_D3D->Release();
}

HRESULT Device::Init(D3DPRESENT_PARAMETERS* pp) {
    if (!CreateSwapChain(*pp)) return D3DERR_INVALIDCALL;
    *pp = m_Params;
    SetDefaultStates();
    return D3D_OK;
}

// Works on a copy of the parameters and on local buffers, and stores them only after both
// allocations succeed. A failed call therefore leaves the previous m_Params and buffers in place,
// and the next Reset can still ask m_BackBuffer for its references.
bool Device::CreateSwapChain(const D3DPRESENT_PARAMETERS& in) {
    D3DPRESENT_PARAMETERS pp = in;
    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE || pp.BackBufferCount > 3) return false;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    if (!SupportedFormat(pp.BackBufferFormat)) return false;
    // The preset size stays in use if GetClientRect fails without writing. Width and height are
    // filled in separately: a request of 1024 by 0 on a 640 by 480 client area becomes 1024 by
    // 480.
    RECT client{0, 0, 800, 600};
    GetClientRect(m_Window, &client);
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = (UINT)(client.right - client.left);
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = (UINT)(client.bottom - client.top);
    if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
    if (!pp.hDeviceWindow) pp.hDeviceWindow = m_Window;
    // Not reported through ResourceCreated, so it adds nothing to m_DefaultLive; Reset asks the
    // surface for its own count instead.
    auto back = std::make_unique<Surface>(this, SurfaceKind::BackBuffer, nullptr, pp.BackBufferFormat, D3DPOOL_DEFAULT,
                                          D3DUSAGE_RENDERTARGET);
    PixelStore front;
    if (!back->Allocate(pp.BackBufferWidth, pp.BackBufferHeight) ||
        !front.Allocate((int)pp.BackBufferWidth, (int)pp.BackBufferHeight))
        return false;
    m_Params = pp;
    m_BackBuffer = std::move(back);
    // The lock covers the front buffer alone, which a host may be reading while the swap chain is
    // replaced.
    std::lock_guard<std::recursive_mutex> lk(m_FrontMutex);
    m_Front = std::move(front);
    return true;
}

// Runs for a new device and again in Reset, so settings made before a Reset do not survive it.
// Each table is zeroed first, which leaves states not named here, alpha blending and alpha test
// among them, switched off.
void Device::SetDefaultStates() {
    std::fill(std::begin(m_RS), std::end(m_RS), 0u);
    m_RS[D3DRS_ZENABLE] = m_Params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    m_RS[D3DRS_FILLMODE] = D3DFILL_SOLID;
    m_RS[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    m_RS[D3DRS_ZWRITEENABLE] = TRUE;
    m_RS[D3DRS_LASTPIXEL] = TRUE;
    m_RS[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    m_RS[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    m_RS[D3DRS_CULLMODE] = D3DCULL_CCW;
    m_RS[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    m_RS[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    m_RS[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    m_RS[D3DRS_LIGHTING] = TRUE;
    m_RS[D3DRS_COLORWRITEENABLE] = 0xF;
    m_RS[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    for (int s = 0; s < kStages; ++s) {
        DWORD* t = m_TSS[s];
        std::fill(t, t + kStageStates, 0u);
        // Only stage 0 starts active: it multiplies the texture colour by the current colour and
        // takes alpha from the texture alone.
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = (DWORD)s;
        t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        t[D3DTSS_CONSTANT] = 0xFFFFFFFF;
    }
    for (int s = 0; s < kSamplers; ++s) {
        DWORD* t = m_SS[s];
        std::fill(t, t + kSamplerStates, 0u);
        t[D3DSAMP_ADDRESSU] = t[D3DSAMP_ADDRESSV] = t[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DSAMP_MAGFILTER] = t[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        t[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        t[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // With no vertex format set, DrawPrimitiveUP refuses each call until SetFVF supplies a
    // pre-transformed one.
    m_FVF = 0;
    m_Viewport = D3DVIEWPORT9{0, 0, m_Params.BackBufferWidth, m_Params.BackBufferHeight, 0.0f, 1.0f};
}

// The pointer is cleared right after Unbind, because that may have been the last hold and the
// texture may be gone.
void Device::UnbindAll() {
    for (auto& t : m_Textures) {
        if (t) t->Unbind();
        t = nullptr;
    }
}

// The creating methods report here only after allocation has succeeded, so a failed creation
// leaves the count alone.
void Device::ResourceCreated(D3DPOOL pool) {
    if (pool == D3DPOOL_DEFAULT) ++m_DefaultLive;
}

void Device::ResourceReleased(D3DPOOL pool) {
    if (pool == D3DPOOL_DEFAULT) --m_DefaultLive;
}

HRESULT Device::TestCooperativeLevel() { return m_Lost ? D3DERR_DEVICENOTRESET : D3D_OK; }

HRESULT Device::GetDirect3D(IDirect3D9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    m_D3D->AddRef();
    *out = m_D3D;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return m_D3D->GetAdapterDisplayMode(0, mode);
}

// A null pp fails without changing the device, but the later failures mark it lost, even if it was
// working before. On success pp receives the resolved values, such as a size taken from the
// window.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
    if (!pp) return D3DERR_INVALIDCALL;
    // Every default-pool resource, and every reference to the back buffer,
    // must be gone first; otherwise the device stays lost until a Reset works.
    if (m_DefaultLive.load() > 0 || m_BackBuffer->PublicRefs() > 0) {
        m_Lost = true;
        return D3DERR_INVALIDCALL;
    }
    // From here on textures are unbound and m_Window may change even if CreateSwapChain then
    // fails; the old buffers stay in that case.
    UnbindAll();
    D3DPRESENT_PARAMETERS in = *pp;
    if (!in.hDeviceWindow) in.hDeviceWindow = m_Window;
    m_Window = in.hDeviceWindow;
    if (!CreateSwapChain(in)) {
        m_Lost = true;
        return D3DERR_INVALIDCALL;
    }
    *pp = m_Params;
    SetDefaultStates();
    m_Lost = false;
    m_InScene = false;
    return D3D_OK;
}

// Finds the client area's corner by adding frame and caption sizes to the window's corner. A
// window at (100, 50) with a 3-pixel frame and a 19-pixel caption gives (103, 72). On false, x and
// y are unchanged.
bool Device::ScreenOrigin(int& x, int& y) const {
    RECT r;
    if (!GetWindowRect(m_Window, &r)) return false;
    x = r.left + GetSystemMetrics(SM_CXFIXEDFRAME);
    y = r.top + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFIXEDFRAME);
    return true;
}

// Always copies the whole back buffer, ignoring the rectangles and the dirty region, and leaves
// its contents in place. CreateSwapChain gave both buffers the same size, so the copy needs no
// bounds check.
HRESULT Device::Present(CONST RECT*, CONST RECT*, HWND overrideWindow, CONST RGNDATA*) {
    if (m_Lost) return D3DERR_DEVICELOST;
    // Held through the sink call, so no other Present or Reset changes the pixels meanwhile. The
    // sink's pointer leads into m_Front, which the next Present overwrites and a Reset replaces,
    // so a sink must copy what it wants to keep.
    std::lock_guard<std::recursive_mutex> lk(m_FrontMutex);
    PixelStore& back = m_BackBuffer->Pixels();
    RECT all{0, 0, back.width, back.height};
    CopyPixels(m_Front, 0, 0, back, all);
    if (m_Sink)
        m_Sink(overrideWindow ? overrideWindow : m_Window, m_Front.bytes.get(), m_Front.width, m_Front.height,
               m_Front.pitch);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Each index below the requested count returns the same surface: with BackBufferCount 3,
    // indices 0, 1 and 2 share it and 3 fails.
    if (swapChain != 0 || index >= m_Params.BackBufferCount) return D3DERR_INVALIDCALL;
    // Until the application gives this reference back, Reset fails.
    m_BackBuffer->AddRef();
    *out = m_BackBuffer.get();
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (index != 0) return D3DERR_NOTFOUND;
    m_BackBuffer->AddRef();
    *out = m_BackBuffer.get();
    return D3D_OK;
}

// ---- Resources -----------------------------------------------------------

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE* shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (shared || width == 0 || height == 0 || !SupportedFormat(format) || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
    auto* t = new Texture(this, format, pool, usage);
    if (!t->Allocate(width, height, levels)) {
        // Nothing has been counted and no pointer handed out yet, so there is no bookkeeping to
        // undo.
        delete t;
        return levels > 14 ? D3DERR_INVALIDCALL : D3DERR_OUTOFVIDEOMEMORY;
    }
    ResourceCreated(pool);
    // The new texture takes a reference to its device, so that releasing the device first does not
    // destroy it under the texture.
    AddRef();
    *out = t;
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE* shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (shared || width == 0 || height == 0 || !SupportedFormat(format) || pool == D3DPOOL_MANAGED ||
        pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    auto* s = new Surface(this, SurfaceKind::Plain, nullptr, format, pool, 0);
    if (!s->Allocate(width, height)) {
        delete s;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    ResourceCreated(pool);
    AddRef();
    *out = s;
    return D3D_OK;
}

// Copies from system memory to the default pool, in that direction only and without stretching or
// format conversion. A refused call leaves the destination as it was.
HRESULT Device::UpdateSurface(IDirect3DSurface9* srcI, CONST RECT* srcRect, IDirect3DSurface9* dstI,
                              CONST POINT* dstPoint) {
    Surface* src = AsSurface(srcI);
    Surface* dst = AsSurface(dstI);
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    if (src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (src->Locked() || dst->Locked() || src->Format() != dst->Format()) return D3DERR_INVALIDCALL;
    RECT r = srcRect ? *srcRect : RECT{0, 0, src->Width(), src->Height()};
    POINT p = dstPoint ? *dstPoint : POINT{0, 0};
    if (!InsideRect(r, src->Width(), src->Height())) return D3DERR_INVALIDCALL;
    // The destination area has the size of the source rectangle. Copying {0, 0, 16, 16} to (56, 0)
    // on a surface 64 pixels wide gives a right edge of 72 and is refused, not clipped.
    RECT d{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
    if (!InsideRect(d, dst->Width(), dst->Height())) return D3DERR_INVALIDCALL;
    CopyPixels(dst->Pixels(), p.x, p.y, src->Pixels(), r);
    return D3D_OK;
}

// There are no rectangles here, so sizes and formats must match exactly, which also spares
// CopyPixels a bounds check.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* rtI, IDirect3DSurface9* dstI) {
    Surface* rt = AsSurface(rtI);
    Surface* dst = AsSurface(dstI);
    if (!rt || !dst || rt->Pool() != D3DPOOL_DEFAULT || !(rt->Usage() & D3DUSAGE_RENDERTARGET) ||
        dst->Pool() != D3DPOOL_SYSTEMMEM || rt->Width() != dst->Width() || rt->Height() != dst->Height() ||
        rt->Format() != dst->Format() || dst->Locked())
        return D3DERR_INVALIDCALL;
    CopyPixels(dst->Pixels(), 0, 0, rt->Pixels(), RECT{0, 0, rt->Width(), rt->Height()});
    return D3D_OK;
}

// Composes a picture of the desktop: opaque black, with the front buffer laid over it where the
// window stands. Arguments are checked before m_Lost, so a wrong surface gives D3DERR_INVALIDCALL
// on a lost device too.
HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destI) {
    Surface* dest = AsSurface(destI);
    if (swapChain != 0 || !dest || dest->Pool() != D3DPOOL_SYSTEMMEM || dest->Format() != D3DFMT_A8R8G8B8 ||
        dest->Locked())
        return D3DERR_INVALIDCALL;
    // Windowed: the destination holds the whole desktop.
    if (dest->Width() != GetSystemMetrics(SM_CXSCREEN) || dest->Height() != GetSystemMetrics(SM_CYSCREEN))
        return D3DERR_INVALIDCALL;
    if (m_Lost) return D3DERR_DEVICELOST;
    int ox = 0, oy = 0;
    if (!ScreenOrigin(ox, oy)) return D3DERR_INVALIDCALL;
    PixelStore& out = dest->Pixels();
    FillRect(out, 0, 0, out.width, out.height, 0xFF000000u);  // the desktop around the window
    std::lock_guard<std::recursive_mutex> lk(m_FrontMutex);
    // Clips the window to the screen, which it may partly leave. With ox = -20 and a front buffer
    // 800 pixels wide, x0 is 0, x1 is at most 780, and each row is read from its column 20.
    int x0 = std::max(0, ox), y0 = std::max(0, oy);
    int x1 = std::min(out.width, ox + m_Front.width), y1 = std::min(out.height, oy + m_Front.height);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* s = m_Front.Row(y - oy) + (x0 - ox);
        uint32_t* d = out.Row(y) + x0;
        for (int x = 0; x < x1 - x0; ++x) d[x] = s[x] | 0xFF000000u;  // the screen has no alpha
    }
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surfaceI, CONST RECT* rect, D3DCOLOR color) {
    Surface* s = AsSurface(surfaceI);
    if (!s || s->Pool() != D3DPOOL_DEFAULT || s->Locked()) return D3DERR_INVALIDCALL;
    // Of the texture levels only those of render-target textures may be filled; plain default-pool
    // surfaces need no such flag.
    if (s->Kind() == SurfaceKind::TextureLevel && !(s->Usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, s->Width(), s->Height()};
    if (!InsideRect(r, s->Width(), s->Height())) return D3DERR_INVALIDCALL;  // no clipping, as D3D9
    // A lost device accepts a valid fill and does nothing, as Clear and DrawPrimitiveUP do.
    if (m_Lost) return D3D_OK;
    FillRect(s->Pixels(), r.left, r.top, r.right, r.bottom, color);
    return D3D_OK;
}

// ---- Scene and drawing -----------------------------------------------------

HRESULT Device::BeginScene() {
    if (m_InScene) return D3DERR_INVALIDCALL;
    m_InScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!m_InScene) return D3DERR_INVALIDCALL;
    m_InScene = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, CONST D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD) {
    if ((count > 0 && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_Params.EnableAutoDepthStencil) return D3DERR_INVALIDCALL;
    if (m_Lost || !(flags & D3DCLEAR_TARGET)) return D3D_OK;
    int vx0 = (int)m_Viewport.X, vy0 = (int)m_Viewport.Y;
    int vx1 = vx0 + (int)m_Viewport.Width, vy1 = vy0 + (int)m_Viewport.Height;
    PixelStore& back = m_BackBuffer->Pixels();
    if (count == 0) {
        FillRect(back, vx0, vy0, vx1, vy1, color);
        return D3D_OK;
    }
    for (DWORD i = 0; i < count; ++i) {
        // Cuts each rectangle to the viewport: with a viewport from 100 to 300, a rectangle from
        // 50 to 150 fills columns 100 to 149. One that lies outside or is reversed comes out empty
        // and is skipped.
        int x0 = std::max<int>(vx0, rects[i].x1), y0 = std::max<int>(vy0, rects[i].y1);
        int x1 = std::min<int>(vx1, rects[i].x2), y1 = std::min<int>(vy1, rects[i].y2);
        if (x0 < x1 && y0 < y1) FillRect(back, x0, y0, x1, y1, color);
    }
    return D3D_OK;
}

HRESULT Device::SetViewport(CONST D3DVIEWPORT9* vp) {
    // The sums use 64 bits because X + Width could wrap: 0xFFFFFFFF + 2 would become 1 and pass.
    // Keeping the viewport inside the back buffer lets Clear and DrawPrimitiveUP use its edges
    // without another check.
    if (!vp || vp->Width == 0 || vp->Height == 0 || (uint64_t)vp->X + vp->Width > m_Params.BackBufferWidth ||
        (uint64_t)vp->Y + vp->Height > m_Params.BackBufferHeight)
        return D3DERR_INVALIDCALL;
    m_Viewport = *vp;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* vp) {
    if (!vp) return D3DERR_INVALIDCALL;
    *vp = m_Viewport;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if ((unsigned)state >= (unsigned)kRenderStates) return D3DERR_INVALIDCALL;
    m_RS[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if ((unsigned)state >= (unsigned)kRenderStates || !value) return D3DERR_INVALIDCALL;
    *value = m_RS[state];
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** out) {
    if (stage >= (DWORD)kStages || !out) return D3DERR_INVALIDCALL;
    *out = m_Textures[stage];
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* tex) {
    if (stage >= (DWORD)kStages) return D3DERR_INVALIDCALL;
    Texture* t = nullptr;
    if (tex) {
        t = dynamic_cast<Texture*>(tex);
        if (!t || t->Pool() == D3DPOOL_SYSTEMMEM || t->Pool() == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    }
    if (t == m_Textures[stage]) return D3D_OK;
    // Takes the device's own hold, not a COM reference, so the application may release the texture
    // while it stays set.
    if (t) t->Bind();
    if (m_Textures[stage]) m_Textures[stage]->Unbind();
    m_Textures[stage] = t;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (stage >= (DWORD)kStages || (unsigned)type >= (unsigned)kStageStates || !value) return D3DERR_INVALIDCALL;
    *value = m_TSS[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= (DWORD)kStages || (unsigned)type >= (unsigned)kStageStates) return D3DERR_INVALIDCALL;
    m_TSS[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (sampler >= (DWORD)kSamplers || (unsigned)type >= (unsigned)kSamplerStates || !value) return D3DERR_INVALIDCALL;
    *value = m_SS[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= (DWORD)kSamplers || (unsigned)type >= (unsigned)kSamplerStates) return D3DERR_INVALIDCALL;
    m_SS[sampler][type] = value;
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    m_FVF = fvf;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = m_FVF;
    return D3D_OK;
}

// Works out the vertex layout from m_FVF, unpacks the vertices into RVertex, then gathers the
// states into a Pipeline and rasterises. Layout and type are checked before m_Lost, so a bad call
// fails on a lost device too.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, CONST void* data, UINT stride) {
    if (!m_InScene || !data || count == 0 || count > kMaxPrimitives) return D3DERR_INVALIDCALL;
    // Pre-transformed vertices only: this device has no transform stage.
    if ((m_FVF & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || (m_FVF & D3DFVF_NORMAL)) return D3DERR_INVALIDCALL;
    // Walks the fields in Direct3D 9's order: position, point size, diffuse, specular, texture
    // coordinates. For XYZRHW with diffuse and one two-float set, diffuseAt is 16, texAt is 20 and
    // offset ends at 28, the smallest stride accepted.
    UINT offset = 16, diffuseAt = 0, texAt = 0;
    if (m_FVF & D3DFVF_PSIZE) offset += 4;
    bool hasDiffuse = (m_FVF & D3DFVF_DIFFUSE) != 0;
    if (hasDiffuse) diffuseAt = offset, offset += 4;
    if (m_FVF & D3DFVF_SPECULAR) offset += 4;
    UINT texSets = (m_FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (texSets > 8) return D3DERR_INVALIDCALL;
    texAt = offset;
    static const UINT kCoordBytes[4] = {8, 12, 16, 4};  // D3DFVF_TEXCOORDSIZE2, 3, 4, 1
    // Each set has a two-bit size code, starting at bit 16, so the limit of eight sets just fills
    // the 32-bit FVF.
    for (UINT i = 0; i < texSets; ++i) offset += kCoordBytes[(m_FVF >> (16 + 2 * i)) & 3];
    if (stride < offset) return D3DERR_INVALIDCALL;

    UINT vertices;
    switch (type) {
        case D3DPT_TRIANGLELIST: vertices = count * 3; break;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: vertices = count + 2; break;
        default: return D3DERR_INVALIDCALL;  // points and lines are not drawn by this device
    }
    if (m_Lost) return D3D_OK;

    // Kept per thread so that repeated draws reuse the memory. Entries from the last call remain
    // after resize, so the loop below must set its fields for each vertex, defaults included.
    thread_local std::vector<RVertex> vs;
    vs.resize(vertices);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (UINT i = 0; i < vertices; ++i) {
        const uint8_t* v = bytes + (size_t)i * stride;
        float pos[4];
        // Copied with memcpy because the caller's data need not be aligned for float. The depth in
        // pos[2] is not passed on.
        std::memcpy(pos, v, 16);
        RVertex& r = vs[i];
        r.x = pos[0];
        r.y = pos[1];
        r.rhw = pos[3];
        r.diffuse = 0xFFFFFFFF;
        if (hasDiffuse) std::memcpy(&r.diffuse, v + diffuseAt, 4);
        r.u = r.v = 0;
        if (texSets > 0) {
            std::memcpy(&r.u, v + texAt, 4);
            // Code 3 is a one-float set: the next four bytes are not part of it and may lie past
            // the vertex, so v stays 0.
            if (((m_FVF >> 16) & 3) != 3) std::memcpy(&r.v, v + texAt + 4, 4);
        }
    }

    Pipeline p;
    // The rasteriser gets level 0 of the texture on stage 0, as a pointer into the surface and not
    // a copy.
    if (Texture* t = m_Textures[0]) {
        PixelStore& px = t->Level(0)->Pixels();
        p.texBits = px.bytes.get();
        p.texWidth = px.width;
        p.texHeight = px.height;
        p.texPitch = px.pitch;
        p.texOpaque = t->Format() == D3DFMT_X8R8G8B8;
    }
    const DWORD* ss = m_SS[0];
    p.magFilter = ss[D3DSAMP_MAGFILTER];
    p.minFilter = ss[D3DSAMP_MINFILTER];
    p.addressU = ss[D3DSAMP_ADDRESSU];
    p.addressV = ss[D3DSAMP_ADDRESSV];
    p.borderColor = ss[D3DSAMP_BORDERCOLOR];
    const DWORD* ts = m_TSS[0];
    p.colorOp = ts[D3DTSS_COLOROP];
    p.colorArg1 = ts[D3DTSS_COLORARG1];
    p.colorArg2 = ts[D3DTSS_COLORARG2];
    p.alphaOp = ts[D3DTSS_ALPHAOP];
    p.alphaArg1 = ts[D3DTSS_ALPHAARG1];
    p.alphaArg2 = ts[D3DTSS_ALPHAARG2];
    p.textureFactor = m_RS[D3DRS_TEXTUREFACTOR];
    p.blend = m_RS[D3DRS_ALPHABLENDENABLE] != 0;
    p.srcBlend = m_RS[D3DRS_SRCBLEND];
    p.destBlend = m_RS[D3DRS_DESTBLEND];
    p.blendOp = m_RS[D3DRS_BLENDOP];
    p.alphaTest = m_RS[D3DRS_ALPHATESTENABLE] != 0;
    p.alphaFunc = m_RS[D3DRS_ALPHAFUNC];
    p.alphaRef = m_RS[D3DRS_ALPHAREF];
    p.flat = m_RS[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    p.cull = m_RS[D3DRS_CULLMODE];
    // The viewport serves as the clip area. It lies inside the back buffer, so the triangles get
    // bounds that fit target.
    p.clipX0 = (int)m_Viewport.X;
    p.clipY0 = (int)m_Viewport.Y;
    p.clipX1 = (int)(m_Viewport.X + m_Viewport.Width);
    p.clipY1 = (int)(m_Viewport.Y + m_Viewport.Height);

    PixelStore& target = m_BackBuffer->Pixels();
    // A fan of two triangles can form a quad that DrawQuadFast takes in one go. When it returns
    // false the ordinary path draws both triangles, so it has to decline before writing: blending
    // the same pixels twice would show.
    if (type == D3DPT_TRIANGLEFAN && count == 2 && m_FastPath && DrawQuadFast(p, target, vs.data())) return D3D_OK;
    for (UINT i = 0; i < count; ++i) {
        switch (type) {
            case D3DPT_TRIANGLELIST: DrawTriangle(p, target, vs[3 * i], vs[3 * i + 1], vs[3 * i + 2]); break;
            case D3DPT_TRIANGLESTRIP:
                // Odd triangles are reversed so that the whole strip keeps one winding.
                if (i & 1)
                    DrawTriangle(p, target, vs[i + 1], vs[i], vs[i + 2]);
                else
                    DrawTriangle(p, target, vs[i], vs[i + 1], vs[i + 2]);
                break;
            default: DrawTriangle(p, target, vs[0], vs[i + 1], vs[i + 2]); break;
        }
    }
    return D3D_OK;
}

// ---- Host-facing -----------------------------------------------------------

void Device::SetPresentSink(PresentSink sink) {
    std::lock_guard<std::recursive_mutex> lk(m_FrontMutex);
    m_Sink = std::move(sink);
}

// Copies the front buffer into tightly packed rows, without the padding that the pitch may
// include. A sink may call this during Present, when its thread already holds the lock, because
// the mutex is recursive.
bool Device::ReadFront(Pixels& out) {
    std::lock_guard<std::recursive_mutex> lk(m_FrontMutex);
    out.width = m_Front.width;
    out.height = m_Front.height;
    out.argb.resize((size_t)out.width * (size_t)out.height);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.argb[(size_t)y * (size_t)out.width], m_Front.Row(y), (size_t)out.width * 4);
    return true;
}

}  // namespace qirplat::d3d

IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
    UINT v = sdkVersion & 0x7FFFFFFFu;  // the top bit asks for debug information
    // Version 31 is accepted beside D3D_SDK_VERSION, so 0x8000001F, which masks to 31, works too.
    if (v != D3D_SDK_VERSION && v != 31) return nullptr;
    return new qirplat::d3d::Direct3D;
}

namespace qirplat {

// Null or a device of another class is ignored, since dynamic_cast gives null for both.
void SetPresentSink(IDirect3DDevice9* device, PresentSink sink) {
    if (auto* d = dynamic_cast<d3d::Device*>(device)) d->SetPresentSink(std::move(sink));
}

bool ReadFrontBuffer(IDirect3DDevice9* device, Pixels& out) {
    auto* d = dynamic_cast<d3d::Device*>(device);
    return d && d->ReadFront(out);
}

bool ReadSurface(IDirect3DSurface9* surface, Pixels& out) {
    d3d::Surface* s = d3d::AsSurface(surface);
    // A locked surface is refused because the application may be writing to it.
    if (!s || s->Locked()) return false;
    d3d::PixelStore& px = s->Pixels();
    out.width = px.width;
    out.height = px.height;
    out.argb.resize((size_t)px.width * (size_t)px.height);
    for (int y = 0; y < px.height; ++y)
        std::memcpy(&out.argb[(size_t)y * (size_t)px.width], px.Row(y), (size_t)px.width * 4);
    return true;
}

// The choice outlasts a Reset, which does not touch it.
void SetQuadFastPath(IDirect3DDevice9* device, bool enabled) {
    if (auto* d = dynamic_cast<d3d::Device*>(device)) d->SetFastPath(enabled);
}

}  // namespace qirplat
