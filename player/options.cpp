#include "player/options.h"

#include <charconv>
#include <filesystem>

namespace qirplay {

namespace {

template <typename T>
bool ParseNumber(const std::string& s, T& out, T min) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= min;
}

std::string Absolute(const std::string& p) { return std::filesystem::absolute(p).lexically_normal().string(); }

}  // namespace

const char* Usage() {
    return "usage: qir-play [--headless] [--frames N] [--frame-ms MS] [--input FILE] [--shot FRAME:PATH]...\n"
           "                [--audio-out PATH] [SCRIPT]\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
            out.input = Absolute(v);
        } else if (a == "--shot") {
            if (!value(v)) return false;
            size_t colon = v.find(':');
            Shot s{};
            if (colon == std::string::npos || colon + 1 == v.size() || !ParseNumber(v.substr(0, colon), s.frame, 0)) {
                error = "--shot needs FRAME:PATH, not '" + v + "'";
                return false;
            }
            s.path = Absolute(v.substr(colon + 1));
            out.shots.push_back(s);
        } else if (a == "--audio-out") {
            if (!value(v)) return false;
            out.audioOut = Absolute(v);
        } else if (a == "--help" || a == "-h") {
            error = "";
            return false;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            error = "unknown option " + a;
            return false;
        } else if (out.script.empty()) {
            out.script = Absolute(a);
        } else {
            error = "more than one script given";
            return false;
        }
    }
    return true;
}

}  // namespace qirplay
