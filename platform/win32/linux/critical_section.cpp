// Critical sections: recursive, like the ones they stand in for.
#include <mutex>

#include "platform/win32.h"

// Impl owns a heap mutex from here until DeleteCriticalSection. Enter and Leave dereference it
// unchecked, so they are valid only between those two calls.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->Impl = new std::recursive_mutex; }

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    delete static_cast<std::recursive_mutex*>(cs->Impl);
    cs->Impl = nullptr;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->Impl)->lock(); }

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->Impl)->unlock(); }
