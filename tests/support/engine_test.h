// A test fixture that drives the engine as a host does: a host window, a
// software device, the manual clock (from 1000 ms), null audio output, and
// every message box collected as "[CAPTION] TEXT" in UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9/host_d3d9.h"
#include "tests/support/temp_dir.h"

namespace qirtest {

// Literals in tests are Shift-JIS, like the engine's; the sink hands over UTF-8.
std::string U8(const char* sjis);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Script(const std::string& source);
    // Draws one frame as the player does.
    void Frame();
    // The last presented frame.
    qirplat::Pixels Shot();
    bool QuitPosted();

    TempDir m_Dir;
    HWND m_Wnd = nullptr;
    IDirect3D9* m_D3d = nullptr;
    IDirect3DDevice9* m_Dev = nullptr;
    D3DPRESENT_PARAMETERS m_Params{};
    std::vector<std::string> m_Boxes;
};

}  // namespace qirtest
