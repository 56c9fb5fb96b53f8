// qir-play's window on SDL's dummy video driver, which stands in for a display.
#include "player/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/host.h"

namespace {

constexpr int kW = 800, kH = 600;

// Opaque, with red taken from x and green from y, so a shifted pixel shows as a wrong colour. The
// centre (400, 300) gives 2000 % 256 = 208 and 900 % 256 = 132, that is 0xFFD08400.
uint32_t Pattern(int x, int y) { return 0xFF000000u | (uint32_t)(x * 5 % 256) << 16 | (uint32_t)(y * 3 % 256) << 8; }

TEST(PlayerWindow, FullScreenAndBackShowsThePictureAsItWas) {
    // SDL picks its driver when video starts, so this must come before Open.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    qirplay::Window win;
    ASSERT_TRUE(win.Open(kW, kH)) << SDL_GetError();
    HWND hwnd = qirplat::CreateHostWindow(kW, kH);
    std::vector<uint32_t> picture((size_t)kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) picture[(size_t)y * kW + x] = Pattern(x, y);
    auto show = [&] { win.Show(reinterpret_cast<const uint8_t*>(picture.data()), kW, kH, kW * 4); };
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    show();
    ASSERT_TRUE(win.ReadShown(shown, w, h));
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    EXPECT_EQ(shown, picture);

    // The second round enters full screen from a window that has already come back once, so a size
    // or scale left over would show.
    for (int round = 0; round < 2; ++round) {
        win.ToggleFullScreen();
        show();
        ASSERT_TRUE(win.ReadShown(shown, w, h));
        // The display is larger: the whole picture, scaled, with the aspect kept.
        ASSERT_GT(w, kW);
        // Cross-multiplied, so that w / h is compared with 800 / 600 without rounding.
        ASSERT_EQ(w * kH, h * kW);
        EXPECT_EQ(shown[(size_t)(h / 2) * w + w / 2], Pattern(kW / 2, kH / 2));
        // The last pixel would differ if the picture were cropped at the right or bottom.
        EXPECT_EQ(shown[(size_t)(h - 1) * w + w - 1], Pattern(kW - 1, kH - 1));
        // The cursor on the window lands on the picture's own coordinates.
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(win.Sdl());
        // Three quarters across and one quarter down must come out as (600, 150) once the scale is
        // undone.
        e.motion.x = w * 3 / 4;
        e.motion.y = h / 4;
        SDL_PushEvent(&e);
        bool toggle = false;
        EXPECT_TRUE(win.Pump(hwnd, toggle));
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd, &p);
        EXPECT_EQ(p.x, kW * 3 / 4);
        EXPECT_EQ(p.y, kH / 4);

        win.ToggleFullScreen();
        show();
        ASSERT_TRUE(win.ReadShown(shown, w, h));
        ASSERT_EQ(w, kW) << "round " << round;
        ASSERT_EQ(h, kH);
        EXPECT_EQ(shown, picture);
    }
    qirplat::DestroyHostWindow(hwnd);
}

}  // namespace
