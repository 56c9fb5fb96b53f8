// SDL2 is loaded when a window or SDL's audio output is first opened, not
// with the program: it brings in most of the libraries a process would load
// at its start, and a run without a window needs none of them. Every SDL
// function that a module calls is defined here and forwards to the
// library's own; each module that calls SDL links this file, and its
// definitions stay inside that module.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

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

namespace {

#define QIR_POINTER(ret, name, params, args) decltype(&::name) name = nullptr;
#define QIR_FREE_POINTER(name, params, args) decltype(&::name) name = nullptr;
struct Functions {
    decltype(&::SDL_InitSubSystem) SDL_InitSubSystem = nullptr;
    decltype(&::SDL_GetError) SDL_GetError = nullptr;
    QIR_SDL_FUNCTIONS(QIR_POINTER, QIR_FREE_POINTER)
};

Functions g_Sdl;
std::atomic<bool> g_Loaded{false};
std::string g_Failure;  // why SDL could not be loaded

bool Load() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library the build found, by its run-time name.
        void* handle = dlopen(QIR_SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            g_Failure = why ? why : "cannot load " QIR_SDL_LIBRARY;
            return;
        }
        auto find = [&](const char* name) -> void* {
            void* p = dlsym(handle, name);
            if (!p) g_Failure = std::string(QIR_SDL_LIBRARY " has no ") + name;
            return p;
        };
#define QIR_RESOLVE(ret, name, params, args) \
    if (!(g_Sdl.name = reinterpret_cast<decltype(&::name)>(find(#name)))) return;
#define QIR_FREE_RESOLVE(name, params, args) QIR_RESOLVE(void, name, params, args)
        QIR_RESOLVE(int, SDL_InitSubSystem, , )
        QIR_RESOLVE(const char*, SDL_GetError, , )
        QIR_SDL_FUNCTIONS(QIR_RESOLVE, QIR_FREE_RESOLVE)
        g_Loaded.store(true, std::memory_order_release);
    });
    return g_Loaded.load(std::memory_order_acquire);
}

// Only what a started SDL made calls SDL, and it started after a load.
const Functions& Loaded() {
    if (!g_Loaded.load(std::memory_order_acquire)) std::abort();
    return g_Sdl;
}

}  // namespace

// Starting SDL is where it is loaded; without the library it fails, and
// SDL_GetError tells why.
extern "C" int SDL_InitSubSystem(Uint32 flags) { return Load() ? g_Sdl.SDL_InitSubSystem(flags) : -1; }
extern "C" const char* SDL_GetError(void) { return Load() ? g_Sdl.SDL_GetError() : g_Failure.c_str(); }

// A function that only lets go does nothing before SDL was loaded: nothing
// of SDL's can exist yet.
#define QIR_DEFINE(ret, name, params, args) \
    extern "C" ret name params { return Loaded().name args; }
#define QIR_FREE_DEFINE(name, params, args)                            \
    extern "C" void name params {                                      \
        if (g_Loaded.load(std::memory_order_acquire)) g_Sdl.name args; \
    }
QIR_SDL_FUNCTIONS(QIR_DEFINE, QIR_FREE_DEFINE)
