/*
 * Creates a windowed Direct3D 9 device for one test and publishes it in the engine's globals. A
 * test constructs the object, calls SetPlayerStates, then draws with DrawFrame and reads the
 * picture with Frame. The destructor undoes this in order: what lives on the device goes before
 * the device, and the window goes last.
 */
#include "tests/support/test_device.h"

#include <gtest/gtest.h>

#include "graphics/layer.h"
#include "graphics/texture.h"
#include "host/globals.h"
#include "platform/d3d9/host_d3d9.h"
#include "platform/host.h"
#include "player/frame.h"

namespace qirtest {

TestDevice::TestDevice() {
    m_Window = qirplat::CreateHostWindow();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        ADD_FAILURE() << "Direct3DCreate9 failed";
        return;
    }
    m_Params.Windowed = TRUE;
    m_Params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_Params.BackBufferFormat = D3DFMT_A8R8G8B8;
    m_Params.BackBufferWidth = 800;
    m_Params.BackBufferHeight = 600;
    m_Params.hDeviceWindow = m_Window;
    if (d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_Window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &m_Params,
                          &m_Device) != D3D_OK)
        ADD_FAILURE() << "CreateDevice failed";
    // The device keeps its own reference to the Direct3D object, so this one can go.
    d3d->Release();
    g_hWnd = m_Window;
    // Null after a failed CreateDevice.
    g_Device = m_Device;
}

TestDevice::~TestDevice() {
    DestroyTexturePages();
    if (m_Device) {
        // A bound texture stays referenced by the device, so stage 0 is emptied before the
        // release.
        m_Device->SetTexture(0, nullptr);
        m_Device->Release();
    }
    g_Device = nullptr;
    g_hWnd = nullptr;
    qirplat::DestroyHostWindow(m_Window);
}

void TestDevice::SetPlayerStates() {
    qirplay::SetLayerStates(m_Device);
    m_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
}

void TestDevice::DrawFrame(D3DCOLOR clear) {
    m_Device->BeginScene();
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    DrawLayers();
    m_Device->EndScene();
    m_Device->Present(nullptr, nullptr, nullptr, nullptr);
}

qirplat::Pixels TestDevice::Frame() const {
    qirplat::Pixels front;
    if (!qirplat::ReadFrontBuffer(m_Device, front)) ADD_FAILURE() << "ReadFrontBuffer failed";
    return front;
}

}  // namespace qirtest
