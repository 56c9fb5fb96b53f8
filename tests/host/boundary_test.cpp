// A run-time error raised in an export that the host called: contained at the
// library's edge where the system needs it (shown, then the host asked to
// end), passed to the host elsewhere. Both forms run here on the same bodies
// the exports run.
#include "host/boundary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/lifecycle.h"
#include "host/qir.h"
#include "host/save_file.h"
#include "script/section.h"
#include "tests/support/engine_test.h"
#include "tests/support/exec_error.h"
#include "tests/support/png_fixture.h"

namespace {

using qirtest::U8;

// Runs one list of failing bodies through both forms of AtExportBoundary. Every case has its own
// Start and qirUninit, because some of them delete the files the engine was started with.
class ExportBoundary : public qirtest::EngineTest {
protected:
    struct Case {
        const char* what;
        // Null when a case needs no preparation. The fixture comes in as an argument, so m_Script
        // is read when the step runs: the list is built before Start has set it.
        std::function<void(ExportBoundary&)> before;  // after qirInit
        std::function<void(ExportBoundary&)> body;    // what the export runs
        std::string error;                            // expected message, UTF-8
    };

    std::vector<Case> Cases() {
        // The folder is never created, so the file cannot be opened for writing. The lambda holds
        // a copy because this local is gone when the case runs.
        std::string missing = m_Dir / "no/such/folder.sav";
        return {
            {"save into a missing folder", nullptr, [missing](ExportBoundary&) { SaveGame(missing.c_str()); },
             U8(missing.c_str()) + U8("にセーブ失敗しました")},
            {"load while the script is gone",
             [](ExportBoundary& t) {
                 // The save has to be made while the script still exists; only the later load
                 // should fail.
                 SaveGame((t.m_Dir / "s.sav").c_str());
                 std::filesystem::remove(t.m_Script);
             },
             [](ExportBoundary& t) { LoadGame((t.m_Dir / "s.sav").c_str()); }, U8("はオープンできません")},
            {"call of a failing section", nullptr, [](ExportBoundary&) { CallSection("bad", nullptr); },
             U8("@swでジャンプできません 数値:-1")},
            {"change to a failing section", nullptr, [](ExportBoundary&) { ChangeSection("bad"); },
             U8("@swでジャンプできません 数値:-1")},
            {"restore with an image file gone",
             [](ExportBoundary& t) {
                 // The engine must let go of its device objects before Reset can succeed. The
                 // picture is removed after that, so the error comes from the restore reading it
                 // again.
                 qirReset();
                 ASSERT_TRUE(SUCCEEDED(t.m_Dev->Reset(&t.m_Params)));
                 std::filesystem::remove(t.m_Dir / "pic.png");
             },
             [](ExportBoundary&) { RestoreAfterReset(); }, "pic.png"},
        };
    }

    // Writes the picture and the script afresh each time, since an earlier case may have removed
    // either. A failed assertion here leaves only this function, not the calling test.
    void Start() {
        // The 64 bytes are 4 by 4 pixels of four bytes each.
        m_Dir.Write("pic.png",
                    qirtest::EncodePng(qirtest::PngFixture{4, 4, 6, 8, false, std::vector<uint8_t>(64, 200), {}, {}}));
        // Section bad has one label, so switching on -1 finds no target and raises the error whose
        // text ends in -1. Nothing calls it at start, so qirInit succeeds.
        m_Script = Script(
            "global image im\nsection _init\n  load im, \"pic.png\"\n  call main\nsection main\n  wait 0\n"
            "section bad\n  switch -1, a\na:\n");
        ASSERT_TRUE(qirInit(m_Wnd, m_Dev, m_Script.c_str()));
    }

    std::string m_Script;
};

TEST_F(ExportBoundary, ContainedTheErrorIsShownAndTheHostAskedToEnd) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        Start();
        if (c.before) c.before(*this);
        // Drops boxes from the start and the preparation, so the count below is that of the body
        // alone.
        m_Boxes.clear();
        std::string escaped = qirtest::ErrorOf([&] { AtExportBoundary<true>([&] { c.body(*this); }); });
        EXPECT_EQ(escaped, "");
        ASSERT_EQ(m_Boxes.size(), 1u);
        // A search from the end limited to position 0 matches only a prefix.
        EXPECT_EQ(m_Boxes[0].rfind(U8("[実行時エラー] "), 0), 0u) << m_Boxes[0];
        EXPECT_NE(m_Boxes[0].find(c.error), std::string::npos) << m_Boxes[0];
        EXPECT_TRUE(QuitPosted());
        qirUninit();
    }
}

TEST_F(ExportBoundary, PassedTheHostCatchesTheError) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        Start();
        if (c.before) c.before(*this);
        m_Boxes.clear();
        std::string escaped = qirtest::ErrorOf([&] { AtExportBoundary<false>([&] { c.body(*this); }); });
        // The escaped message is still in the engine's own encoding and is converted to match the
        // UTF-8 expectation; box texts are compared as they are.
        EXPECT_NE(qirtest::U8(escaped.c_str()).find(c.error), std::string::npos) << escaped;
        EXPECT_TRUE(m_Boxes.empty());
        EXPECT_FALSE(QuitPosted());
        qirUninit();
    }
}

// This system's exports let it pass: its hosts share the library's runtime.
TEST_F(ExportBoundary, ThisSystemsExportsFollowThePlatform) {
    // Goes through the real export instead of a chosen form, so kExceptionsCrossLibrary decides
    // which of the two outcomes is expected.
    Start();
    std::string escaped = qirtest::ErrorOf([] { qirCall("bad"); });
    if (kExceptionsCrossLibrary) {
        EXPECT_EQ(escaped, "@swでジャンプできません 数値:-1");
        EXPECT_TRUE(m_Boxes.empty());
    } else {
        EXPECT_EQ(escaped, "");
        EXPECT_EQ(m_Boxes.size(), 1u);
    }
    qirUninit();
}

}  // namespace
