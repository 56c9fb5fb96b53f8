#pragma once

#include <string>
#include <vector>

#include "player/input_script.h"
#include "player/options.h"

namespace qirplay {

// The compiled demo beside the build, or installed beside the program.
std::string BundledDemoPath(const char* argv0);

// Runs the game headless or in a window; returns the exit status.
int Run(const Options& opt, std::vector<InputEvent> events);

}  // namespace qirplay
