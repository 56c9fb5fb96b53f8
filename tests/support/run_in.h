// Runs a program the way a user does, from a shell in a test's folder, and
// keeps what it said.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace qirtest {

struct RunResult {
    int status;  // the exit status; -1 when the program did not exit
    std::string out, err;
};

// Runs command through the shell in dir, its standard output and error each
// taken whole.
RunResult RunIn(const TempDir& dir, const std::string& command);

}  // namespace qirtest
