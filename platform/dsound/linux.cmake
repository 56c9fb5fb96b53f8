# The mixer's audio output in a window.
pkg_check_modules(QIR_DSOUND_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(qirplatform PRIVATE PkgConfig::QIR_DSOUND_SDL2)
