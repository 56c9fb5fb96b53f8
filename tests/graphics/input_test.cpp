/*
 * Runs the global g_Input against a simulated host window, keyboard and cursor, and checks the
 * state codes that Update leaves in m_State. Each code depends on the update before it: down after
 * up gives 1, still down 3, up after down 2, still up 0. The fixture therefore starts every test
 * with a new window and a newly constructed CInput.
 */
#include "graphics/input.h"

#include <gtest/gtest.h>

#include "host/globals.h"
#include "platform/host.h"

namespace {

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        g_hWnd = qirplat::CreateHostWindow();
        g_Input = CInput();
    }
    void TearDown() override {
        qirplat::DestroyHostWindow(g_hWnd);
        g_hWnd = nullptr;
    }
    // Runs updates with the left button held or not, and returns its states.
    std::vector<int> Run(std::initializer_list<int> downs, bool clearEachFrame = false) {
        std::vector<int> states;
        for (int d : downs) {
            qirplat::SetKeyDown(qirplat::Key::LButton, d != 0);
            g_Input.Update();
            states.push_back(g_Input.m_State[0]);
            // Only a fresh press is used up; the next update with the button still down must then
            // give 3, not a second 1.
            if (clearEachFrame && g_Input.m_State[0] == 1) g_Input.ClearKey(0);
        }
        return states;
    }
};

TEST_F(Input, KeyStatesFollowTheTransitions) {
    EXPECT_EQ(Run({1, 1, 1, 0, 0, 1, 0}), (std::vector<int>{1, 3, 3, 2, 0, 1, 2}));
}

TEST_F(Input, ConsumedPressReadsAsHeldUntilReleased) {
    // A click held for six frames is one press, however often it is used up.
    EXPECT_EQ(Run({1, 1, 1, 1, 1, 1, 0, 1}, true), (std::vector<int>{1, 3, 3, 3, 3, 3, 2, 1}));
}

TEST_F(Input, InactiveWindowReadsEveryKeyUpButTracksTheCursor) {
    qirplat::SetKeyDown(qirplat::Key::Enter, true);
    qirplat::SetWindowActive(g_hWnd, false);
    qirplat::SetCursorClientPos(g_hWnd, -5, 900);
    g_Input.Update();
    EXPECT_EQ(g_Input.m_State[2], 0);
    EXPECT_EQ(g_Input.m_Cursor.x, -5);
    EXPECT_EQ(g_Input.m_Cursor.y, 900);
    qirplat::SetWindowActive(g_hWnd, true);
    g_Input.Update();
    EXPECT_EQ(g_Input.m_State[2], 1);  // held while it came back: a press
    // Neither SetUp nor TearDown lets go of keys, so the test does.
    qirplat::SetKeyDown(qirplat::Key::Enter, false);
}

TEST_F(Input, EachKeyHasItsIndex) {
    const qirplat::Key keys[8] = {qirplat::Key::LButton, qirplat::Key::RButton, qirplat::Key::Enter,
                                  qirplat::Key::Space,   qirplat::Key::LCtrl,   qirplat::Key::LShift,
                                  qirplat::Key::Z,       qirplat::Key::X};
    for (int i = 0; i < 8; ++i) {
        qirplat::SetKeyDown(keys[i], true);
        g_Input.Update();
        for (int j = 0; j < 8; ++j) EXPECT_EQ(g_Input.m_State[j], j == i ? 1 : 0) << i << " " << j;
        qirplat::SetKeyDown(keys[i], false);
        // Takes key i to 2, so that it is 0 by the next pass's check; without this update it would
        // still read 2 there.
        g_Input.Update();
    }
}

}  // namespace
