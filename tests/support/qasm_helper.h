// Builds compiled scripts for tests from qasm source text.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace qirtest {

// Assembles source into the file name inside dir and returns its path.
// A fault in the source fails the test with qasm's message.
std::string AssembleScript(const TempDir& dir, const std::string& source, const std::string& name = "game.qsc");

}  // namespace qirtest
