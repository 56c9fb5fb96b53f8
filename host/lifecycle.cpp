// Start-up, shut-down, the frame, drawing and the device reset pair.
#include "host/lifecycle.h"

#include <cstring>

#include "graphics/effect.h"
#include "graphics/image.h"
#include "graphics/input.h"
#include "graphics/layer.h"
#include "graphics/text_thread.h"
#include "graphics/texture.h"
#include "host/boundary.h"
#include "host/globals.h"
#include "host/qir.h"
#include "platform/com.h"
#include "platform/d3d9.h"
#include "platform/dmusic.h"
#include "platform/dsound.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"

namespace {

// qirInit's CoInitialize, until qirUninit balances it.
bool g_ComInitialized = false;

void SetupError(const char* text) { MessageBoxA(g_hWnd, text, "Error", MB_ICONERROR); }

// A failed start leaves nothing behind: the message, then everything taken
// down, so that a qirUninit after it finds nothing to do.
bool FailStart(const char* text) {
    SetupError(text);
    qirUninit();
    return false;
}

}  // namespace

// Brings up COM, then audio, the text worker and effects, and loads the script last. Once COM is
// up, a failing step that is checked here ends in qirUninit, which copes with a start that got
// only part of the way.
bool QIR_CALL qirInit(HWND hWnd, IDirect3DDevice9* pDevice, const char* path) {
    g_hWnd = hWnd;
    g_Device = pDevice;
    // Null first, because the teardown after a failed step releases whichever of these pointers
    // are set.
    g_Performance = nullptr;
    g_Loader = nullptr;
    g_DirectSound = nullptr;

    if (FAILED(CoInitialize(nullptr))) {
        SetupError("COMの初期化に失敗");
        return false;
    }
    // CoInitialize also succeeds when COM was already initialised on this thread, and that call
    // needs its CoUninitialize too.
    g_ComInitialized = true;
    if (FAILED(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                                reinterpret_cast<void**>(&g_Performance))))
        return FailStart("DirectX Audioの初期化に失敗");
    if (FAILED(g_Performance->InitAudio(nullptr, nullptr, g_hWnd, DMUS_APATH_SHARED_STEREOPLUSREVERB, 32,
                                        DMUS_AUDIOF_ALL, nullptr)))
        return FailStart("DirectX Audioの初期化に失敗");
    if (FAILED(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                                reinterpret_cast<void**>(&g_Loader))))
        return FailStart("DirectX Audio初期化エラー");
    char dir[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, dir);
    WCHAR wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, dir, -1, wide, MAX_PATH);
    g_Loader->SetSearchDirectory(GUID_DirectMusicAllTypes, wide, FALSE);
    if (FAILED(DirectSoundCreate8(nullptr, &g_DirectSound, nullptr))) return FailStart("DirectX Audio初期化エラー");
    // Priority level is needed for the SetFormat call on the primary buffer below.
    if (FAILED(g_DirectSound->SetCooperativeLevel(g_hWnd, DSSCL_PRIORITY)))
        return FailStart("DirectX Audio初期化エラー");
    DSBUFFERDESC desc;
    // A primary buffer must be described with a size of zero and no format, which the zero fill
    // provides; its format is set afterwards.
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    desc.guid3DAlgorithm = GUID_NULL;
    LPDIRECTSOUNDBUFFER primary = nullptr;
    if (FAILED(g_DirectSound->CreateSoundBuffer(&desc, &primary, nullptr)))
        return FailStart("DirectX Audio初期化エラー");
    WAVEFORMATEX fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.wFormatTag = WAVE_FORMAT_PCM;
    fmt.nChannels = 2;
    fmt.nSamplesPerSec = 44100;
    // 44100 frames a second of 4 bytes each, two channels of 16 bits, give 176400.
    fmt.nAvgBytesPerSec = 176400;
    fmt.nBlockAlign = 4;
    fmt.wBitsPerSample = 16;
    fmt.cbSize = 0;
    // The buffer goes before its device does.
    const bool formatSet = SUCCEEDED(primary->SetFormat(&fmt));
    primary->Release();
    if (!formatSet) return FailStart("DirectX Audio初期化エラー");

    // Started after the last audio step, so the teardown for a failure above has no worker to wait
    // for.
    StartTextThread();
    InitEffects();
    g_Data.m_MsgWindow = nullptr;
    g_Data.m_MsgText = nullptr;
    try {
        g_Data.LoadScript(path);
    } catch (CExecException& e) {
        e.Show();
        // The error has been shown and ends here; the host sees only false.
        qirUninit();
        return false;
    }
    return true;
}

void DestroyGame() {
    for (CVar*& v : g_Data.m_Globals) {
        delete v;
        // Nulled so that a second teardown deletes null pointers, which does nothing.
        v = nullptr;
    }
    ClearSectionStack();
    DestroyEffects();
    ClearLayers();
    StopTextThread();
    DestroyTexturePages();
}

// Can be called again, or after a failed start: each pointer is nulled and the COM flag cleared
// once handled. The audio objects must be released before CoUninitialize, which may unload the
// libraries their code is in.
void QIR_CALL qirUninit() {
    DestroyGame();
    if (g_DirectSound) {
        g_DirectSound->Release();
        g_DirectSound = nullptr;
    }
    if (g_Loader) {
        g_Loader->Release();
        g_Loader = nullptr;
    }
    if (g_Performance) {
        // Balances InitAudio and has to come before the performance's last release.
        g_Performance->CloseDown();
        g_Performance->Release();
        g_Performance = nullptr;
    }
    if (g_ComInitialized) {
        g_ComInitialized = false;
        CoUninitialize();
    }
}

// Returns false once a run-time error has ended the frame; whatever was still to run in it is
// skipped, the text reveal included.
bool QIR_CALL qirUpdate() {
    return EndOnRunTimeError([] {
        g_Input.Update();
        // A false result holds back layers and script sections for this frame, while text goes on
        // being revealed.
        if (UpdateEffect()) {
            UpdateLayers();
            RunSections();
        }
        UpdateTextImages();
    });
}

void QIR_CALL qirDraw() {
    // Keeps the text worker from drawing characters while the layers are drawn.
    CLockGuard lock(g_Data.m_Lock);
    g_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    DrawLayers();
}

// The host must call this before it resets the device: Direct3D 9 refuses a reset while
// default-pool textures are still held.
void QIR_CALL qirReset() { ReleaseTexturePages(); }

void RestoreAfterReset() {
    // Comes first, since the pages have neither texture nor surface after qirReset until this has
    // run. It raises CExecException when a texture cannot be created, and the steps below are then
    // skipped.
    RestoreTexturePages();
    for (CVar* v : g_Data.m_Globals) RestoreImageVar(v);
    RestoreSectionImages();
    RefreshLayerUVs();
}

void QIR_CALL qirRestore() { AtExportBoundary(RestoreAfterReset); }
