// A software Direct3D 9 device on a host window, kept in g_Device and
// g_hWnd while a test runs, with the render states the player sets.
#pragma once

#include <cstdint>

#include "platform/d3d9.h"
#include "platform/d3d9/host_d3d9.h"

namespace qirtest {

class TestDevice {
public:
    // Fails the test when no device can be made.
    TestDevice();
    // Deletes the texture pages first: they live on the device.
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    // Alpha blending SRCALPHA / INVSRCALPHA, colour and alpha the product of
    // texture and diffuse, point filtering, the layers' vertex format.
    void SetPlayerStates();
    // Clears to colour, draws every layer, presents; the front buffer holds
    // the frame afterwards.
    void DrawFrame(D3DCOLOR clear = 0xFF000000);
    // The last frame's pixels, 0xAARRGGBB.
    qirplat::Pixels Frame() const;

    IDirect3DDevice9* m_Device = nullptr;
    HWND m_Window = nullptr;
    D3DPRESENT_PARAMETERS m_Params = {};
};

}  // namespace qirtest
