// SDL2 is loaded when a window or SDL's audio output is first opened, not
// with the program: it brings in most of the libraries a process would load
// at its start, and a run without a window needs none of them. Every SDL
// function that a module calls is defined here and forwards to the
// library's own; each module that calls SDL links this file, and its
// definitions stay inside that module.
#include <cstdlib>
#include <string>

#include "platform/linux/lazy_library.h"

#pragma GCC visibility push(hidden)
// SDL's headers mark every function exported: here they are hidden.
#define DECLSPEC
#include <SDL.h>
#pragma GCC visibility pop

// Every SDL function called outside this file: CALL(return type, name,
// parameters, arguments) for one called only once SDL has started, FREE(name,
// parameters, arguments) for one that only lets go of what SDL made.
#define QIR_SDL_FUNCTIONS(CALL, FREE)                                                                               \
    FREE(SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))                                                      \
    CALL(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags), (window, index, flags)) \
    CALL(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),       \
         (renderer, format, access, w, h))                                                                          \
    CALL(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),              \
         (title, x, y, w, h, flags))                                                                                \
    FREE(SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))                                                \
    FREE(SDL_DestroyTexture, (SDL_Texture * texture), (texture))                                                    \
    FREE(SDL_DestroyWindow, (SDL_Window * window), (window))                                                        \
    CALL(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h))               \
    CALL(void, SDL_GetWindowPosition, (SDL_Window * window, int* x, int* y), (window, x, y))                        \
    CALL(void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))                            \
    CALL(SDL_AudioDeviceID, SDL_OpenAudioDevice,                                                                    \
         (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,                 \
          int allowed_changes),                                                                                     \
         (device, iscapture, desired, obtained, allowed_changes))                                                   \
    CALL(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))                        \
    CALL(int, SDL_PollEvent, (SDL_Event * event), (event))                                                          \
    FREE(SDL_QuitSubSystem, (Uint32 flags), (flags))                                                                \
    CALL(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer))                                               \
    CALL(int, SDL_RenderCopy,                                                                                       \
         (SDL_Renderer * renderer, SDL_Texture * texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect),        \
         (renderer, texture, srcrect, dstrect))                                                                     \
    CALL(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))                                            \
    CALL(int, SDL_RenderReadPixels,                                                                                 \
         (SDL_Renderer * renderer, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch),                   \
         (renderer, rect, format, pixels, pitch))                                                                   \
    CALL(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),                \
         (renderer, r, g, b, a))                                                                                    \
    CALL(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags))                        \
    CALL(void, SDL_SetWindowPosition, (SDL_Window * window, int x, int y), (window, x, y))                          \
    CALL(void, SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h))                              \
    CALL(int, SDL_ShowSimpleMessageBox, (Uint32 flags, const char* title, const char* message, SDL_Window* window), \
         (flags, title, message, window))                                                                           \
    CALL(int, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),      \
         (texture, rect, pixels, pitch))

// With the two that start SDL and tell why it failed, which this file
// defines on its own.
#define QIR_SDL_LOADED(CALL, FREE)                        \
    CALL(int, SDL_InitSubSystem, (Uint32 flags), (flags)) \
    CALL(const char*, SDL_GetError, (void), ())           \
    QIR_SDL_FUNCTIONS(CALL, FREE)

namespace {

QIR_LAZY_TABLE(Functions, QIR_SDL_LOADED)
qirplat::LazyLibrary<Functions> g_Sdl;
std::string g_Failure;  // why SDL could not be loaded

bool Load() {
    // The library the build found, by its run-time name.
    static const char* const names[] = {QIR_SDL_LIBRARY};
    return g_Sdl.Load(
        names, [](const char*, const char* why) { g_Failure = why ? why : "cannot load " QIR_SDL_LIBRARY; },
        [](const char* name) { g_Failure = std::string(QIR_SDL_LIBRARY " has no ") + name; });
}

// Only what a started SDL made calls SDL, and it started after a load.
const Functions& Loaded() {
    if (!g_Sdl.IsLoaded()) std::abort();
    return g_Sdl.Functions();
}

}  // namespace

// Starting SDL is where it is loaded; without the library it fails, and
// SDL_GetError tells why.
extern "C" int SDL_InitSubSystem(Uint32 flags) { return Load() ? g_Sdl.Functions().SDL_InitSubSystem(flags) : -1; }
extern "C" const char* SDL_GetError(void) { return Load() ? g_Sdl.Functions().SDL_GetError() : g_Failure.c_str(); }

// A function that only lets go does nothing before SDL was loaded: nothing
// of SDL's can exist yet.
#define QIR_DEFINE(ret, name, params, args) \
    extern "C" ret name params { return Loaded().name args; }
#define QIR_FREE_DEFINE(name, params, args)                \
    extern "C" void name params {                          \
        if (g_Sdl.IsLoaded()) g_Sdl.Functions().name args; \
    }
QIR_SDL_FUNCTIONS(QIR_DEFINE, QIR_FREE_DEFINE)
