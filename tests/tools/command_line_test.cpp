// qir-play, qasm and qpac follow the command-line conventions: --help on
// standard output with status 0, --version, and a bad command line named on
// one line with status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "tests/support/pack_fixture.h"
#include "tests/support/run_in.h"
#include "tests/support/temp_dir.h"

namespace {

qirtest::RunResult RunTool(const qirtest::TempDir& dir, const std::string& program, const std::string& args) {
    // The quotes keep a program path with spaces in one piece; args stays bare so that it can hold
    // several words.
    return qirtest::RunIn(dir, "'" + program + "' " + args);
}

// Counts newline characters, so a message without its final newline gives 0, not 1.
size_t Lines(const std::string& s) { return (size_t)std::count(s.begin(), s.end(), '\n'); }

struct Tool {
    // Expected at the start of the help and version output, and turned into the test's name.
    const char* name;
    const char* path;
    const char* helpMentions;  // something the help must tell
};

class CommandLine : public testing::TestWithParam<Tool> {};

TEST_P(CommandLine, HelpVersionAndUnknownOptions) {
    qirtest::TempDir dir;
    const Tool& t = GetParam();
    qirtest::RunResult help = RunTool(dir, t.path, "--help");
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // help begins with the usage line.
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + t.name, 0), 0u) << help.out;
    EXPECT_NE(help.out.find(t.helpMentions), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    qirtest::RunResult version = RunTool(dir, t.path, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(t.name) + " " + QIR_VERSION + "\n");

    qirtest::RunResult bad = RunTool(dir, t.path, "--bogus");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(Lines(bad.err), 1u) << bad.err;
    EXPECT_NE(bad.err.find("unknown option '--bogus'"), std::string::npos) << bad.err;
}

INSTANTIATE_TEST_SUITE_P(Tools, CommandLine,
                         testing::Values(Tool{"qir-play", QIR_PLAY, "Alt+Enter"}, Tool{"qasm", QASM, "-o OUT.qsc"},
                                         Tool{"qpac", QPAC, "list PACK"}),
                         [](const testing::TestParamInfo<Tool>& info) {
                             std::string n = info.param.name;
                             // Test names may not hold a dash: qir-play becomes qirplay.
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

TEST(Qpac, CommandsFoldersAndNames) {
    qirtest::TempDir dir;
    qirtest::RunResult unknown = RunTool(dir, QPAC, "pack out.pac x");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "qpac: unknown command 'pack' (qpac --help tells the usage)\n");

    qirtest::RunResult missing = RunTool(dir, QPAC, "create out.pac nofolder");
    // Status 1 is for work that failed, against 2 for a command line that is wrong.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "qpac: no such folder: nofolder\n");
    // A file that is not there leaves the stream in a failed state, which shows that no output was
    // begun.
    EXPECT_FALSE(std::ifstream(dir / "out.pac"));

    dir.Write("a.txt", "a");
    dir.Write("b.txt", "b");
    // The compiler halves these backslashes and the shell halves them again, so four here reach
    // qpac as one.
    qirtest::RunResult twice = RunTool(dir, QPAC, "create out.pac img\\\\x.png=a.txt y=b.txt img\\\\x.png=b.txt");
    // A repeated name draws a warning, yet the pack is made.
    EXPECT_EQ(twice.status, 0);
    EXPECT_EQ(twice.err, "qpac: warning: two entries named img\\x.png; only the first can be read\n");
}

TEST(Qpac, ListNamesANameTooLong) {
    qirtest::TempDir dir;
    // One entry whose name has 300 bytes, over the 259 that the message gives as the limit.
    dir.Write("long.pac", qirtest::BuildPack({{std::string(300, 'n'), {1, 2, 3}}}));
    qirtest::RunResult r = RunTool(dir, QPAC, "list long.pac");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qpac: entry 0 has a name longer than 259 bytes\n");
}

TEST(Qasm, ErrorsNameTheFileLineAndColumn) {
    qirtest::TempDir dir;
    // On the third line two blanks and "set a = " fill columns 1 to 10, which puts q at column 11.
    dir.Write("bad.qasm", "global int a\nsection main\n  set a = q + 1\n");
    qirtest::RunResult r = RunTool(dir, QASM, "bad.qasm -o bad.qsc");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bad.qasm:3:11: unknown variable 'q'\n");
}

}  // namespace
