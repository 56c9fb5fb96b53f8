/*
 * Checks, on both sides of each range edge, which bytes open a two-byte character in code page
 * 932, the Windows form of Shift-JIS.
 */
#include "platform/cp932.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp932, LeadBytesAre81To9FAndE0ToFC) {
    const struct {
        unsigned char byte;
        bool lead;
    } cases[] = {
        {0x00, false}, {0x7F, false}, {0x80, false}, {0x81, true},  {0x9F, true},  {0xA0, false},
        {0xDF, false}, {0xE0, true},  {0xFC, true},  {0xFD, false}, {0xFF, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCp932LeadByte(c.byte), c.lead) << std::hex << (int)c.byte;
}

}  // namespace
