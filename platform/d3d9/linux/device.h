// Internal to the software Direct3D 9 device: its objects and their storage.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/linux/com_object.h"
#include "platform/d3d9.h"
#include "platform/d3d9/host_d3d9.h"

namespace qirplat::d3d {

// 32-bit pixels with padded rows, so that code which ignores the pitch shows it.
struct PixelStore {
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes
    // The deleter is a function pointer stored beside the memory, so each allocation can bring its
    // own way of being freed. The default one does nothing and goes with the null pointer. A store
    // that has been moved from keeps its width and height but has null bytes.
    std::unique_ptr<uint8_t[], void (*)(uint8_t*)> bytes{nullptr, [](uint8_t*) {}};
    // Every byte still zero as allocated: a fill with zero changes nothing and
    // need not touch the pages. Whatever can write clears it.
    bool untouched = false;

    bool Allocate(int w, int h);
    // Pitch counts bytes, so the offset is added before the cast: with a pitch of 64, row 3 starts
    // at byte 192. The row number is not checked. The flag is cleared even if the caller only
    // reads, because the pointer allows writing.
    uint32_t* Row(int y) {
        untouched = false;
        return reinterpret_cast<uint32_t*>(bytes.get() + (size_t)y * (size_t)pitch);
    }
    // Leaves untouched as it is, which is why CopyPixels takes its source as const.
    const uint32_t* Row(int y) const {
        return reinterpret_cast<const uint32_t*>(bytes.get() + (size_t)y * (size_t)pitch);
    }
};

class Device;
class Texture;

// ColorFill depends on the kind: a texture level needs the render-target usage, the other two do
// not.
enum class SurfaceKind { Plain, TextureLevel, BackBuffer };

// Surfaces and textures count their own way (a level counts on its texture,
// a count back from 0 is the device's hold again): they take only
// QueryInterface from the base.
class Surface final : public ComObject<Implements<IDirect3DSurface9, IID_IDirect3DResource9, IID_IDirect3DSurface9>> {
public:
    // Creates no pixels: Allocate must succeed before the surface is handed out. The container is
    // null for plain surfaces and the back buffer.
    Surface(Device* device, SurfaceKind kind, Texture* container, D3DFORMAT format, D3DPOOL pool, DWORD usage);
    bool Allocate(UINT width, UINT height) { return m_Pixels.Allocate((int)width, (int)height); }

    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD p) override;
    DWORD STDMETHODCALLTYPE GetPriority() override { return m_Priority; }
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect, DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

    Device* Owner() const { return m_Device; }
    SurfaceKind Kind() const { return m_Kind; }
    D3DPOOL Pool() const { return m_Pool; }
    D3DFORMAT Format() const { return m_Format; }
    DWORD Usage() const { return m_Usage; }
    bool Locked() const { return m_Locked.load(); }
    int Width() const { return m_Pixels.width; }
    int Height() const { return m_Pixels.height; }
    // Gives direct access without looking at the lock, so callers that must respect a lock test
    // Locked first.
    PixelStore& Pixels() { return m_Pixels; }
    // References held by the application (the back buffer's count only).
    ULONG PublicRefs() const { return m_Refs.load(); }

private:
    // A plain pointer. For an offscreen surface, CreateOffscreenPlainSurface takes the device
    // reference that goes with it; the back buffer is owned by the device itself.
    Device* m_Device;
    SurfaceKind m_Kind;
    Texture* m_Container;
    D3DFORMAT m_Format;
    D3DPOOL m_Pool;
    DWORD m_Usage;
    DWORD m_Priority = 0;
    // One flag for the whole surface, whatever rectangle was locked; the device's copies into it
    // and fills are refused while it is set.
    std::atomic<bool> m_Locked{false};
    PixelStore m_Pixels;
};

// Owns one Surface for each mip level. Two separate holds keep it alive: the application's
// references and the device's binds, so a texture that the application has released can still be
// drawn from while it is set on a stage.
class Texture final
    : public ComObject<
          Implements<IDirect3DTexture9, IID_IDirect3DResource9, IID_IDirect3DBaseTexture9, IID_IDirect3DTexture9>> {
public:
    Texture(Device* device, D3DFORMAT format, D3DPOOL pool, DWORD usage);
    // CreateTexture deletes the object directly when Allocate fails, so this has to cope with
    // levels that are missing or half built.
    ~Texture() override;
    bool Allocate(UINT width, UINT height, UINT levels);

    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD p) override;
    DWORD STDMETHODCALLTYPE GetPriority() override { return m_Priority; }
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override;
    DWORD STDMETHODCALLTYPE GetLOD() override { return m_Lod; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return (DWORD)m_Levels.size(); }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect,
                                       DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT Level) override;
    // Nothing to record: the rasteriser reads the level's pixels directly, so there is no second
    // copy to bring up to date.
    HRESULT STDMETHODCALLTYPE AddDirtyRect(CONST RECT*) override { return D3D_OK; }

    D3DPOOL Pool() const { return m_Pool; }
    D3DFORMAT Format() const { return m_Format; }
    // Returns null past the last level and adds no reference, unlike the COM call GetSurfaceLevel.
    Surface* Level(UINT i) { return i < m_Levels.size() ? m_Levels[i].get() : nullptr; }

    // The device's own hold while the texture is set on a stage: it keeps the
    // pixels but is not an application reference.
    void Bind() { ++m_Binds; }
    // Must match one earlier Bind. The caller should treat the pointer as dead afterwards, since
    // this may drop the last hold.
    void Unbind();

private:
    Device* m_Device;
    D3DFORMAT m_Format;
    D3DPOOL m_Pool;
    DWORD m_Usage;
    DWORD m_Priority = 0;
    DWORD m_Lod = 0;
    // Counts stages, not textures: one texture set on stages 0 and 1 has two binds.
    std::atomic<int> m_Binds{0};
    std::vector<std::unique_ptr<Surface>> m_Levels;
};

class Direct3D;

// Fixed-function state the rasteriser reads.
constexpr int kRenderStates = 256;
constexpr int kStages = 8;
// Tables are indexed by the enum's own value, so D3DTSS_CONSTANT, which is 32, needs 33 slots.
constexpr int kStageStates = 33;
constexpr int kSamplers = 16;
// The highest sampler state, D3DSAMP_DMAPOFFSET, is 13, hence 14 slots.
constexpr int kSamplerStates = 14;

// Holds the swap chain, the recorded states and the texture bindings. Textures and plain surfaces
// it creates each take a reference to it, while it holds bound textures only through Bind. Only
// the front buffer and the sink are guarded by a mutex here; the state tables are not.
class Device final : public ComObject<Implements<IDirect3DDevice9, IID_IDirect3DDevice9>> {
public:
    Device(Direct3D* d3d, HWND window, const D3DPRESENT_PARAMETERS& pp);
    ~Device() override;
    // Has to succeed before anything uses the back buffer, which is null until then.
    HRESULT Init(D3DPRESENT_PARAMETERS* pp);

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pp) override;
    HRESULT STDMETHODCALLTYPE Present(CONST RECT* pSourceRect, CONST RECT* pDestRect, HWND hDestWindowOverride,
                                      CONST RGNDATA* pDirtyRegion) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                            IDirect3DSurface9** ppBackBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, IDirect3DTexture9** ppTexture,
                                            HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* pSourceSurface, CONST RECT* pSourceRect,
                                            IDirect3DSurface9* pDestinationSurface, CONST POINT* pDestPoint) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                  IDirect3DSurface9* pDestSurface) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* pSurface, CONST RECT* pRect, D3DCOLOR color) override;
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                          IDirect3DSurface9** ppSurface,
                                                          HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD Count, CONST D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                                    DWORD Stencil) override;
    HRESULT STDMETHODCALLTYPE SetViewport(CONST D3DVIEWPORT9* pViewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                              CONST void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override;

    // Resource bookkeeping: default-pool resources the application still holds.
    void ResourceCreated(D3DPOOL pool);
    // Must be called once for each ResourceCreated with the same pool, or Reset would misjudge
    // what is still held.
    void ResourceReleased(D3DPOOL pool);

    // Host-facing helpers.
    void SetPresentSink(PresentSink sink);
    bool ReadFront(Pixels& out);
    void SetFastPath(bool on) { m_FastPath = on; }
    // Read from the current parameters, so a Reset can change the answer.
    bool BackBufferLockable() const { return (m_Params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0; }

private:
    void SetDefaultStates();
    void UnbindAll();
    bool CreateSwapChain(const D3DPRESENT_PARAMETERS& pp);
    bool ScreenOrigin(int& x, int& y) const;

    // Counted by hand: the constructor adds the reference and the destructor releases it.
    Direct3D* m_D3D;
    HWND m_Window;
    // After CreateSwapChain these are resolved values: zero sizes and an unknown format have been
    // replaced by real ones.
    D3DPRESENT_PARAMETERS m_Params{};
    bool m_InScene = false;
    bool m_Lost = false;  // a Reset failed: only Reset helps
    bool m_FastPath = true;
    // Atomic, so that creation and release on different threads keep the count right. The back
    // buffer is not included.
    std::atomic<int> m_DefaultLive{0};

    // Also the only render target; a failed Reset keeps the old one, so after Init it is not null.
    std::unique_ptr<Surface> m_BackBuffer;
    // Same size as the back buffer, and accessed under m_FrontMutex.
    PixelStore m_Front;
    std::recursive_mutex m_FrontMutex;  // the sink may read the front buffer again
    PresentSink m_Sink;

    DWORD m_FVF = 0;
    D3DVIEWPORT9 m_Viewport{};
    DWORD m_RS[kRenderStates]{};
    DWORD m_TSS[kStages][kStageStates]{};
    DWORD m_SS[kSamplers][kSamplerStates]{};
    // Plain pointers, kept valid by one Bind for each filled slot; null means no texture.
    Texture* m_Textures[kStages]{};
};

// The factory for devices. Each device holds a reference to it, so it outlives them even if the
// application releases it first.
class Direct3D final : public ComObject<Implements<IDirect3D9, IID_IDirect3D9>> {
public:
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                           D3DPRESENT_PARAMETERS* pPresentationParameters,
                                           IDirect3DDevice9** ppReturnedDeviceInterface) override;
};

// The surface behind an interface pointer, when it is one of ours.
Surface* AsSurface(IDirect3DSurface9* s);

}  // namespace qirplat::d3d
