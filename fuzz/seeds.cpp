// fuzz-seeds OUT: the seeds of every target, as the targets take them, from
// files the project's own tools make: the demo's script, pack, pictures and
// sounds; the fuzz game's script and the save and data files it writes; the
// records its images write; Ogg streams of the project's encoder; and the
// movies given on the command line.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file/my_file.h"
#include "fuzz/harness.h"
#include "host/qir.h"
#include "script/data.h"
#include "script/var.h"
#include "tools/ogg_encode/ogg_encode.h"
#include "tools/qasm/assembler.h"

namespace fs = std::filesystem;
using qirfuzz::Bytes;

namespace {

// Absolute, because Boot moves the working directory before anything is written.
fs::path g_Out;

// Ends the program when the file cannot be read, so no seed is made from missing input; an empty
// file gives an empty result.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fuzz-seeds: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each target has a folder of its own, as in OUT/script/demo. A seed of the same name is replaced.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(g_Out / target);
    qirfuzz::WriteBytes((g_Out / target / name).string(), bytes.data(), bytes.size());
}

// The targets seal their input themselves, so a seed must be the bare body; a file stored whole
// would carry its magic and check value twice.
void PutUnsealed(const std::string& target, const std::string& name, const fs::path& from,
                 const qirfuzz::Format& format) {
    Bytes body;
    if (!qirfuzz::Unseal(from.string(), format, body)) {
        std::fprintf(stderr, "fuzz-seeds: %s is not sealed as expected\n", from.c_str());
        std::exit(1);
    }
    Put(target, name, body);
}

// Small scripts that reach the commands the demo does not use.
const char* const kScripts[] = {
    R"(
global int n, m
global str s
global flo f
section _init
  set n = 3
loop:
  set n -= 1
  switch n, a, b, c
a:
  set s = "a" + "b"
  if n > 0, loop, done
b:
  set f = 2.5 * n
  goto loop
c:
  call sub(n * 2, &m)
  goto loop
done:
  datetime s
  return
section sub
  local int x
  local int y
  set y = x + 1
)",
    R"(
global int n
global layer l
global image i
global text t
global sound snd
section _init
  openpack "demo.pac"
  load i, "button.png"
  load snd, "click.wav"
  prop l, x = 10, y = 20, image = i, visible = 1, width = 30, height = 20, angle = 45
  create t, 100, 30
  prop t, size = 16, align = 2, speed = 0
  text t, "abc"
  play snd
  choice n, l
  effect 2, 100, [l], [i]
  grab i, 32, 32
  screenshot "shot.png"
  stop snd
)",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz-seeds OUT [MOVIE...]\n");
        return 2;
    }
    // This path and the movies' are resolved before Boot, while relative names still refer to the
    // caller's folder.
    g_Out = fs::absolute(argv[1]);
    std::vector<fs::path> movies;
    for (int i = 2; i < argc; ++i) movies.push_back(fs::absolute(argv[i]));
    const fs::path demo = QIR_FUZZ_DEMO_DIR;
    qirfuzz::Boot();

    // Scripts.
    PutUnsealed("script", "demo", demo / "demo.qsc", qirfuzz::kScript);
    PutUnsealed("script", "game", QIR_FUZZ_GAME, qirfuzz::kScript);
    int n = 0;
    for (const char* source : kScripts) {
        try {
            Bytes plain = qasm::Assemble(source);
            // Cuts off the 4 magic bytes and the 2 of the check value, which the script target's
            // Seal puts back. The names count from 1: small1, small2.
            Put("script", "small" + std::to_string(++n), Bytes(plain.begin() + 6, plain.end()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fuzz-seeds: %s\n", e.what());
            return 1;
        }
    }

    // The game's save and data files, and its images' records.
    if (!qirInit(static_cast<HWND>(qirfuzz::Window()), qirfuzz::Device(), qirfuzz::GamePath().c_str())) return 1;
    qirfuzz::Frames(20, 50, true);
    // Both files read below must exist once the frames after this call are done; a missing one
    // ends the program in PutUnsealed.
    qirCall("seeds");
    qirfuzz::Frames(20, 50, false);
    PutUnsealed("save", "game", qirfuzz::Scratch("seed.sav"), qirfuzz::kSave);
    PutUnsealed("data", "game", qirfuzz::Scratch("seed.dat"), qirfuzz::kData);
    // The selector is the first byte that the picture target takes modulo 3: 1 leads to its image
    // record and 2 to its text image record.
    const struct {
        int type;
        unsigned char selector;
        const char* name;
    } kRecords[] = {{kTypeImage, 1, "image"}, {kTypeTextImage, 2, "text"}};
    for (const auto& kind : kRecords) {
        int k = 0;
        for (CVar* v : g_Data.m_Globals) {
            if (v->GetType() != kind.type) continue;
            std::string path = qirfuzz::Scratch("record");
            {
                CMyFile file;
                // Written with no magic and no scramble table, since the picture target loads the
                // record straight from the file's start.
                file.Open(path.c_str(), "wb");
                // Empty for each variable, as the target also loads a record with an empty table.
                std::vector<CVar*> table;
                v->Save(&file, table);
                // Closed before ReadAll opens the same path, so the buffered end of the record is
                // in the file. The next variable overwrites it.
                file.Close();
            }
            Bytes bytes{kind.selector};
            Bytes body = ReadAll(path);
            bytes.insert(bytes.end(), body.begin(), body.end());
            Put("picture", std::string(kind.name) + std::to_string(++k), bytes);
        }
    }
    // Comes after the loop, which still needs the running game's variables.
    qirfuzz::Shut();

    // Packs, pictures and sounds.
    PutUnsealed("pack", "demo", demo / "demo.pac", qirfuzz::kPack);
    PutUnsealed("pack", "small", QIR_FUZZ_SMALL_PACK, qirfuzz::kPack);
    for (const char* png : {"button.png", "msgwin.png", "bg_day.png"}) {
        // The braces make one byte of value 0, not an empty vector; it selects the target's PNG
        // case.
        Bytes bytes{0};
        Bytes file = ReadAll(demo / "assets" / png);
        bytes.insert(bytes.end(), file.begin(), file.end());
        Put("picture", png, bytes);
    }
    // The extension is only a label: the sound target writes the same bytes under both of its
    // names and tries both readers.
    Put("sound", "click.wav", ReadAll(demo / "assets" / "click.wav"));
    Put("sound", "bgm.ogg", ReadAll(demo / "assets" / "bgm.ogg"));
    for (int channels : {1, 2}) {
        std::vector<int16_t> samples;
        const int rate = 22050;
        // A quarter of a second, 5512 steps, with the channels' samples interleaved: 11024 values
        // for stereo. The factor c + 1 gives the second channel twice the pitch, about 351 Hz
        // against 175, so the two differ.
        for (int i = 0; i < rate / 4; ++i)
            for (int c = 0; c < channels; ++c) samples.push_back((int16_t)(8000 * std::sin(i * 0.05 * (c + 1))));
        Put("sound", "tone" + std::to_string(channels) + ".ogg", qirtools::EncodeOgg(samples, rate, channels));
    }
    // Stored under the bare file name, so of two movies with equal names from different folders
    // the later one stays.
    for (const fs::path& movie : movies) Put("movie", movie.filename().string(), ReadAll(movie));
    return 0;
}
