// QPAC archives built by hand for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qirtest {

struct PackEntry {
    std::string name;
    uint32_t size;
    uint32_t offset;
};

// The directory as given, then data laid out from dataStart on at the offsets
// the entries name (so that entries may share bytes); scrambled as archives are.
std::vector<unsigned char> BuildPack(const std::vector<PackEntry>& entries, const std::vector<unsigned char>& data,
                                     uint32_t dataStart);

// An archive holding each file's bytes one after another.
std::vector<unsigned char> BuildPack(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& files);

}  // namespace qirtest
