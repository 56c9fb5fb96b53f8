// The functions the engine library exports to its host. Each export is
// declared on one line that begins with QIR_API: the Windows build reads its
// export table from those lines.
//
// Threads: call every function from one thread, the host's, the one that
// pumps the window's messages; none may run while another is running. The
// engine's own threads (text, streamed sounds) never call the host.
//
// Order: qirInit once; then each frame qirUpdate, and qirDraw inside the
// host's scene; qirReset and qirRestore around a reset of the device;
// qirUninit at the end. Between frames the host may call qirCall, qirChange,
// qirSave, qirLoad, qirSaveSS and qirPlayMovie.
//
// Errors: a script's run-time error is a CExecException (script/data.h).
// qirInit and qirUpdate catch it and show it in a message box. The other
// functions that may raise it (qirRestore, qirLoad, qirSave, qirCall,
// qirChange) let it through to the host, which catches it by reference,
// where the library and its host share one C++ runtime (the Linux library);
// the engine then stays as far as the call had come. Where they do not (the
// Windows DLL), these functions show it in the run-time error box, post a
// quit message and return, as a failed qirUpdate does.
#pragma once

#include "platform/boundary.h"
#include "platform/win32.h"

struct IDirect3DDevice9;

extern "C" {

// clang-format off
// Starts the engine on the host's window and device (800 x 600 back buffer)
// and loads the compiled script at path, which makes the script's folder the
// current directory and runs its "_init" section. False, after a message box,
// when COM, the sound set-up or the script fails: the engine is then taken
// down again, and a qirUninit after it does nothing.
QIR_API bool QIR_CALL qirInit(HWND hWnd, IDirect3DDevice9* pDevice, const char* path);

// Stops the engine: every script object, the sections, the text thread and
// the sound device. Call it before the library is unloaded; safe after a
// qirInit that failed.
QIR_API void QIR_CALL qirUninit();

// One frame: input, the running effect, button clicks, the sections and the
// text reveal. False after a run-time error, which it has shown and answered
// by posting a quit message: the host ends its loop.
QIR_API bool QIR_CALL qirUpdate();

// Draws the layers. Call it between the host's BeginScene and EndScene, with
// the host's own render states set (the engine sets none, and neither clears
// nor presents).
QIR_API void QIR_CALL qirDraw();

// Before the host resets its device (a change of display mode, a lost
// device): releases the engine's textures in video memory.
QIR_API void QIR_CALL qirReset();

// After the device's Reset succeeded: makes the textures again and puts every
// image back. May raise CExecException (a picture's file has gone).
QIR_API void QIR_CALL qirRestore();

// Loads a save file: the engine is reset, the script loaded again and "_init"
// run again, then the saved game replaces it. A file that cannot be opened
// changes nothing; a foreign or broken one is reported in a message box and
// leaves the game as it was, since the whole file is checked before the
// reset. May raise CExecException.
QIR_API void QIR_CALL qirLoad(const char* path);

// Writes the whole game to a save file. May raise CExecException when the
// file cannot be written.
QIR_API void QIR_CALL qirSave(const char* path);

// Writes the window's inside as a BMP screenshot.
QIR_API void QIR_CALL qirSaveSS(const char* path);

// Plays a movie in a window over the host's and returns when the user skips
// it (left button or Enter) or a quit message arrives, which stays posted for
// the host's loop; it pumps the thread's messages meanwhile.
QIR_API void QIR_CALL qirPlayMovie(const char* path);

// Starts the named section above the running ones and runs it once; a name
// the script does not hold does nothing. May raise CExecException.
QIR_API void QIR_CALL qirCall(const char* name);

// Ends every running section and starts the named one, as qirCall does. May
// raise CExecException.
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
