// Every message box shown on the host's thread (the engine's among them) is
// also written to standard error as one line "[CAPTION] TEXT" in UTF-8, as
// qir-play writes them; the box itself stays the system's.
#pragma once

#include <string>

namespace qirwin {

class BoxLog {
public:
    BoxLog();  // watches the calling thread
    ~BoxLog();
    BoxLog(const BoxLog&) = delete;
    BoxLog& operator=(const BoxLog&) = delete;

    // How many boxes with this caption have been shown so far.
    int Count(const std::wstring& caption) const;
    // Closes each box as soon as it is shown, as if OK was pressed.
    void CloseBoxes(bool close);
};

// A line on standard error (UTF-8); false where the program has none.
bool WriteStderr(const std::string& line);
// A line on standard error, or a box where the program has none.
void Report(const std::string& line);
// The same on standard output: what the program was asked for.
void Tell(const std::string& line);

}  // namespace qirwin
