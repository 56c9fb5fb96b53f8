# The peer is a program of its own, linked with SDL2 and nothing else.
add_executable(sdl_window ${CMAKE_CURRENT_SOURCE_DIR}/sdl_window.c)
pkg_check_modules(QIR_BENCH_SDL REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(sdl_window PRIVATE PkgConfig::QIR_BENCH_SDL)
add_dependencies(bench_startup demo qir-play sdl_window)
target_compile_definitions(bench_startup PRIVATE QIR_PLAY="$<TARGET_FILE:qir-play>" QIR_SDL_WINDOW="$<TARGET_FILE:sdl_window>"
                                                 QIR_DEMO_SCRIPT="${CMAKE_BINARY_DIR}/examples/demo/demo.qsc")
