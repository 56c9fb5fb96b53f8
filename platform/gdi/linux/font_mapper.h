// Maps a LOGFONTA to an installed font file through fontconfig.
#pragma once

#include <string>

#include "platform/gdi.h"

namespace qirplat::gdi {

struct FontFile {
    std::string path;
    int index = 0;          // face index inside a collection
    bool japanese = false;  // the face covers the Japanese language
};

// Never fails while any scalable font is installed; false when none is.
bool MapFont(const LOGFONTA& lf, FontFile* out);

}  // namespace qirplat::gdi
