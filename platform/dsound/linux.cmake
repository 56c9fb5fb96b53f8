# The mixer's audio output in a window: SDL, loaded when it is opened.
target_link_libraries(qirplatform PRIVATE qir_sdl)
