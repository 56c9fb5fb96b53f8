/*
 * Lays out a directory and file data in the clear, then XORs the result. The overload taking whole
 * files works out sizes and offsets and hands them to the one taking entries.
 */
#include "tests/support/pack_fixture.h"

#include "file/xor_tables.h"

namespace qirtest {

std::vector<unsigned char> BuildPack(const std::vector<PackEntry>& entries, const std::vector<unsigned char>& data,
                                     uint32_t dataStart) {
    std::vector<unsigned char> plain = {
        'Q', 'P', 'A', 'C', (unsigned char)entries.size(), (unsigned char)(entries.size() >> 8)};
    for (auto& e : entries) {
        plain.insert(plain.end(), e.name.begin(), e.name.end());
        plain.push_back(0);
        for (uint32_t v : {e.size, e.offset})
            for (int i = 0; i < 4; ++i) plain.push_back((unsigned char)(v >> (8 * i)));
    }
    // Only ever grows: a directory longer than dataStart pushes the data back, and the entries'
    // offsets are not adjusted.
    if (plain.size() < dataStart) plain.resize(dataStart, 0);
    plain.insert(plain.end(), data.begin(), data.end());
    // The key byte depends on the position in the archive, so this comes last; the four signature
    // bytes stay readable.
    for (size_t p = 4; p < plain.size(); ++p) plain[p] ^= g_XorTables[4][p % 256];
    return plain;
}

std::vector<unsigned char> BuildPack(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& files) {
    // Six bytes for signature and count, then per file the name, its null and two 4-byte numbers.
    // One file "a.txt" gives 6 + 5 + 9 = 20, its data offset.
    uint32_t dirBytes = 6;
    for (auto& [name, bytes] : files) dirBytes += (uint32_t)name.size() + 9;
    std::vector<PackEntry> entries;
    std::vector<unsigned char> data;
    for (auto& [name, bytes] : files) {
        entries.push_back({name, (uint32_t)bytes.size(), dirBytes + (uint32_t)data.size()});
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return BuildPack(entries, data, dirBytes);
}

}  // namespace qirtest
