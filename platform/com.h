// COM as the engine uses it: IUnknown, GUIDs, CoInitialize, CoUninitialize
// and CoCreateInstance for the classes the platform provides.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32

#include <objbase.h>
#include <unknwn.h>

#else

#include <cstring>

// The members fill 4 + 2 + 2 + 8 = 16 bytes with no padding between them, which is what lets
// operator== compare two GUIDs as raw bytes.
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#define IsEqualGUID(a, b) ((a) == (b))
#define IsEqualIID(a, b) ((a) == (b))
#define IsEqualCLSID(a, b) ((a) == (b))

// A GUID is defined once, by the backend that owns the interface or class.
#define QIR_DECLARE_GUID(name) extern const GUID name

// The name stands in its own parentheses: STDMETHOD(Run)(THIS) PURE becomes a pure virtual
// Run(void) that returns HRESULT.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
#define THIS_
#define THIS void

struct IUnknown {
    // A pointer handed out here carries its own reference, which the caller must Release.
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
    // ComObject::Release deletes through the base template, so the destructor must be virtual for
    // the implementing class's own to run.
    virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

QIR_DECLARE_GUID(IID_IUnknown);
QIR_DECLARE_GUID(GUID_NULL);

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)

HRESULT WINAPI CoInitialize(LPVOID pvReserved);
void WINAPI CoUninitialize(void);
// With a non-null ppv, *ppv is cleared before the other checks, so it is null when the thread is
// uninitialised, aggregation is asked for or the class is unknown. dwClsContext is ignored.
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

#endif  // _WIN32
