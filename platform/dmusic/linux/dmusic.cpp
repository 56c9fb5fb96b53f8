// The DirectMusic performance and loader. Nothing plays music through them:
// they exist so that start-up and shut-down take their real course, and the
// performance owns a DirectSound device of its own as DirectMusic's does.
#include "platform/dmusic.h"

#include <string>

#include "platform/com/linux/com_object.h"
#include "platform/com/linux/registry.h"

const GUID CLSID_DirectMusicPerformance = {
    0xD2AC2881, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID CLSID_DirectMusicLoader = {0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID GUID_DirectMusicAllTypes = {0xD2AC2893, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
const GUID IID_IDirectMusicPerformance8 = {
    0x679C4137, 0xC62E, 0x4147, {0xB2, 0xB4, 0x9D, 0x56, 0x9A, 0xCB, 0x25, 0x4C}};
const GUID IID_IDirectMusicLoader8 = {0x19E7C08C, 0x0A44, 0x4E6A, {0xA1, 0x16, 0x59, 0x5A, 0x7C, 0xD5, 0xDE, 0x8C}};

namespace {

class Performance
    : public qirplat::ComObject<qirplat::Implements<IDirectMusicPerformance8, IID_IDirectMusicPerformance8>> {
public:
    // Drops the sound device when the last reference goes without a CloseDown. Inside a destructor
    // the call resolves to this class's own CloseDown.
    ~Performance() override { CloseDown(); }

    // Checks the arguments before touching any state, then either shares the caller's DirectSound
    // or creates one. On success m_Sound holds a reference of its own in both cases.
    HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic** ppDirectMusic, IDirectSound** ppDirectSound, HWND hWnd,
                                        DWORD dwDefaultPathType, DWORD dwPChannelCount, DWORD,
                                        DMUS_AUDIOPARAMS* pParams) override {
        if (m_Initialised) return DSERR_ALREADYINITIALIZED;
        // A default path needs channels to play on: DMUS_APATH_SHARED_STEREOPLUSREVERB with 0
        // channels is refused, while path 0 with 0 channels passes.
        if (dwDefaultPathType != 0 && dwPChannelCount == 0) return E_INVALIDARG;
        if (pParams && pParams->dwSize < sizeof(DMUS_AUDIOPARAMS)) return E_INVALIDARG;
        // A synthesizer of its own is not provided: the music interface stays null.
        if (ppDirectMusic) *ppDirectMusic = nullptr;
        // ppDirectSound works both ways: a non-null pointer in it is the device to use, a null one
        // asks for the new device to be handed back.
        if (ppDirectSound && *ppDirectSound) {
            m_Sound = *ppDirectSound;
            m_Sound->AddRef();
        } else {
            IDirectSound8* ds = nullptr;
            HRESULT hr = DirectSoundCreate8(nullptr, &ds, nullptr);
            // Nothing has been stored yet, so a failed call leaves the object uninitialised and
            // InitAudio can be tried again.
            if (FAILED(hr)) return hr;
            if (hWnd) ds->SetCooperativeLevel(hWnd, DSSCL_PRIORITY);
            // m_Sound takes over the reference that creation returned; the caller's copy needs the
            // second one added below, or CloseDown would release the device under the caller.
            m_Sound = ds;
            if (ppDirectSound) {
                *ppDirectSound = ds;
                ds->AddRef();
            }
        }
        m_Initialised = true;
        return S_OK;
    }

    // Can be repeated: clearing m_Sound keeps a second call, or the destructor's, from releasing
    // twice.
    HRESULT STDMETHODCALLTYPE CloseDown() override {
        if (m_Sound) m_Sound->Release();
        m_Sound = nullptr;
        m_Initialised = false;
        return S_OK;
    }

private:
    bool m_Initialised = false;
    IDirectSound* m_Sound = nullptr;
};

class Loader : public qirplat::ComObject<qirplat::Implements<IDirectMusicLoader8, IID_IDirectMusicLoader8>> {
public:
    // The class and the clear flag are ignored, so one directory stands for every class; setting
    // the same path again answers S_FALSE, which still counts as success.
    HRESULT STDMETHODCALLTYPE SetSearchDirectory(REFGUID, WCHAR* pwzPath, BOOL) override {
        if (!pwzPath) return E_POINTER;
        std::wstring path(pwzPath);
        if (path == m_Directory) return S_FALSE;
        m_Directory = std::move(path);
        return S_OK;
    }

private:
    std::wstring m_Directory;
};

// These register the two classes during static initialisation, pairing each CLSID with the
// function that creates its object.
const qirplat::ComClassRegistrar g_PerformanceClass(CLSID_DirectMusicPerformance,
                                                    qirplat::CreateComObject<Performance>);
const qirplat::ComClassRegistrar g_LoaderClass(CLSID_DirectMusicLoader, qirplat::CreateComObject<Loader>);

}  // namespace
