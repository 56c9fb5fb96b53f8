#include "platform/com.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/com/linux/registry.h"

const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

struct ClassEntry {
    CLSID clsid;
    qirplat::ComFactory factory;
};

std::vector<ClassEntry>& Classes() {
    static std::vector<ClassEntry> classes;
    return classes;
}

std::mutex g_Mutex;
// As Windows counts: per thread, each CoInitialize that succeeds (S_OK or
// S_FALSE) is one that a CoUninitialize must balance.
thread_local int t_InitCount = 0;
std::atomic<int> g_UnbalancedUninits{0};

}  // namespace

namespace qirplat {

void RegisterComClass(REFCLSID clsid, ComFactory factory) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    Classes().push_back({clsid, factory});
}

ComFactory FindComClass(REFCLSID clsid) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    ComFactory factory = nullptr;
    for (auto& c : Classes())
        if (c.clsid == clsid) factory = c.factory;
    return factory;
}

int ComInitCount() { return t_InitCount; }
int UnbalancedComUninits() { return g_UnbalancedUninits; }

}  // namespace qirplat

HRESULT WINAPI CoInitialize(LPVOID) { return t_InitCount++ == 0 ? S_OK : S_FALSE; }

void WINAPI CoUninitialize(void) {
    // Windows ignores one with nothing to balance; it is a caller's fault all
    // the same, and a test sees it.
    if (t_InitCount == 0) {
        ++g_UnbalancedUninits;
        return;
    }
    --t_InitCount;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (t_InitCount <= 0) return CO_E_NOTINITIALIZED;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    qirplat::ComFactory factory = qirplat::FindComClass(rclsid);
    if (!factory) return REGDB_E_CLASSNOTREG;
    return factory(riid, ppv);
}
