/*
 * Builds one host per process, then starts, steps and ends the game on it. Boot comes first, since
 * the other functions use the window, device and scratch folder it leaves in the globals.
 * StartGame and Shut share g_Running, so a game may go on from one input to the next. Presses come
 * two ways: Frames sets keys between updates, while PressAfter arms a time that the message pump
 * hook checks, which reaches loops inside a single update.
 */
#include "fuzz/harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "file/my_file.h"
#include "host/qir.h"
#include "platform/com.h"
#include "platform/d3d9.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "player/frame.h"
#include "sound/sound_file.h"

namespace qirfuzz {

namespace {

HWND g_Wnd = nullptr;
IDirect3DDevice9* g_Dev = nullptr;
std::filesystem::path g_Scratch;
bool g_Running = false;
// The clock time of the armed press; 0 when none is armed.
DWORD g_PressAt = 0;
bool g_Pressed = false;
// Set once the hook has let the button go, so that its next call presses it.
bool g_Released = false;

void RemoveScratch() {
    std::error_code ignored;
    if (!g_Scratch.empty()) std::filesystem::remove_all(g_Scratch, ignored);
}

void Copy(const char* from, const std::string& to) {
    std::error_code e;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, e);
    if (e) {
        std::fprintf(stderr, "fuzz: cannot copy %s: %s\n", from, e.message().c_str());
        std::abort();
    }
}

}  // namespace

void Boot() {
    if (g_Dev) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qir-fuzz-XXXXXX";
    // mkdtemp fills in the X's of pattern itself, so the string holds the real folder name from
    // here on.
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        std::perror("fuzz: scratch folder");
        std::abort();
    }
    g_Scratch = pattern;
    // Exit handlers run in reverse order: the one StartGame adds later ends the game before its
    // folder is removed.
    std::atexit(RemoveScratch);

    qirplat::UseManualClock(1000);
    qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    CoInitialize(nullptr);
    g_Wnd = qirplat::CreateHostWindow();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_Wnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                         &params, &g_Dev))) {
        std::fprintf(stderr, "fuzz: no device\n");
        std::abort();
    }
    // QIR_FUZZ_VERBOSE=1 shows the engine's message boxes.
    static const bool verbose = std::getenv("QIR_FUZZ_VERBOSE") != nullptr;
    qirplat::SetMessageBoxSink([](HWND, const std::string& text, const std::string& caption, UINT) {
        if (verbose) std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return IDOK;
    });
    qirplat::SetMessagePumpHook([] {
        // Armed with 3000 at clock 1000, the first call at 4000 or later lets go, the next
        // presses, and the rest return here because g_Pressed stays set.
        if (!g_PressAt || g_Pressed || timeGetTime() < g_PressAt) return;
        // A press is a change: a button the frames hold down is let go first
        // and pressed on the next call.
        if (!g_Released) {
            qirplat::SetKeyDown(qirplat::Key::LButton, false);
            g_Released = true;
            return;
        }
        qirplat::SetKeyDown(qirplat::Key::LButton, true);
        g_Pressed = true;
    });
}

// Arming again first lets go of a button that the hook pressed.
void PressAfter(unsigned ms) {
    if (g_Pressed) qirplat::SetKeyDown(qirplat::Key::LButton, false);
    g_Pressed = g_Released = false;
    g_PressAt = ms ? timeGetTime() + ms : 0;
}

IDirect3DDevice9* Device() { return g_Dev; }

void* Window() { return g_Wnd; }

std::string Scratch(const std::string& name) { return (g_Scratch / name).string(); }

void WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), (std::streamsize)size);
}

// A zero holds the check value's place at offset 4 until the body is written; WriteChecksum then
// starts from that offset.
void Seal(const std::string& path, const Format& format, const void* body, size_t size) {
    CMyFile file;
    if (!file.Open(path.c_str(), "w+b")) std::abort();
    file.Write(format.magic, 4);
    file.SelectTable(format.table);
    if (format.checked) file.WriteU16(0);
    file.Write(body, (unsigned)size);
    if (format.checked) {
        file.Seek(4, 0);
        file.WriteChecksum();
    }
    file.Close();
}

// The check value is read past without being compared, and body starts behind it. Earlier contents
// of body are dropped.
bool Unseal(const std::string& path, const Format& format, Bytes& body) {
    CMyFile file;
    if (!file.Open(path.c_str(), "rb") || !file.CheckMagic(format.magic)) return false;
    file.SelectTable(format.table);
    if (format.checked) file.ReadU16();
    body.clear();
    unsigned char chunk[4096];
    while (unsigned n = file.Read(chunk, sizeof chunk)) body.insert(body.end(), chunk, chunk + n);
    return true;
}

std::string GamePath() {
    std::string game = Scratch("game.qsc");
    // The script stands for both files, so they are copied once. Boot has changed the working
    // directory by now, so the source paths must be absolute.
    if (!std::filesystem::exists(game)) {
        Copy(QIR_FUZZ_GAME, game);
        Copy(QIR_FUZZ_DEMO_PACK, Scratch("demo.pac"));
    }
    return game;
}

void Frames(int count, unsigned ms, bool presses) {
    static const qirplat::Key kKeys[] = {qirplat::Key::LButton, qirplat::Key::Enter, qirplat::Key::Z, qirplat::Key::X,
                                         qirplat::Key::LCtrl};
    for (int i = 0; i < count; ++i) {
        if (presses) {
            // Each key is down for one frame and up for the next: frame 0 presses the left button,
            // frame 2 Enter, and frame 10 begins the round again.
            qirplat::Key key = kKeys[(i / 2) % (sizeof kKeys / sizeof kKeys[0])];
            qirplat::SetKeyDown(key, i % 2 == 0);
        }
        // Armed around the update alone, so that an update waiting for a click can end.
        PressAfter(5000);
        bool ok = qirUpdate();
        PressAfter(0);
        qirplay::DrawHostFrame(g_Dev, qirDraw);
        MSG m;
        // The quit message stays in the queue, where the caller can still find it.
        if (!ok || PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) break;
        qirplat::AdvanceClock(ms);
    }
    // Also reached after a break, so no key stays down for the next input.
    for (qirplat::Key key : kKeys) qirplat::SetKeyDown(key, false);
}

bool StartGame() {
    if (g_Running) return true;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] {
            if (g_Running) Shut();
        });
    }
    g_Running = qirInit(g_Wnd, g_Dev, GamePath().c_str());
    // A failed start is shut down too, which clears what qirInit left and any messages.
    if (!g_Running) Shut();
    return g_Running;
}

void Decode(CSoundFile& reader, int chunks) {
    static char buffer[65536];
    // With 16 chunks this stops after 1 MB at the latest.
    for (int i = 0; i < chunks && reader.Read(buffer, sizeof buffer) > 0; ++i) {
    }
    reader.Seek(0, 0);
    reader.Read(buffer, sizeof buffer);
    reader.Tell();
}

void Shut() {
    g_Running = false;
    qirUninit();
    MSG m;
    // A quit message left here would end the next game's frames after the first one.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace qirfuzz
