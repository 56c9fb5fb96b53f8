// DirectMusic as the engine uses it: the performance (InitAudio, CloseDown)
// and the loader (SetSearchDirectory). On Windows this is the system's own
// header; elsewhere platform/dmusic/linux provides the two classes.
#pragma once

#include "platform/dsound.h"

#ifdef _WIN32

#include <dmusici.h>

#else

struct IDirectMusic;
typedef IDirectMusic* LPDIRECTMUSIC;

#define DMUS_APATH_SHARED_STEREOPLUSREVERB 1

#define DMUS_AUDIOF_3D 0x1
#define DMUS_AUDIOF_ENVIRON 0x2
#define DMUS_AUDIOF_EAX 0x4
#define DMUS_AUDIOF_DMOS 0x8
#define DMUS_AUDIOF_STREAMING 0x10
#define DMUS_AUDIOF_BUFFERS 0x20
#define DMUS_AUDIOF_ALL 0x3F

typedef struct _DMUS_AUDIOPARAMS {
    DWORD dwSize;
    BOOL fInitNow;
    DWORD dwValidData;
    DWORD dwFeatures;
    DWORD dwVoices;
    DWORD dwSampleRate;
    CLSID clsidDefaultSynth;
} DMUS_AUDIOPARAMS;

QIR_DECLARE_GUID(CLSID_DirectMusicPerformance);
QIR_DECLARE_GUID(CLSID_DirectMusicLoader);
QIR_DECLARE_GUID(IID_IDirectMusicPerformance8);
QIR_DECLARE_GUID(IID_IDirectMusicLoader8);
QIR_DECLARE_GUID(GUID_DirectMusicAllTypes);

struct IDirectMusicPerformance8 : IUnknown {
    STDMETHOD(InitAudio)(IDirectMusic** ppDirectMusic, IDirectSound** ppDirectSound, HWND hWnd, DWORD dwDefaultPathType,
                         DWORD dwPChannelCount, DWORD dwFlags, DMUS_AUDIOPARAMS* pParams) PURE;
    STDMETHOD(CloseDown)(THIS) PURE;
};
typedef IDirectMusicPerformance8* LPDIRECTMUSICPERFORMANCE8;

struct IDirectMusicLoader8 : IUnknown {
    STDMETHOD(SetSearchDirectory)(REFGUID rguidClass, WCHAR* pwzPath, BOOL fClear) PURE;
};
typedef IDirectMusicLoader8* LPDIRECTMUSICLOADER8;

#endif  // _WIN32
