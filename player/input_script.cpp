/*
 * Turns a text script, one event to a line, into a list of input events ordered by frame.
 * ReadInputScript loads the whole file and passes its text to ParseInputScript, which stops at the
 * first bad line and reports its number. After a failure in parsing, the list may still hold
 * events from the lines before, so it is meaningful only when the result is true.
 */
#include "player/input_script.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace qirplay {

bool ParseInputScript(const std::string& text, std::vector<InputEvent>& out, std::string& error) {
    static const std::map<std::string, qirplat::Key> keys = {
        {"lbutton", qirplat::Key::LButton},
        {"rbutton", qirplat::Key::RButton},
        {"enter", qirplat::Key::Enter},
        {"space", qirplat::Key::Space},
        {"lctrl", qirplat::Key::LCtrl},
        {"lshift", qirplat::Key::LShift},
        {"z", qirplat::Key::Z},
        {"x", qirplat::Key::X},
    };
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    out.clear();
    while (std::getline(in, line)) {
        ++lineNo;
        // Without a '#' find returns npos, and substr then keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream ls(line);
        std::string frameText, verb;
        // Blank and comment-only lines are skipped but already counted, so error messages give the
        // line number an editor shows.
        if (!(ls >> frameText)) continue;
        auto fail = [&](const std::string& why) {
            error = "input line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        long frame;
        try {
            size_t used = 0;
            frame = std::stol(frameText, &used);
            // stol reads "12ab" as 12, so the count of used characters must cover the whole word.
            // Text with no number, or one too large, throws and ends in the same message.
            if (used != frameText.size() || frame < 0) return fail("bad frame '" + frameText + "'");
        } catch (...) {
            return fail("bad frame '" + frameText + "'");
        }
        if (!(ls >> verb)) return fail("missing event");
        InputEvent e{};
        e.frame = frame;
        if (verb == "move" || verb == "click") {
            if (!(ls >> e.x >> e.y)) return fail(verb + " needs X Y");
            e.kind = InputEvent::Kind::Move;
            out.push_back(e);
            // A click on frame 5 becomes a move and a press on frame 5 and a release on frame 6,
            // so the button is down for one frame.
            if (verb == "click") {
                InputEvent down = e, up = e;
                down.kind = InputEvent::Kind::Down;
                up.kind = InputEvent::Kind::Up;
                up.frame = frame + 1;
                out.push_back(down);
                out.push_back(up);
            }
        } else if (verb == "down" || verb == "up") {
            std::string k;
            if (!(ls >> k) || !keys.count(k))
                return fail(verb + " needs a key (lbutton rbutton enter space lctrl lshift z x)");
            e.kind = verb == "down" ? InputEvent::Kind::Down : InputEvent::Kind::Up;
            e.key = keys.at(k);
            out.push_back(e);
        } else if (verb == "focus") {
            std::string v;
            if (!(ls >> v) || (v != "on" && v != "off")) return fail("focus needs on or off");
            e.kind = InputEvent::Kind::Focus;
            e.on = v == "on";
            out.push_back(e);
        } else if (verb == "fullscreen") {
            e.kind = InputEvent::Kind::FullScreen;
            out.push_back(e);
        } else {
            return fail("unknown event '" + verb + "'");
        }
        std::string extra;
        if (ls >> extra) return fail("unexpected '" + extra + "'");
    }
    // Lines may come in any order, and a click's release can lie beyond the next line's frame. The
    // sort must be stable so that events of one frame keep their order, a click's move before its
    // press.
    std::stable_sort(out.begin(), out.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
    return true;
}

bool ReadInputScript(const std::string& path, std::vector<InputEvent>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the input file " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return ParseInputScript(text.str(), out, error);
}

}  // namespace qirplay
