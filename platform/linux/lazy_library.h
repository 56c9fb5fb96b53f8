// Internal to the Linux layer: system libraries that are loaded when first
// needed, not with the program, since each brings in a good part of what a
// process would load at its start. A loader opens the libraries by the
// run-time names the build found and resolves a table of their functions
// once; the functions the layer calls are defined by the loader's source and
// forward to the table. Header only: every module that holds a loader keeps
// its own copy, hidden inside it.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <mutex>

// A table of functions, given as LIST(CALL, FREE) with CALL(return type,
// name, parameters, arguments) and FREE(name, parameters, arguments), made
// into a struct Name of pointers with the functions' own names and types.
// Its Resolve(find) sets them from find(name) in the list's order, and stops
// with false at the first that find does not have.
#define QIR_LAZY_POINTER(ret, name, params, args) decltype(&::name) name = nullptr;
#define QIR_LAZY_FREE_POINTER(name, params, args) decltype(&::name) name = nullptr;
#define QIR_LAZY_RESOLVE(ret, name, params, args) \
    if (!(name = reinterpret_cast<decltype(&::name)>(find(#name)))) return false;
#define QIR_LAZY_FREE_RESOLVE(name, params, args) QIR_LAZY_RESOLVE(void, name, params, args)
#define QIR_LAZY_TABLE(Name, LIST)                        \
    struct Name {                                         \
        LIST(QIR_LAZY_POINTER, QIR_LAZY_FREE_POINTER)     \
        template <class Find>                             \
        bool Resolve(Find find) {                         \
            LIST(QIR_LAZY_RESOLVE, QIR_LAZY_FREE_RESOLVE) \
            return true;                                  \
        }                                                 \
    };

namespace qirplat {

template <class Table>
class LazyLibrary {
public:
    // Once for every caller: opens each library of names and resolves the
    // table from them (a function is taken from the first library that has
    // it). On a library that does not open, notOpened(name, dlerror's text,
    // which may be null); on a function that none has, missing(its name);
    // either leaves it unloaded for good.
    template <size_t N, class NotOpened, class Missing>
    bool Load(const char* const (&names)[N], NotOpened notOpened, Missing missing) {
        std::call_once(m_Once, [&] {
            void* handles[N] = {};
            for (size_t i = 0; i < N; ++i) {
                handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
                if (!handles[i]) {
                    notOpened(names[i], dlerror());
                    return;
                }
            }
            auto find = [&](const char* name) -> void* {
                for (void* h : handles)
                    if (void* p = dlsym(h, name)) return p;
                missing(name);
                return nullptr;
            };
            if (m_Table.Resolve(find)) m_Loaded.store(true, std::memory_order_release);
        });
        return IsLoaded();
    }

    bool IsLoaded() const { return m_Loaded.load(std::memory_order_acquire); }
    // Complete only once loaded.
    const Table& Functions() const { return m_Table; }

private:
    Table m_Table;
    std::once_flag m_Once;
    std::atomic<bool> m_Loaded{false};
};

}  // namespace qirplat
