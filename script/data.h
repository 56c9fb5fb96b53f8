// The engine state g_Data, the engine lock and the run-time error.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/boundary.h"
#include "platform/win32.h"

class CVar;
class CLayer;
class CTextImage;

// Owns the engine lock; holders call EnterCriticalSection and
// LeaveCriticalSection on m_Section directly.
class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&m_Section); }
    ~CCritSec() { DeleteCriticalSection(&m_Section); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    CRITICAL_SECTION m_Section;
};

// Enters the engine lock for one scope.
class CLockGuard {
public:
    explicit CLockGuard(CCritSec& lock) : m_Lock(lock) { EnterCriticalSection(&m_Lock.m_Section); }
    ~CLockGuard() { LeaveCriticalSection(&m_Lock.m_Section); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CCritSec& m_Lock;
};

// A script run-time error. The message is formatted as printf formats it;
// pass texts that may hold a percent sign through "%s". Where exceptions cross
// the library's boundary, a host that calls qirCall, qirLoad, qirRestore and
// the like directly catches it by reference, so the library shows its type.
class QIR_EXCEPTION_API CExecException {
public:
    CExecException(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    virtual ~CExecException() {}
    // The run-time error box, owned by the host's window.
    void Show();

    char m_Message[256];
};

class CData {
public:
    CData();
    virtual ~CData();
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;

    // Loads the compiled script at path, or reloads the stored one when path
    // is null, and runs its "_init" section once.
    void LoadScript(const char* path);

    bool m_Windowed;
    char m_ScriptPath[512];
    std::vector<CVar*> m_Globals;
    std::map<std::string, uint32_t> m_SectionTable;
    CCritSec m_Lock;
    int32_t m_Width;
    int32_t m_Height;
    CLayer* m_MsgWindow;
    CTextImage* m_MsgText;
    uint32_t m_DataId;
    std::deque<std::string> m_Backlog;
    int32_t m_BacklogIndex;
};

extern CData g_Data;
