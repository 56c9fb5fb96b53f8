// Internal to the Linux layer: the classes CoCreateInstance can make. Each
// backend registers its classes (DirectMusic, DirectShow, DirectSound) with a
// static Registrar in its own source.
#pragma once

#include "platform/com.h"

namespace qirplat {

// Makes a new object of the class and returns the interface riid of it.
using ComFactory = HRESULT (*)(REFIID riid, void** ppv);
// The class registered last for a CLSID wins, so a test can put its own in.
void RegisterComClass(REFCLSID clsid, ComFactory factory);
// The factory of the class, or null; also for classes made without
// CoInitialize (DirectSoundCreate8).
ComFactory FindComClass(REFCLSID clsid);

struct ComClassRegistrar {
    ComClassRegistrar(REFCLSID clsid, ComFactory factory) { RegisterComClass(clsid, factory); }
};

}  // namespace qirplat
