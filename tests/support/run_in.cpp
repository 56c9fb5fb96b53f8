/*
 * Runs a shell command with its output redirected to two files in the test's folder, then reads
 * them back.
 */
#include "tests/support/run_in.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qirtest {

RunResult RunIn(const TempDir& dir, const std::string& command) {
    const std::string out = dir / ".run-stdout", err = dir / ".run-stderr";
    // With &&, the command doesn't run if cd fails.
    int raw =
        std::system(("cd '" + dir.Path().string() + "' && " + command + " >'" + out + "' 2>'" + err + "'").c_str());
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(out), read(err)};
}

}  // namespace qirtest
