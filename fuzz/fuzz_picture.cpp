// Pictures: the first byte chooses a PNG file, an embedded picture record (as
// save and data files hold it) or a text image record; the rest is the file.
#include <cstdlib>
#include <string>
#include <vector>

#include "file/my_file.h"
#include "fuzz/harness.h"
#include "graphics/image.h"
#include "graphics/text_image.h"
#include "host/qir.h"
#include "script/data.h"

namespace {

// After a record the stream stands where the next field begins.
void Record(CImage& image, const std::string& path) {
    CMyFile file;
    if (!file.Open(path.c_str(), "rb")) return;
    std::vector<CVar*> table;
    try {
        image.Load(&file, table);
    } catch (CExecException&) {
    }
    file.ReadByte();
    file.Close();
    image.Restore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qirfuzz::Boot();
    if (!qirfuzz::StartGame()) std::abort();
    if (size == 0) return 0;
    std::string path = qirfuzz::Scratch("fuzz.png");
    qirfuzz::WriteBytes(path, data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            try {
                CImage image;
                image.LoadFile(path.c_str());
                image.Restore();
            } catch (CExecException&) {
            }
            break;
        case 1: {
            CImage image;
            Record(image, path);
            break;
        }
        default: {
            CTextImage text;
            Record(text, path);
            text.Flush();
            break;
        }
    }
    return 0;
}
