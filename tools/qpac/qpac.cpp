// qpac: makes and lists pack archives.
//   qpac create OUT.pac NAME=FILE...   entries under the names given
//   qpac create OUT.pac DIR            every file below DIR, named by its
//                                      relative path with '\' separators
//   qpac list PACK                     name, size and offset of each entry
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "file/my_file.h"
#include "platform/host.h"

namespace fs = std::filesystem;

namespace {

// Create and List both select this table right after the four magic bytes, so the two sides agree
// on how everything after them is coded. A change here makes packs written earlier unreadable to
// List.
constexpr int kPackTable = 4;
// Counted in code page 932 bytes, not characters, and without the closing zero.
constexpr size_t kMaxName = 259;

// One file to be packed. The order of these in the vector is the order of both the directory and
// the data in the archive.
struct Entry {
    std::string name;  // code page 932, as the engine looks it up
    fs::path source;
};

constexpr const char* kUsage =
    "usage: qpac create OUT.pac NAME=FILE...\n"
    "       qpac create OUT.pac DIR\n"
    "       qpac list PACK\n";

// A bad command line is one line on standard error and status 2.
int BadCommandLine(const std::string& why) {
    std::cerr << "qpac: " << why << " (qpac --help tells the usage)\n";
    return 2;
}

int Help() {
    std::cout << kUsage
              << "\n"
                 "create writes a pack archive of the files given, each under its NAME, or of every file\n"
                 "below DIR, named by its path inside DIR with \\ between folders. The engine looks a name\n"
                 "up in a pack byte for byte: a script must write it with the same \\ and the same case.\n"
                 "list prints each entry's name, size and offset.\n";
    return 0;
}

// Replaces out with the whole file. An empty file succeeds and leaves out empty, which becomes an
// entry of size 0.
bool ReadAll(const fs::path& p, std::vector<unsigned char>& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Gathers the entries, checks every limit and reads all sources before it opens any output, so a
// bad input leaves an existing archive untouched. Returns 2 for a malformed NAME=FILE and 1 for
// other failures.
int Create(const std::string& outPath, const std::vector<std::string>& args) {
    std::vector<Entry> entries;
    // A lone argument is a folder only if it has no '='. A folder with '=' in its path is taken as
    // NAME=FILE.
    if (args.size() == 1 && args[0].find('=') == std::string::npos) {
        fs::path root = args[0];
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            std::cerr << "qpac: " << (fs::exists(root, ec) ? "not a folder: " : "no such folder: ") << args[0] << "\n";
            return 1;
        }
        // A folder that cannot be read is named, not left out: the pack would lack its files.
        fs::recursive_directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // Folders get no entry of their own, so an empty one leaves no trace in the pack.
            if (!it->is_regular_file()) continue;
            std::string rel = fs::relative(it->path(), root).generic_string();
            std::replace(rel.begin(), rel.end(), '/', '\\');
            entries.push_back({qirplat::Utf8ToCp932(rel), it->path()});
        }
        if (ec) {
            std::cerr << "qpac: cannot read the folder " << (it != end ? it->path().string() : args[0]) << ": "
                      << ec.message() << "\n";
            return 1;
        }
        // Directory iteration has no fixed order. Sorting by the converted name gives the same
        // layout for the same tree.
        std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    } else {
        for (auto& a : args) {
            // The first '=' splits, so "a=b=c" packs the file "b=c" under the name "a". An empty
            // name is refused. These entries stay in command line order.
            size_t eq = a.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::cerr << "qpac: expected NAME=FILE, got '" << a << "'\n";
                return 2;
            }
            entries.push_back({qirplat::Utf8ToCp932(a.substr(0, eq)), a.substr(eq + 1)});
        }
    }
    // The engine finds the first of two equal names: the second could never be read.
    std::vector<const Entry*> byName;
    // Sorting pointers brings equal names together without disturbing the archive order. They
    // point into entries, which must not grow from here on.
    for (auto& e : entries) byName.push_back(&e);
    std::stable_sort(byName.begin(), byName.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (size_t i = 1; i < byName.size(); ++i)
        if (byName[i]->name == byName[i - 1]->name)
            std::cerr << "qpac: warning: two entries named " << qirplat::Cp932ToUtf8(byName[i]->name)
                      << "; only the first can be read\n";
    // The count is stored in 16 bits.
    if (entries.size() > 65535) {
        std::cerr << "qpac: an archive holds at most 65535 entries\n";
        return 1;
    }
    std::vector<std::vector<unsigned char>> data(entries.size());
    // Four magic bytes and the two-byte count. Each entry then adds its name, a closing zero and
    // two four-byte numbers: with two names of 5 bytes, 6 + 14 + 14 = 34, so the first file's data
    // starts at offset 34.
    uint64_t dirSize = 6;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name.size() > kMaxName) {
            std::cerr << "qpac: entry name longer than 259 bytes: " << qirplat::Cp932ToUtf8(entries[i].name) << "\n";
            return 1;
        }
        if (!ReadAll(entries[i].source, data[i])) {
            std::cerr << "qpac: cannot read " << entries[i].source << "\n";
            return 1;
        }
        dirSize += entries[i].name.size() + 1 + 8;
    }
    // Summed in 64 bits, so the total cannot wrap before the test. Once it passes, the 32-bit
    // casts of sizes and offsets below lose nothing.
    uint64_t offset = dirSize;
    for (auto& d : data) offset += d.size();
    if (offset > 0xFFFFFFFFull) {
        std::cerr << "qpac: the archive would exceed 4 GiB\n";
        return 1;
    }

    // Written beside the target and moved over it once complete.
    std::string tmp = outPath + ".tmp";
    CMyFile f;
    if (!f.Open(qirplat::Utf8ToCp932(tmp).c_str(), "wb+")) {
        std::cerr << "qpac: cannot create " << outPath << "\n";
        return 1;
    }
    f.Write("QPAC", 4);
    f.SelectTable(kPackTable);
    f.WriteU16((int)entries.size());
    // Back from the total to the start of the data. Offsets count from the start of the archive:
    // after a first file of 10 bytes at 34, the second is at 44.
    offset = dirSize;
    for (size_t i = 0; i < entries.size(); ++i) {
        f.WriteString(entries[i].name.c_str());
        f.WriteU32((uint32_t)data[i].size());
        f.WriteU32((uint32_t)offset);
        offset += data[i].size();
    }
    // Must follow the directory's order with no gaps, or the offsets just written would point at
    // the wrong bytes.
    for (auto& d : data)
        if (!d.empty()) f.Write(d.data(), (unsigned)d.size());
    bool ok = f.Flush() == 0;
    // Closed before the rename, since Windows can refuse to move a file that is still open.
    f.Close();
    std::error_code ec;
    if (ok) fs::rename(tmp, outPath, ec);
    if (!ok || ec) {
        // This overwrites ec, so a failed removal goes unreported. The message below covers the
        // failed write or rename.
        fs::remove(tmp, ec);
        std::cerr << "qpac: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
}

// Reads only the directory, never the file data, and prints sizes and offsets as stored. Entries
// ahead of a broken one are already printed when it fails.
int List(const std::string& path) {
    CMyFile f;
    if (!f.Open(qirplat::Utf8ToCp932(path).c_str(), "rb")) {
        std::cerr << "qpac: cannot open " << path << "\n";
        return 1;
    }
    if (!f.CheckMagic("QPAC")) {
        std::cerr << "qpac: " << path << " is not a pack archive\n";
        return 1;
    }
    f.SelectTable(kPackTable);
    unsigned count = f.ReadU16();
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        int c;
        while ((c = f.ReadByte()) > 0 && name.size() <= kMaxName) name += (char)c;
        // The last value read tells why the loop stopped: above zero the name ran too long, zero
        // closed it properly, and below zero the file ended inside it.
        if (c > 0) {
            std::cerr << "qpac: entry " << i << " has a name longer than " << kMaxName << " bytes\n";
            return 1;
        }
        if (c != 0) {
            std::cerr << "qpac: directory cut short after " << i << " entries\n";
            return 1;
        }
        uint32_t size = f.ReadU32();
        uint32_t offset = f.ReadU32();
        // Tested after both numbers and before the print, so a record cut in either one is not
        // listed.
        if (f.IsEof()) {
            std::cerr << "qpac: directory cut short after " << i << " entries\n";
            return 1;
        }
        std::cout << qirplat::Cp932ToUtf8(name) << '\t' << size << '\t' << offset << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Must come first, as cmd refers to args[0].
    if (args.empty()) return BadCommandLine("no command given");
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h") return Help();
    if (cmd == "--version") {
        std::cout << "qpac " << QIR_VERSION << "\n";
        return 0;
    }
    if (cmd == "create") {
        // Three counts the command itself, the output and at least one input.
        if (args.size() < 3) return BadCommandLine("create needs OUT.pac and NAME=FILE... or DIR");
        return Create(args[1], {args.begin() + 2, args.end()});
    }
    if (cmd == "list") {
        if (args.size() != 2) return BadCommandLine("list needs one PACK");
        return List(args[1]);
    }
    // An empty argument is fine here: cmd[0] is then the terminating zero, and it is reported as
    // an unknown command.
    return BadCommandLine((cmd[0] == '-' ? "unknown option '" : "unknown command '") + cmd + "'");
}
