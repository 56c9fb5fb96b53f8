// The functions the engine library exports to its host. Each export is
// declared on one line that begins with QIR_API: the Windows build reads its
// export table from those lines.
#pragma once

#include "platform/win32.h"

struct IDirect3DDevice9;

#if defined(_WIN32)
#if defined(QIR_BUILD_DLL)
// The export table is the .def file: it puts qirSetFlo under its decorated
// name only, which dllexport would add to undecorated.
#define QIR_API
#else
#define QIR_API __declspec(dllimport)
#endif
#define QIR_CALL __cdecl
#else
#define QIR_API __attribute__((visibility("default")))
#define QIR_CALL
#endif

extern "C" {

// clang-format off
QIR_API bool QIR_CALL qirInit(HWND hWnd, IDirect3DDevice9* pDevice, const char* path);
QIR_API void QIR_CALL qirUninit();
QIR_API bool QIR_CALL qirUpdate();
QIR_API void QIR_CALL qirDraw();
QIR_API void QIR_CALL qirReset();
QIR_API void QIR_CALL qirRestore();
QIR_API void QIR_CALL qirLoad(const char* path);
QIR_API void QIR_CALL qirSave(const char* path);
QIR_API void QIR_CALL qirSaveSS(const char* path);
QIR_API void QIR_CALL qirPlayMovie(const char* path);
QIR_API void QIR_CALL qirCall(const char* name);
QIR_API void QIR_CALL qirChange(const char* name);

// Kept for hosts that call them; they read nothing and change nothing.
// A host may pass them anything: with __cdecl the caller removes its own
// arguments.
QIR_API bool QIR_CALL qirGetFlg();
QIR_API int QIR_CALL qirGetInt();
QIR_API const char* QIR_CALL qirGetStr();
QIR_API float QIR_CALL qirGetFlo();
QIR_API void QIR_CALL qirSetFlg();
QIR_API void QIR_CALL qirSetInt();
QIR_API void QIR_CALL qirSetStr();
// On Windows exported as ?qirSetFlo@@YAXPBDH@Z only.
QIR_API void QIR_CALL qirSetFlo(const char* name, int value);
// clang-format on

}  // extern "C"
