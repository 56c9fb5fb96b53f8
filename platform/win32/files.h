// Opening files by Windows path rules. The engine's file stream opens every
// file through qir_fopen: on Windows it is the C runtime's fopen; elsewhere
// the path is taken as Windows takes it (both separators, ASCII case ignored
// when the exact name is missing, Shift-JIS bytes).
#pragma once

#include <cstdio>

#ifdef _WIN32
inline FILE* qir_fopen(const char* path, const char* mode) { return std::fopen(path, mode); }
#else
FILE* qir_fopen(const char* path, const char* mode);
#endif

// One byte of a stream that only its own thread reads, without the stream's lock.
#ifdef _WIN32
inline int qir_getc(FILE* fp) { return _getc_nolock(fp); }
#else
inline int qir_getc(FILE* fp) { return getc_unlocked(fp); }
#endif
