// The loaded script's bytes and the stream that reads them: the loader reads
// the header and the section table from it, every section its code.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

#include "file/my_file.h"
#include "script/expr_cache.h"

// The scramble table of script files.
constexpr int kScriptTable = 1;

// The compiled script's bytes, read once when it loads and unscrambled with
// the script's table, each by its absolute position.
struct CScriptImage {
    std::unique_ptr<uint8_t[]> m_Bytes;
    uint32_t m_Size = 0;
    mutable CExprCache m_Exprs;
};

// Reads a script image with the file stream's position and end-of-file rules
// (and the script's table, whose key an end-of-file read returns); a seek
// costs no system call. A null image reads as an empty file.
class CScriptStream : public CMyFile {
public:
    explicit CScriptStream(std::shared_ptr<const CScriptImage> image);

    bool IsEof() override { return m_Eof; }
    int32_t Tell() override { return m_Pos; }
    // Inline: every jump of the code is a seek.
    int Seek(int32_t offset, int origin) override {
        int64_t base = origin == 0 ? 0 : origin == 1 ? m_Pos : origin == 2 ? (int64_t)m_Size : -1;
        if (base < 0 || base + offset < 0 || base + offset > INT32_MAX) return -1;
        m_Pos = (int32_t)(base + offset);
        m_Eof = false;
        return 0;
    }
    int ReadByte() override {
        if ((uint32_t)m_Pos < m_Size) {
            return m_Bytes[m_Pos++];
        }
        m_Eof = true;
        return -1 - m_Table[m_Pos & 0xFF];
    }
    unsigned Read(void* buffer, unsigned n) override;
    // True when n more bytes lie before the end of the file.
    bool Holds(uint32_t n) const { return (uint32_t)m_Pos + n <= m_Size; }
    unsigned ReadU16() {
        if (Holds(2)) {
            const uint8_t* b = m_Bytes + m_Pos;
            m_Pos += 2;
            return b[0] | (unsigned)b[1] << 8;
        }
        return ReadU16Slow();
    }
    uint32_t ReadU32() {
        if (Holds(4)) {
            const uint8_t* b = m_Bytes + m_Pos;
            m_Pos += 4;
            return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
        }
        return ReadU32Slow();
    }
    float ReadFloat() { return std::bit_cast<float>(ReadU32()); }
    void ReadString(char* buffer, unsigned capacity);

protected:
    std::shared_ptr<const CScriptImage> m_Image;
    const uint8_t* m_Bytes;
    uint32_t m_Size;
    bool m_Eof;

private:
    unsigned ReadU16Slow();
    uint32_t ReadU32Slow();
};
