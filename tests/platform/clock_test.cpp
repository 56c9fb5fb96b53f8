/*
 * Runs Win32-style threads, sleeps, waits, events, messages and message boxes against the platform
 * layer and checks what they report. The timing tests replace the real clock with a manual one,
 * which moves when the driver advances it or itself sleeps or waits. In the main scenario the
 * workers write stamped lines to one mutex-guarded log, and the driver waits for them to end
 * before it returns the lines. The clock is shared by the whole process, so tests that take it
 * over give the real one back.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/win32.h"

namespace {

// Each worker logs "name@time" when it wakes.
struct Log {
    std::mutex m;
    std::vector<std::string> lines;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lk(m);
        // The time is read while the lock is held, so the order of lines agrees with the order of
        // their stamps.
        lines.push_back(s + "@" + std::to_string(timeGetTime()));
    }
};

struct SleeperArgs {
    Log* log;
    const char* name;
    DWORD step;
    int count;
};

DWORD WINAPI Sleeper(LPVOID p) {
    auto* a = static_cast<SleeperArgs*>(p);
    for (int i = 0; i < a->count; ++i) {
        Sleep(a->step);
        a->log->Add(a->name);
    }
    return 7;
}

struct WaiterArgs {
    Log* log;
    HANDLE events[2];
};

DWORD WINAPI Waiter(LPVOID p) {
    auto* a = static_cast<WaiterArgs*>(p);
    for (int i = 0; i < 3; ++i) {
        // The 25 ms limit starts afresh on each pass: the event at 1012 moves the next deadlines
        // to 1037 and then 1062.
        DWORD r = WaitForMultipleObjects(2, a->events, FALSE, 25);
        a->log->Add(r == WAIT_TIMEOUT ? "timeout" : "event" + std::to_string(r - WAIT_OBJECT_0));
    }
    return 0;
}

std::vector<std::string> RunScenario() {
    qirplat::UseManualClock(1000);
    Log log;
    SleeperArgs a{&log, "a", 10, 3}, b{&log, "b", 15, 2};
    // Both events are auto-reset and start unset, so the one SetEvent below ends a single wait and
    // the later passes time out.
    WaiterArgs w{&log, {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)}};
    HANDLE ta = CreateThread(nullptr, 0, Sleeper, &a, 0, nullptr);
    HANDLE tb = CreateThread(nullptr, 0, Sleeper, &b, 0, nullptr);
    HANDLE tw = CreateThread(nullptr, 0, Waiter, &w, 0, nullptr);
    qirplat::AdvanceClock(12);
    SetEvent(w.events[1]);
    // The waiter must log its event before the host line is added; without this pause the two
    // could come in either order.
    qirplat::WaitForQuiescence();
    log.Add("host");
    qirplat::AdvanceClock(40);
    // The driver's own timed wait on a thread moves time until the thread ends.
    EXPECT_EQ(WaitForSingleObject(ta, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(tb, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(tw, 1000), WAIT_OBJECT_0);
    for (HANDLE h : {ta, tb, tw, w.events[0], w.events[1]}) CloseHandle(h);
    qirplat::UseRealClock();
    return log.lines;
}

TEST(ManualClock, SleepersAndWaitsWakeInVirtualTimeInTheSameOrderEveryRun) {
    std::vector<std::string> first = RunScenario();
    // At 1030 both sleepers are due: b began that sleep at 1015, a at 1020, and b comes first. The
    // timeout at 1062 lies past 1000 + 12 + 40 = 1052, so it takes the driver's wait on tw to
    // reach it.
    std::vector<std::string> expected = {"a@1010", "event1@1012", "host@1012",    "b@1015",      "a@1020",
                                         "b@1030", "a@1030",      "timeout@1037", "timeout@1062"};
    EXPECT_EQ(first, expected);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(RunScenario(), first);
}

TEST(ManualClock, TimeStandsStillUntilAdvanced) {
    qirplat::UseManualClock(5000);
    EXPECT_EQ(timeGetTime(), 5000u);
    Sleep(30);  // the driver's own sleep moves the clock
    EXPECT_EQ(timeGetTime(), 5030u);
    std::vector<DWORD> seen;
    // The listener holds seen by reference and is removed before seen goes away. One advance of 16
    // gives one call with the final time.
    int id = qirplat::AddClockListener([&](DWORD now) { seen.push_back(now); });
    qirplat::AdvanceClock(16);
    qirplat::RemoveClockListener(id);
    EXPECT_EQ(seen, std::vector<DWORD>{5046});
    qirplat::UseRealClock();
}

TEST(Events, AutoResetAndManualReset) {
    HANDLE autoEv = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE manualEv = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), (DWORD)WAIT_TIMEOUT);
    SetEvent(manualEv);
    EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualEv, 0), WAIT_OBJECT_0);
    ResetEvent(manualEv);
    HANDLE both[2] = {autoEv, manualEv};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5), (DWORD)WAIT_TIMEOUT);
    SetEvent(manualEv);
    SetEvent(autoEv);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);  // the lowest index first
    // The previous wait reset autoEv alone, so manualEv at index 1 answers now.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    CloseHandle(autoEv);
    CloseHandle(manualEv);
}

TEST(MessageQueue, QuitMessageIsPostedToTheCallingThread) {
    MSG m;
    // Messages left on this thread by earlier work would come before the quit message.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    PostQuitMessage(0);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageBox, SinkGetsUtf8CaptionAndText) {
    std::string text, caption;
    UINT type = 0;
    qirplat::SetMessageBoxSink([&](HWND, const std::string& t, const std::string& c, UINT ty) {
        text = t;
        caption = c;
        type = ty;
        return IDOK;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "実行時エラー", "エラー", MB_OK | MB_ICONERROR), IDOK);
    qirplat::SetMessageBoxSink(nullptr);
    EXPECT_EQ(text, "\xE5\xAE\x9F\xE8\xA1\x8C\xE6\x99\x82\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC");  // UTF-8
    EXPECT_EQ(caption, "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC");
    EXPECT_EQ(type, MB_OK | MB_ICONERROR);
}

}  // namespace

namespace {

DWORD WINAPI LongSleeper(LPVOID) {
    Sleep(1000000);
    return 3;
}

TEST(ManualClock, LeavingManualTimeReleasesItsSleepers) {
    qirplat::UseManualClock(1000);
    HANDLE t = CreateThread(nullptr, 0, LongSleeper, nullptr, 0, nullptr);
    // The thread has to be asleep in manual time before the clock is swapped. The 5000 ms wait is
    // far shorter than its sleep, so it takes an early release to pass.
    qirplat::WaitForQuiescence();
    qirplat::UseRealClock();
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    CloseHandle(t);
}

}  // namespace
