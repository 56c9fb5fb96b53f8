// Internal to the Linux layer: the classes CoCreateInstance can make. Each
// backend registers its classes (DirectMusic, DirectShow) with a static
// Registrar in its own source.
#pragma once

#include "platform/com.h"

namespace qirplat {

// Makes a new object of the class and returns the interface riid of it.
using ComFactory = HRESULT (*)(REFIID riid, void** ppv);
void RegisterComClass(REFCLSID clsid, ComFactory factory);

struct ComClassRegistrar {
    ComClassRegistrar(REFCLSID clsid, ComFactory factory) { RegisterComClass(clsid, factory); }
};

}  // namespace qirplat
