# SDL2 for a window and SDL's audio output, loaded when one is first opened
# (sdl.cpp): a module that calls SDL links qir_sdl, which takes SDL's headers
# and its run-time name, and links nothing of SDL.
pkg_check_modules(QIR_SDL2 REQUIRED sdl2)
qir_run_time_name(QIR_SDL2_SONAME SDL2 ${QIR_SDL2_LIBRARY_DIRS})
add_library(qir_sdl STATIC ${CMAKE_CURRENT_SOURCE_DIR}/sdl/linux/sdl.cpp)
target_compile_options(qir_sdl PRIVATE ${QIR_WARNINGS})
target_compile_definitions(qir_sdl PRIVATE QIR_SDL_LIBRARY="${QIR_SDL2_SONAME}")
target_include_directories(qir_sdl PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(qir_sdl SYSTEM PUBLIC ${QIR_SDL2_INCLUDE_DIRS})
target_compile_options(qir_sdl PUBLIC ${QIR_SDL2_CFLAGS_OTHER})
target_link_libraries(qir_sdl PUBLIC ${CMAKE_DL_LIBS})
