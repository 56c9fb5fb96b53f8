/*
 * Turns the argument list into an Options value and holds the texts for usage and help. The parser
 * walks the arguments once from left to right: an option with a value takes the next argument as
 * well, and the first bad argument ends the parse with a message. Paths go through the absolute
 * function while parsing, before they are stored. ShotsByFrame then regroups the parsed shots by
 * frame.
 */
#include "player/options.h"

#include <charconv>
#include <filesystem>

namespace qirplay {

namespace {

// Accepts s when the whole text is a decimal number that fits T and is not below min. from_chars
// skips no spaces, takes no plus sign and reports overflow as an error, so "", "+5" and "16ms" all
// fail. out may already hold a number when the answer is false: "16ms" leaves 16 there.
template <typename T>
bool ParseNumber(const std::string& s, T& out, T min) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= min;
}

}  // namespace

ShotsByFrame::ShotsByFrame(const std::vector<Shot>& shots) {
    // The first shot of a frame creates its list and later ones are appended: 5:a.png and 5:b.png
    // both stay, in that order.
    for (const Shot& s : shots) m_Paths[s.frame].push_back(s.path);
}

// Looks up with find, so a frame without shots adds no entry and gets the shared empty list. The
// reference stays good as long as this object lives.
const std::vector<std::string>& ShotsByFrame::At(long frame) const {
    static const std::vector<std::string> kNone;
    auto due = m_Paths.find(frame);
    return due == m_Paths.end() ? kNone : due->second;
}

// Removes "." and ".." by the text alone, so the file need not exist yet: from /home/a, "../b.qsc"
// becomes /home/b.qsc.
std::string StdAbsolutePath(const std::string& p) { return std::filesystem::absolute(p).lexically_normal().string(); }

const char* Usage() {
    return "usage: qir-play [--headless] [--frames N] [--frame-ms MS] [--input FILE] [--shot FRAME:PATH]...\n"
           "                [--audio-out PATH] [SCRIPT]\n";
}

const char* Help() {
    return "Runs a compiled QIR script (SCRIPT.qsc; without one, the bundled demo).\n"
           "\n"
           "options:\n"
           "  --headless          no window and no sound device; the clock starts at 1000 ms and moves\n"
           "                      by the frame time after each frame, so a run is the same every time\n"
           "  --frames N          end after N frames (counted from 0)\n"
           "  --frame-ms MS       the frame time, 16 by default (in a window, the pace of the frames)\n"
           "  --input FILE        events to apply, one a line (below)\n"
           "  --shot FRAME:PATH   after frame FRAME is shown, write the screen to PATH as a PNG\n"
           "  --audio-out PATH    write everything played as a 44100 Hz 16-bit stereo WAV file\n"
           "  --help, --version\n"
           "Relative paths are taken from the folder the player was started in.\n"
           "\n"
           "keys in a window:\n"
           "  left click          press a button; and as Enter\n"
           "  Enter               show the message text at once; once it is shown, end its wait\n"
           "  left Ctrl (held)    as Enter, every frame: skips through the message text\n"
           "  Z, X                the message backlog: an older, a newer message\n"
           "  Alt+Enter           full screen and back\n"
           "\n"
           "input file: FRAME EVENT [ARGS], applied before that frame's update, at 1000 + FRAME x MS:\n"
           "  move X Y | down KEY | up KEY | click X Y (up a frame later) | focus on|off | fullscreen\n"
           "  KEY: lbutton rbutton enter space lctrl lshift z x; X Y in the 800 x 600 screen; # comments\n"
           "\n"
           "exit status: 0 the game quit, the last frame ran or the window was closed; 1 the game could\n"
           "not start; 2 a bad command line; 3 a run-time error; 4 a shot could not be written\n";
}

// Fills out as it goes, so after a false return out may be partly set. --help and --version do not
// end the parse: a bad argument after them still fails. A repeated option with a value keeps the
// last one, while --shot collects them.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error, AbsolutePath absolute) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the value so that the loop does not read it again as an argument. A leading
        // dash makes no difference here: "--input --headless" names a file "--headless".
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            out.headless = true;
        } else if (a == "--frames") {
            // Parsed into a local because frames is optional: --frames 0 sets a limit of 0, which
            // differs from no limit.
            long n = 0;
            if (!value(v)) return false;
            if (!ParseNumber(v, n, 0L)) {
                error = "--frames needs a count of 0 or more, not '" + v + "'";
                return false;
            }
            out.frames = n;
        } else if (a == "--frame-ms") {
            if (!value(v)) return false;
            if (!ParseNumber(v, out.frameMs, 1)) {
                error = "--frame-ms needs a number of milliseconds above 0, not '" + v + "'";
                return false;
            }
        } else if (a == "--input") {
            if (!value(v)) return false;
            out.input = absolute(v);
        } else if (a == "--shot") {
            if (!value(v)) return false;
            // Split at the first colon, so the path may hold more of them: "12:C:/a.png" gives
            // frame 12 and path "C:/a.png".
            size_t colon = v.find(':');
            Shot s{};
            // "12:" fails because nothing follows the colon (2 + 1 is the size, 3), and ":a.png"
            // because an empty text is no number.
            if (colon == std::string::npos || colon + 1 == v.size() || !ParseNumber(v.substr(0, colon), s.frame, 0)) {
                error = "--shot needs FRAME:PATH, not '" + v + "'";
                return false;
            }
            s.path = absolute(v.substr(colon + 1));
            out.shots.push_back(s);
        } else if (a == "--audio-out") {
            if (!value(v)) return false;
            out.audioOut = absolute(v);
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--version") {
            out.version = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            // A lone "-" does not end up here but is taken as the script.
            error = "unknown option '" + a + "'";
            return false;
        } else if (out.script.empty()) {
            out.script = absolute(a);
        } else {
            error = "more than one script given";
            return false;
        }
    }
    return true;
}

}  // namespace qirplay
