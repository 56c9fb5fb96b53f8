// timeGetTime, Sleep, events and threads, with the real and the manual clock.
//
// Every kernel object and every wait goes through one mutex and one condition
// variable. That is plenty for the handful of threads an engine runs, and it
// makes the manual clock simple to get right: "a thread is running" and "a
// thread is waiting" change under the same lock that the clock reads.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/host.h"
#include "platform/win32.h"
#include "platform/win32/linux/kernel_object.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

struct ThreadRecord;

std::mutex g_Mutex;
std::condition_variable g_Changed;

bool g_Manual = false;
uint64_t g_Now = 0;  // virtual ms, 64 bits so that ordering survives the DWORD wrap
std::thread::id g_Driver;
uint64_t g_WaitSerial = 0;  // orders waiters that wake at the same time
int g_Running = 0;          // registered threads not waiting on the clock
std::map<int, qirplat::ClockListener> g_Listeners;
// Events not yet closed: setting a closed one fails as on Windows instead of
// touching freed memory (a mixer may still signal a buffer's notification
// event after its owner closed it).
std::unordered_set<const KernelObject*> g_LiveEvents;
int g_NextListener = 1;

struct Event : KernelObject {
    Event(bool manual, bool initial) : KernelObject(Kind::Event), manualReset(manual), signaled(initial) {}
    bool manualReset;
    bool signaled;
};

struct ThreadRecord : KernelObject {
    ThreadRecord() : KernelObject(Kind::Thread) {}
    std::thread thread;
    bool ended = false;
    DWORD exitCode = 0;
    int handles = 1;  // the handle CreateThread returned
    bool running = true;
    // The thread's wait in manual mode: its deadline and order key.
    bool waitingTimed = false;
    uint64_t wakeAt = 0;
    uint64_t serial = 0;
    bool woken = false;
};

thread_local ThreadRecord* t_Self = nullptr;

const SteadyClock::time_point g_Epoch = SteadyClock::now();

uint64_t RealNow() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - g_Epoch).count() +
           1000;  // start above 0, like a machine that has been up for a while
}

uint64_t NowLocked() { return g_Manual ? g_Now : RealNow(); }

bool IsDriver() { return g_Manual && std::this_thread::get_id() == g_Driver; }

std::vector<ThreadRecord*> g_Threads;  // every registered thread that has not ended

bool Signaled(KernelObject* o) {
    if (o->kind == KernelObject::Kind::Event) return static_cast<Event*>(o)->signaled;
    if (o->kind == KernelObject::Kind::Thread) return static_cast<ThreadRecord*>(o)->ended;
    return false;
}

void Consume(KernelObject* o) {
    if (o->kind == KernelObject::Kind::Event) {
        auto* e = static_cast<Event*>(o);
        if (!e->manualReset) e->signaled = false;
    }
}

// Index of the object that satisfies the wait, or -1.
int Satisfied(DWORD n, const HANDLE* handles, BOOL all) {
    if (all) {
        for (DWORD i = 0; i < n; ++i)
            if (!Signaled(static_cast<KernelObject*>(handles[i]))) return -1;
        for (DWORD i = 0; i < n; ++i) Consume(static_cast<KernelObject*>(handles[i]));
        return 0;
    }
    for (DWORD i = 0; i < n; ++i) {
        auto* o = static_cast<KernelObject*>(handles[i]);
        if (Signaled(o)) {
            Consume(o);
            return (int)i;
        }
    }
    return -1;
}

// A registered thread in a clock wait no longer counts as running; anything
// that could end its wait counts it as running again at once, under the lock,
// so that the driver never sees a quiet moment that is not one.
void MarkWaiting(ThreadRecord* self, bool timed, uint64_t wakeAt) {
    if (!self) return;
    self->running = false;
    self->waitingTimed = timed;
    self->wakeAt = wakeAt;
    self->serial = ++g_WaitSerial;
    self->woken = false;
    --g_Running;
    g_Changed.notify_all();
}

void MarkRunning(ThreadRecord* self) {
    if (!self || self->running) return;
    self->running = true;
    self->waitingTimed = false;
    ++g_Running;
}

// Wakes every registered waiter whose objects are now signaled: they count as
// running from here on, whatever the order in which the OS schedules them.
void WakeSignaledWaiters();

struct Wait {
    DWORD n = 0;
    const HANDLE* handles = nullptr;
    BOOL all = FALSE;
};
std::map<ThreadRecord*, Wait> g_Waits;

void WakeSignaledWaiters() {
    for (auto& [rec, want] : g_Waits) {
        if (rec->running) continue;
        bool ok = true;
        if (want.all) {
            for (DWORD i = 0; i < want.n; ++i) ok = ok && Signaled(static_cast<KernelObject*>(want.handles[i]));
        } else {
            ok = false;
            for (DWORD i = 0; i < want.n; ++i) ok = ok || Signaled(static_cast<KernelObject*>(want.handles[i]));
        }
        if (ok) MarkRunning(rec);
    }
}

uint64_t NextWakeLocked() {
    uint64_t t = UINT64_MAX;
    for (ThreadRecord* r : g_Threads)
        if (!r->running && r->waitingTimed) t = std::min(t, r->wakeAt);
    return t;
}

void WaitQuiet(std::unique_lock<std::mutex>& lk) {
    g_Changed.wait(lk, [] { return g_Running <= 0; });
}

void NotifyListeners(std::unique_lock<std::mutex>& lk, uint64_t now) {
    if (g_Listeners.empty()) return;
    auto copy = g_Listeners;
    lk.unlock();
    for (auto& [id, fn] : copy) fn((DWORD)now);
    lk.lock();
}

// Moves virtual time up to target, waking sleepers in order. With stop set,
// returns early (after the step that made it true).
template <typename Stop>
void AdvanceToLocked(std::unique_lock<std::mutex>& lk, uint64_t target, Stop stop) {
    WaitQuiet(lk);
    while (true) {
        if (stop()) return;
        ThreadRecord* next = nullptr;
        for (ThreadRecord* r : g_Threads)
            if (!r->running && r->waitingTimed && r->wakeAt <= target &&
                (!next || r->wakeAt < next->wakeAt || (r->wakeAt == next->wakeAt && r->serial < next->serial)))
                next = r;
        if (!next) {
            if (g_Now < target) {
                g_Now = target;
                g_Changed.notify_all();
                NotifyListeners(lk, g_Now);
                WakeSignaledWaiters();
                WaitQuiet(lk);
                continue;  // a listener may have set events that started new timed waits
            }
            return;
        }
        if (next->wakeAt > g_Now) {
            g_Now = next->wakeAt;
            g_Changed.notify_all();
            NotifyListeners(lk, g_Now);
            WakeSignaledWaiters();
            WaitQuiet(lk);
            continue;
        }
        // Wake one thread at a time, in order, and let it settle before the next.
        next->woken = true;
        MarkRunning(next);
        g_Changed.notify_all();
        WaitQuiet(lk);
    }
}

DWORD WaitImpl(DWORD n, const HANDLE* handles, BOOL all, DWORD ms) {
    std::unique_lock<std::mutex> lk(g_Mutex);
    int idx = Satisfied(n, handles, all);
    if (idx >= 0) return WAIT_OBJECT_0 + (DWORD)idx;
    if (ms == 0) return WAIT_TIMEOUT;

    if (IsDriver()) {
        // The driver drives time itself while it waits: when every other thread
        // is quiet, only the passing of time can end the wait.
        uint64_t deadline = ms == INFINITE ? UINT64_MAX : g_Now + ms;
        auto done = [&] { return (idx = Satisfied(n, handles, all)) >= 0; };
        while (true) {
            WaitQuiet(lk);
            if (done()) return WAIT_OBJECT_0 + (DWORD)idx;
            if (g_Now >= deadline) return WAIT_TIMEOUT;
            uint64_t target = std::min(NextWakeLocked(), deadline);
            if (target == UINT64_MAX) {
                // Nothing sleeps: only an outside thread can end this wait.
                g_Changed.wait(lk, [&] { return done() || g_Running > 0 || NextWakeLocked() != UINT64_MAX; });
                continue;
            }
            AdvanceToLocked(lk, std::max(target, g_Now), done);
        }
    }

    ThreadRecord* self = g_Manual ? t_Self : nullptr;
    if (g_Manual && self) {
        uint64_t wakeAt = ms == INFINITE ? 0 : g_Now + ms;
        while (true) {
            // Another waiter may have taken an auto-reset event first: wait again.
            g_Waits[self] = Wait{n, handles, all};
            MarkWaiting(self, ms != INFINITE, wakeAt);
            g_Changed.wait(lk, [&] { return self->running; });
            g_Waits.erase(self);
            idx = Satisfied(n, handles, all);
            if (idx >= 0) return WAIT_OBJECT_0 + (DWORD)idx;
            if (ms != INFINITE && g_Now >= wakeAt) return WAIT_TIMEOUT;
            if (!g_Manual) break;
        }
    }

    if (g_Manual) {
        // An unregistered thread: waits in virtual time without taking part in
        // the driver's ordering.
        uint64_t wakeAt = ms == INFINITE ? UINT64_MAX : g_Now + ms;
        g_Changed.wait(lk, [&] { return (idx = Satisfied(n, handles, all)) >= 0 || !g_Manual || g_Now >= wakeAt; });
        return idx >= 0 ? WAIT_OBJECT_0 + (DWORD)idx : WAIT_TIMEOUT;
    }

    auto pred = [&] { return (idx = Satisfied(n, handles, all)) >= 0; };
    if (ms == INFINITE) {
        g_Changed.wait(lk, pred);
    } else if (!g_Changed.wait_for(lk, std::chrono::milliseconds(ms), pred)) {
        return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0 + (DWORD)idx;
}

}  // namespace

DWORD WINAPI timeGetTime(void) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    return (DWORD)NowLocked();
}

void WINAPI Sleep(DWORD ms) {
    {
        std::unique_lock<std::mutex> lk(g_Mutex);
        if (!g_Manual) {
            lk.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        if (IsDriver()) {
            AdvanceToLocked(lk, g_Now + ms, [] { return false; });
            return;
        }
        ThreadRecord* self = t_Self;
        if (self) {
            if (ms == 0) return;
            MarkWaiting(self, true, g_Now + ms);
            g_Changed.wait(lk, [&] { return self->running; });
            return;
        }
        uint64_t wakeAt = g_Now + ms;
        g_Changed.wait(lk, [&] { return !g_Manual || g_Now >= wakeAt; });
    }
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
    auto* e = new Event(bManualReset != FALSE, bInitialState != FALSE);
    std::lock_guard<std::mutex> lk(g_Mutex);
    g_LiveEvents.insert(e);
    return e;
}

BOOL WINAPI SetEvent(HANDLE h) {
    auto* o = static_cast<KernelObject*>(h);
    std::lock_guard<std::mutex> lk(g_Mutex);
    if (!o || !g_LiveEvents.count(o)) return FALSE;
    static_cast<Event*>(o)->signaled = true;
    WakeSignaledWaiters();
    g_Changed.notify_all();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE h) {
    auto* o = static_cast<KernelObject*>(h);
    std::lock_guard<std::mutex> lk(g_Mutex);
    if (!o || !g_LiveEvents.count(o)) return FALSE;
    static_cast<Event*>(o)->signaled = false;
    return TRUE;
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD,
                           LPDWORD threadId) {
    auto* rec = new ThreadRecord;
    rec->handles = 2;  // the caller's handle and the thread's own hold on itself
    {
        std::lock_guard<std::mutex> lk(g_Mutex);
        g_Threads.push_back(rec);
        ++g_Running;
    }
    rec->thread = std::thread([rec, start, param] {
        t_Self = rec;
        DWORD code = start(param);
        std::unique_lock<std::mutex> lk(g_Mutex);
        rec->exitCode = code;
        rec->ended = true;
        if (rec->running) --g_Running;
        rec->running = false;
        g_Threads.erase(std::find(g_Threads.begin(), g_Threads.end(), rec));
        WakeSignaledWaiters();
        g_Changed.notify_all();
        if (--rec->handles == 0) {
            // Every handle was closed while it ran: nobody will join it.
            lk.unlock();
            delete rec;
        }
    });
    if (threadId) *threadId = (DWORD)std::hash<std::thread::id>()(rec->thread.get_id());
    return rec;
}

DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD ms) {
    if (!h) return WAIT_FAILED;
    return WaitImpl(1, &h, FALSE, ms);
}

DWORD WINAPI WaitForMultipleObjects(DWORD n, const HANDLE* handles, BOOL all, DWORD ms) {
    if (n == 0 || n > MAXIMUM_WAIT_OBJECTS || !handles) return WAIT_FAILED;
    for (DWORD i = 0; i < n; ++i)
        if (!handles[i]) return WAIT_FAILED;
    return WaitImpl(n, handles, all, ms);
}

BOOL WINAPI CloseHandle(HANDLE h) {
    auto* o = static_cast<KernelObject*>(h);
    if (!o) return FALSE;
    std::unique_lock<std::mutex> lk(g_Mutex);
    switch (o->kind) {
        case KernelObject::Kind::Event:
            g_LiveEvents.erase(o);
            delete static_cast<Event*>(o);
            return TRUE;
        case KernelObject::Kind::Thread: {
            auto* rec = static_cast<ThreadRecord*>(o);
            if (rec->ended) {
                // The thread's own hold is gone; join before freeing.
                if (--rec->handles <= 0) {
                    lk.unlock();
                    if (rec->thread.joinable()) rec->thread.join();
                    delete rec;
                }
            } else {
                --rec->handles;
                rec->thread.detach();
            }
            return TRUE;
        }
    }
    return FALSE;
}

DWORD WINAPI GetCurrentThreadId(void) { return (DWORD)std::hash<std::thread::id>()(std::this_thread::get_id()); }

namespace qirplat {

void UseRealClock() {
    std::lock_guard<std::mutex> lk(g_Mutex);
    g_Manual = false;
    // Nobody moves virtual time any more: every thread waiting in it goes on
    // (a sleep ends, a wait goes on in real time).
    for (ThreadRecord* r : g_Threads) MarkRunning(r);
    g_Changed.notify_all();
}

void UseManualClock(DWORD startMs) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    g_Manual = true;
    g_Now = startMs;
    g_Driver = std::this_thread::get_id();
    g_Changed.notify_all();
}

bool IsManualClock() {
    std::lock_guard<std::mutex> lk(g_Mutex);
    return g_Manual;
}

void AdvanceClock(DWORD ms) {
    std::unique_lock<std::mutex> lk(g_Mutex);
    if (!g_Manual) return;
    AdvanceToLocked(lk, g_Now + ms, [] { return false; });
}

void WaitForQuiescence() {
    std::unique_lock<std::mutex> lk(g_Mutex);
    if (g_Manual) WaitQuiet(lk);
}

int AddClockListener(ClockListener listener) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    int id = g_NextListener++;
    g_Listeners[id] = std::move(listener);
    return id;
}

void RemoveClockListener(int id) {
    std::lock_guard<std::mutex> lk(g_Mutex);
    g_Listeners.erase(id);
}

}  // namespace qirplat
