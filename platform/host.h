// What a host program (the player, a test) uses to run the engine on this
// system's platform layer: the clock's modes, the window system's inputs, the
// message box sink, COM's count and code page 932 text. Not part of the Windows interface:
// the engine never includes this header.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/win32.h"

namespace qirplat {

// ---- Clock -------------------------------------------------------------
// Real mode: milliseconds of a monotonic clock. Manual mode: time moves only
// when the driver thread (the one that switched to manual mode) advances it;
// every sleep and timed wait of another thread waits in that virtual time.
void UseRealClock();
void UseManualClock(DWORD startMs);
bool IsManualClock();
// Moves virtual time forward by ms. Threads whose wake time comes are woken
// in time order (threads woken at the same time in the order they began to
// wait), and each runs until it waits again or ends before time moves on.
// A Sleep or timed wait on the driver thread advances the clock the same way.
void AdvanceClock(DWORD ms);
// Blocks until every thread started by CreateThread is waiting or has ended
// (manual mode only; returns at once in real mode).
void WaitForQuiescence();

// Called on the driver thread each time virtual time has moved, after the
// woken threads have settled; used by the mixer and the player.
using ClockListener = std::function<void(DWORD now)>;
int AddClockListener(ClockListener listener);
void RemoveClockListener(int id);

// ---- Message queue -----------------------------------------------------
// Called by PeekMessageA before it looks at the calling thread's queue, as
// Windows pumps a window's input there: a host in a window feeds its events
// (and redraws) from it, so that a message loop inside the engine (a movie)
// sees input. Null by default.
void SetMessagePumpHook(std::function<void()> hook);

// ---- Message boxes -------------------------------------------------------
// The sink receives caption and text converted to UTF-8. With no sink set a
// box is written to standard error as "[CAPTION] TEXT" and returns IDOK.
using MessageBoxSink = std::function<int(HWND hWnd, const std::string& text, const std::string& caption, UINT type)>;
void SetMessageBoxSink(MessageBoxSink sink);

// ---- COM ------------------------------------------------------------------
// CoInitialize calls of the calling thread that no CoUninitialize has
// balanced yet.
int ComInitCount();
// CoUninitialize calls, on any thread, that found nothing to balance.
int UnbalancedComUninits();

// ---- Code page 932 ------------------------------------------------------
// Invalid sequences become U+FFFD (to UTF-8) or '?' (to code page 932).
std::string Cp932ToUtf8(std::string_view sjis);
std::string Utf8ToCp932(std::string_view utf8);
// The Unicode code point of one code page 932 character: a single byte or a
// lead byte times 256 plus the trail byte. 0 when it maps to nothing.
char32_t Cp932CharToUnicode(unsigned code);

// ---- Window system -----------------------------------------------------
// A window of the layer: an 800 x 600 client area inside a fixed frame and
// caption. Its input state is fed by the host.
enum class Key { LButton, RButton, Enter, Space, LCtrl, LShift, Z, X };
HWND CreateHostWindow(int clientWidth = 800, int clientHeight = 600);
void DestroyHostWindow(HWND hWnd);
void SetWindowScreenPos(HWND hWnd, int clientLeft, int clientTop);
void SetCursorClientPos(HWND hWnd, int x, int y);
void SetKeyDown(Key key, bool down);
void SetWindowActive(HWND hWnd, bool active);

}  // namespace qirplat
