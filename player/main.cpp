// qir-play: the host program. It owns the window, the device and the frame,
// and drives the engine through its exported functions.
#include <cstdio>
#include <string>
#include <vector>

#include "player/host_run.h"
#include "player/input_script.h"
#include "player/options.h"

int main(int argc, char** argv) {
    qirplay::Options opt;
    std::string error;
    if (!qirplay::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
        std::fprintf(stderr, "qir-play: %s (qir-play --help tells the options)\n", error.c_str());
        return qirplay::kExitBadCommandLine;
    }
    if (opt.help) {
        std::printf("%s\n%s", qirplay::Usage(), qirplay::Help());
        return 0;
    }
    if (opt.version) {
        std::printf("qir-play %s\n", QIR_VERSION);
        return 0;
    }
    std::vector<qirplay::InputEvent> events;
    if (!opt.input.empty() && !qirplay::ReadInputScript(opt.input, events, error)) {
        std::fprintf(stderr, "qir-play: %s\n", error.c_str());
        return qirplay::kExitBadCommandLine;
    }
    if (opt.script.empty()) opt.script = qirplay::BundledDemoPath(argv[0]);
    return qirplay::Run(opt, std::move(events));
}
