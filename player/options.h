// qir-play's command line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qirplay {

// The players' exit statuses.
enum ExitStatus {
    kExitOk = 0,
    kExitInitFailed = 1,
    kExitBadCommandLine = 2,
    kExitRunTimeError = 3,
    kExitShotFailed = 4,
};

struct Shot {
    int frame;
    std::string path;
};

// The --shot paths looked up by frame, so that a frame costs one look-up
// however many shots there are.
class ShotsByFrame {
public:
    explicit ShotsByFrame(const std::vector<Shot>& shots);
    // The paths to write after frame, in the command line's order.
    const std::vector<std::string>& At(long frame) const;

private:
    std::map<long, std::vector<std::string>> m_Paths;
};

struct Options {
    bool headless = false;
    std::optional<long> frames;  // end after this many frames
    int frameMs = 16;
    std::string input;  // --input FILE
    std::vector<Shot> shots;
    std::string audioOut;
    std::string script;  // empty: the bundled demo
    bool help = false;
    bool version = false;
};

// Makes a path of the command line absolute against the current folder.
using AbsolutePath = std::string (*)(const std::string& path);
std::string StdAbsolutePath(const std::string& path);

// Parses argv; relative paths are made absolute by absolute. Returns false
// with a message for a bad command line.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error,
                  AbsolutePath absolute = StdAbsolutePath);

const char* Usage();
const char* Help();  // what follows the usage for --help

}  // namespace qirplay
