/*
 * Sets up the manual clock, null audio, a host window and a software-vertex device around a test,
 * then undoes them. Script, Frame and Shot let a test assemble a script, draw and read back the
 * picture. Message boxes are answered with IDOK and gathered in m_Boxes, so no test waits on one.
 */
#include "tests/support/engine_test.h"

#include "host/qir.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "player/frame.h"
#include "tests/support/qasm_helper.h"

namespace qirtest {

std::string U8(const char* sjis) { return qirplat::Cp932ToUtf8(sjis); }

void EngineTest::SetUp() {
    qirplat::UseManualClock(1000);
    qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    m_Wnd = qirplat::CreateHostWindow();
    m_D3d = Direct3DCreate9(D3D_SDK_VERSION);
    m_Params.Windowed = TRUE;
    m_Params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_Params.BackBufferFormat = D3DFMT_A8R8G8B8;
    ASSERT_TRUE(SUCCEEDED(m_D3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Wnd,
                                              D3DCREATE_SOFTWARE_VERTEXPROCESSING, &m_Params, &m_Dev)));
    qirplat::SetMessageBoxSink([this](HWND, const std::string& text, const std::string& caption, UINT) {
        m_Boxes.push_back("[" + caption + "] " + text);
        return IDOK;
    });
    MSG m;
    // Drains the queue, so that messages left from earlier, a WM_QUIT included, don't reach the
    // test.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

void EngineTest::TearDown() {
    // The sink captures this, so it goes before the fixture does.
    qirplat::SetMessageBoxSink(nullptr);
    if (m_Dev) m_Dev->Release();
    if (m_D3d) m_D3d->Release();
    qirplat::DestroyHostWindow(m_Wnd);
    qirplat::UseRealClock();
}

std::string EngineTest::Script(const std::string& source) { return AssembleScript(m_Dir, source); }

void EngineTest::Frame() { qirplay::DrawHostFrame(m_Dev, qirDraw); }

qirplat::Pixels EngineTest::Shot() {
    qirplat::Pixels p;
    EXPECT_TRUE(qirplat::ReadFrontBuffer(m_Dev, p));
    return p;
}

bool EngineTest::QuitPosted() {
    MSG m;
    // Takes WM_QUIT off the queue: a second call returns false unless another was posted.
    return PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

}  // namespace qirtest
