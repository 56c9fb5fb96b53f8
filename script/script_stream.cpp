/*
 * Serves reads from the script bytes in memory and tracks the end of the file: a read that runs
 * short sets m_Eof, and Read then gives 0 until a seek clears it.
 */
#include "script/script_stream.h"

#include <cstring>

CScriptStream::CScriptStream(std::shared_ptr<const CScriptImage> image)
    : m_Image(std::move(image)),
      m_Bytes(m_Image ? m_Image->m_Bytes.get() : nullptr),
      m_Size(m_Image ? m_Image->m_Size : 0),
      m_Eof(false) {
    SelectTable(kScriptTable);
}

unsigned CScriptStream::Read(void* buffer, unsigned n) {
    if (m_Eof || n == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // A seek may land past the end, where the plain subtraction would wrap.
    uint32_t left = (uint32_t)m_Pos < m_Size ? m_Size - (uint32_t)m_Pos : 0;
    unsigned got = n < left ? n : left;
    if (got) std::memcpy(out, m_Bytes + m_Pos, got);
    m_Pos += (int32_t)got;
    if (got < n) m_Eof = true;
    return got;
}

// Near the end, the stream's own reads take what is left.
unsigned CScriptStream::ReadU16Slow() { return CMyFile::ReadU16(); }

uint32_t CScriptStream::ReadU32Slow() { return CMyFile::ReadU32(); }

void CScriptStream::ReadString(char* buffer, unsigned capacity) {
    unsigned n = 0;
    int c;
    // The tail of an overlong string is still consumed, so the next read starts after its
    // terminator.
    while ((c = ReadByte()) > 0)
        if (n + 1 < capacity) buffer[n++] = (char)c;
    if (capacity > 0) buffer[n] = 0;
}
