// What may cross the boundary between the engine library and its host on this
// system.
#pragma once

#ifdef _WIN32
// A host built by another compiler cannot catch a C++ exception of the DLL,
// and the DLL carries its own C++ runtime: nothing thrown may leave it.
inline constexpr bool kExceptionsCrossLibrary = false;
// The DLL exports functions only.
#define QIR_EXCEPTION_API
#else
// The library and its host share one C++ runtime.
inline constexpr bool kExceptionsCrossLibrary = true;
#define QIR_EXCEPTION_API __attribute__((visibility("default")))
#endif

// How host/qir.h declares the exports: cdecl, and imported by a host, from the
// DLL; visible from the shared library.
#if defined(_WIN32)
#if defined(QIR_BUILD_DLL)
// The export table is the .def file: it puts qirSetFlo under its decorated
// name only, which dllexport would add to undecorated.
#define QIR_API
#else
#define QIR_API __declspec(dllimport)
#endif
#define QIR_CALL __cdecl
#else
#define QIR_API __attribute__((visibility("default")))
#define QIR_CALL
#endif
