/*
 * Logs the message boxes of one thread through a CBT hook and writes the program's own lines to
 * its standard streams, or to a box where a stream is missing. BoxLog sets the hook and removes
 * it; CbtProc writes and counts a box when it is first activated. The hook procedure gets no user
 * data, so the hook, the counts and the close flag are globals that BoxLog objects share.
 */
#include "player/windows/box_log.h"

#include <windows.h>

#include <cstdio>
#include <map>

namespace qirwin {

namespace {

HHOOK g_Hook = nullptr;
std::map<std::wstring, int> g_Counts;
bool g_Close = false;

std::string Utf8(const std::wstring& w) {
    // The first call measures, the second converts. With the length given, no terminator is
    // counted.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring TextOf(HWND hwnd) {
    // One more character for the terminator that GetWindowTextW writes; the resize then cuts the
    // text to what was copied.
    std::wstring text(GetWindowTextLengthW(hwnd) + 1, L'\0');
    text.resize(GetWindowTextW(hwnd, text.data(), (int)text.size()));
    return text;
}

// The class name is shared by ordinary dialogs, so the control that holds the message text must be
// there as well.
bool IsMessageBox(HWND hwnd) {
    wchar_t cls[16] = L"";
    GetClassNameW(hwnd, cls, 16);
    return std::wstring(cls) == L"#32770" && GetDlgItem(hwnd, 0xFFFF) != nullptr;
}

LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        // A box is activated again when focus comes back to it: once is enough.
        if (IsMessageBox(box) && !GetPropW(box, L"QIRPlayLogged")) {
            // The mark sits on the window itself, so a new box starts without one.
            SetPropW(box, L"QIRPlayLogged", reinterpret_cast<HANDLE>(1));
            std::wstring caption = TextOf(box);
            std::wstring line = L"[" + caption + L"] ";
            // Keeps the entry on one line: "a\r\nb" becomes "a b".
            for (wchar_t c : TextOf(GetDlgItem(box, 0xFFFF)))
                if (c != L'\r') line += c == L'\n' ? L' ' : c;
            ++g_Counts[caption];
            WriteStderr(Utf8(line));
            // Pressed once the box runs its own loop.
            if (HWND ok = GetDlgItem(box, IDOK); g_Close && ok) PostMessageW(ok, BM_CLICK, 0, 0);
        }
    }
    // A nonzero result would stop the activation, so the answer is left to the next hook.
    return CallNextHookEx(g_Hook, code, wParam, lParam);
}

}  // namespace

BoxLog::BoxLog() { g_Hook = SetWindowsHookExW(WH_CBT, CbtProc, nullptr, GetCurrentThreadId()); }

BoxLog::~BoxLog() {
    if (g_Hook) UnhookWindowsHookEx(g_Hook);
    g_Hook = nullptr;
}

int BoxLog::Count(const std::wstring& caption) const {
    auto it = g_Counts.find(caption);
    return it == g_Counts.end() ? 0 : it->second;
}

void BoxLog::CloseBoxes(bool close) { g_Close = close; }

namespace {

bool Missing(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

// A program of the GUI subsystem started from a console has its standard
// streams only when it attaches to that console.
bool g_OutToConsole = false, g_ErrToConsole = false;

void AttachParentConsole() {
    static bool done = false;
    if (done) return;
    done = true;
    // Asked before attaching, which can itself set the handles. A stream already sent to a file or
    // pipe is thus left as it is.
    bool out = Missing(GetStdHandle(STD_OUTPUT_HANDLE)), err = Missing(GetStdHandle(STD_ERROR_HANDLE));
    if ((!out && !err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (out) g_OutToConsole = std::freopen("CONOUT$", "w", stdout) != nullptr;
    if (err) g_ErrToConsole = std::freopen("CONOUT$", "w", stderr) != nullptr;
}

bool WriteLine(DWORD which, FILE* stream, bool toConsole, const std::string& line) {
    if (!toConsole && Missing(GetStdHandle(which))) return false;
    std::fprintf(stream, "%s\n", line.c_str());
    // Flushed at once, so the line is out even if the program ends abruptly.
    std::fflush(stream);
    return true;
}

void Box(const std::string& line, UINT icon) {
    // A length of -1 includes the terminator in the count.
    int n = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, w.data(), n);
    MessageBoxW(nullptr, w.c_str(), L"qir-play", MB_OK | icon);
}

}  // namespace

bool WriteStderr(const std::string& line) {
    AttachParentConsole();
    return WriteLine(STD_ERROR_HANDLE, stderr, g_ErrToConsole, line);
}

void Report(const std::string& line) {
    if (!WriteStderr(line)) Box(line, MB_ICONERROR);
}

void Tell(const std::string& line) {
    AttachParentConsole();
    if (!WriteLine(STD_OUTPUT_HANDLE, stdout, g_OutToConsole, line)) Box(line, MB_ICONINFORMATION);
}

}  // namespace qirwin
