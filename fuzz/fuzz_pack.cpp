// A pack archive opened, and every entry it lists read, seeked and handed to
// the picture and sound readers.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "file/pack_file.h"
#include "fuzz/harness.h"
#include "graphics/image.h"
#include "host/qir.h"
#include "script/data.h"
#include "sound/ogg_file.h"
#include "sound/wave_file.h"

namespace {

// The picture and sound readers get the name, not this stream, so each opens the entry for itself.
void Entry(const std::string& name) {
    if (std::unique_ptr<CMyFile> file{OpenFile(name.c_str())}) {
        unsigned char buffer[4096];
        int32_t length = file->GetLength();
        while (file->Read(buffer, sizeof buffer) > 0) {
        }
        file->Seek(0, 0);
        file->ReadByte();
        file->Seek(length / 2, 0);
        file->Read(buffer, 16);
        // Steps back into bytes just read: with a length of 100 the reads cover 50 to 65, then 62
        // to 69.
        file->Seek(-4, 1);
        file->Read(buffer, 8);
        file->Seek(0, 2);
        file->Tell();
        file->Read(buffer, 8);
        file->IsEof();
        file->Close();
    }
    try {
        CImage image;
        image.LoadFile(name.c_str());
    } catch (CExecException&) {
    }
    COggFile ogg;
    if (ogg.Open(name.c_str())) qirfuzz::Decode(ogg, 16);
    CWaveFile wave;
    if (wave.Open(name.c_str())) qirfuzz::Decode(wave, 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qirfuzz::Boot();
    if (!qirfuzz::StartGame()) std::abort();
    std::string path = qirfuzz::Scratch("fuzz.pac");
    // kPack has no check value, so the fuzzer's bytes follow the four magic bytes directly.
    qirfuzz::Seal(path, qirfuzz::kPack, data, size);
    OpenPack(path.c_str());
    std::vector<std::string> names;
    // The directory's names are pointers into its own buffer; the strings are copies that do not
    // depend on it while the entries are opened.
    for (const auto& [name, record] : g_PackDir) names.push_back(name);
    for (const std::string& name : names) Entry(name);
    OpenPack(nullptr);
    return 0;
}
