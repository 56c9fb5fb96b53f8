#include "script/script_stream.h"

#include <climits>
#include <cstring>

CScriptStream::CScriptStream(std::shared_ptr<const CScriptImage> image)
    : m_Image(std::move(image)),
      m_Bytes(m_Image ? m_Image->m_Bytes.get() : nullptr),
      m_Size(m_Image ? m_Image->m_Size : 0),
      m_Eof(false) {
    SelectTable(kScriptTable);
}

int CScriptStream::Seek(int32_t offset, int origin) {
    int64_t base = origin == 0 ? 0 : origin == 1 ? m_Pos : origin == 2 ? (int64_t)m_Size : -1;
    if (base < 0 || base + offset < 0 || base + offset > INT32_MAX) return -1;
    m_Pos = (int32_t)(base + offset);
    m_Eof = false;
    return 0;
}

unsigned CScriptStream::Read(void* buffer, unsigned n) {
    if (m_Eof || n == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t left = (uint32_t)m_Pos < m_Size ? m_Size - (uint32_t)m_Pos : 0;
    unsigned got = n < left ? n : left;
    if (got) std::memcpy(out, m_Bytes + m_Pos, got);
    m_Pos += (int32_t)got;
    if (got < n) m_Eof = true;
    return got;
}

unsigned CScriptStream::ReadU16Slow() {
    uint8_t b[2] = {0, 0};
    Read(b, 2);
    return b[0] | (b[1] << 8);
}

uint32_t CScriptStream::ReadU32Slow() {
    uint8_t b[4] = {0, 0, 0, 0};
    Read(b, 4);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

float CScriptStream::ReadFloat() {
    uint32_t bits = ReadU32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void CScriptStream::ReadString(char* buffer, unsigned capacity) {
    unsigned n = 0;
    int c;
    while ((c = ReadByte()) > 0)
        if (n + 1 < capacity) buffer[n++] = (char)c;
    if (capacity > 0) buffer[n] = 0;
}
