# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (posix thread
# model, which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QIR_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QIR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QIR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QIR_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${QIR_MINGW_TRIPLE}-objdump)

# Libraries and headers come only from the toolchain's root and from prefixes
# given on the command line (the dependencies built for Windows), never from
# this system's own.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QIR_MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
