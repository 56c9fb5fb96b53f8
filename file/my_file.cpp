#include "file/my_file.h"

#include <cstring>

#include "file/xor_tables.h"
#include "platform/win32.h"

namespace {

// Each table twice in a row, so that the 256 keys from any position on lie
// contiguous and a block is scrambled word by word.
struct DoubledTables {
    unsigned char keys[6][512];
    DoubledTables() {
        for (int t = 0; t < 6; ++t) {
            std::memcpy(keys[t], g_XorTables[t], 256);
            std::memcpy(keys[t] + 256, g_XorTables[t], 256);
        }
    }
};
const DoubledTables g_Doubled;

typedef unsigned char Block __attribute__((vector_size(16)));

// Every byte a stream reads or writes goes through this loop, whose speed
// depends on where its code lies (up to a sixth of a script's load): aligned,
// it does not move with unrelated code.
__attribute__((aligned(64))) void XorAt(unsigned char* buf, size_t n, const unsigned char* table, uint32_t pos) {
    const unsigned char* key = g_Doubled.keys[(table - g_XorTables[0]) / 256] + (pos & 0xFF);
    // 256 bytes further on the keys repeat, so every block uses the same run.
    while (n >= 256) {
        for (int i = 0; i < 256; i += sizeof(Block)) {
            Block a, k;
            std::memcpy(&a, buf + i, sizeof a);
            std::memcpy(&k, key + i, sizeof k);
            a ^= k;
            std::memcpy(buf + i, &a, sizeof a);
        }
        buf += 256;
        n -= 256;
    }
    for (size_t i = 0; i < n; ++i) buf[i] ^= key[i];
}

}  // namespace

CMyFile::CMyFile() : m_Fp(nullptr), m_Table(g_XorTables[0]), m_Pos(0) {}

CMyFile::~CMyFile() { CMyFile::Close(); }

bool CMyFile::Open(const char* path, const char* mode) {
    m_Fp = qir_fopen(path, mode);
    m_Pos = 0;
    return m_Fp != nullptr;
}

void CMyFile::Close() {
    if (m_Fp) {
        std::fclose(m_Fp);
        m_Fp = nullptr;
    }
}

bool CMyFile::IsEof() { return !m_Fp || std::feof(m_Fp); }

int32_t CMyFile::Tell() { return m_Fp ? m_Pos : 0; }

int CMyFile::Seek(int32_t offset, int origin) {
    if (!m_Fp) return -1;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    int r = std::fseek(m_Fp, offset, whence);
    long p = std::ftell(m_Fp);
    m_Pos = p < 0 ? 0 : (int32_t)p;
    return r;
}

int CMyFile::Flush() { return m_Fp ? std::fflush(m_Fp) : -1; }

int32_t CMyFile::GetLength() {
    int32_t pos = Tell();
    Seek(0, 2);
    int32_t len = Tell();
    Seek(pos, 0);
    return len;
}

int CMyFile::ReadStreamByte() {
    if (!m_Fp) return -1;
    int k = m_Table[m_Pos & 0xFF];
    int c = qir_getc(m_Fp);
    if (c == EOF) return -1 - k;
    ++m_Pos;
    return c ^ k;
}

int CMyFile::ReadByte() { return ReadStreamByte(); }

unsigned CMyFile::ReadStream(void* buffer, unsigned n) {
    if (!m_Fp || n == 0 || std::feof(m_Fp)) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // In pieces that stay in the cache between the copy and the unscramble.
    constexpr unsigned kPiece = 64u << 10;
    unsigned got = 0;
    while (got < n) {
        unsigned want = n - got < kPiece ? n - got : kPiece;
        unsigned piece = (unsigned)std::fread(out + got, 1, want, m_Fp);
        if (m_Table != g_XorTables[0]) XorAt(out + got, piece, m_Table, (uint32_t)m_Pos + got);
        got += piece;
        if (piece < want) break;
    }
    m_Pos += (int32_t)got;
    return got;
}

unsigned CMyFile::Read(void* buffer, unsigned n) { return ReadStream(buffer, n); }

unsigned CMyFile::ReadScrambled(void* buffer, unsigned n) {
    const unsigned char* table = m_Table;
    m_Table = g_XorTables[0];
    unsigned got = ReadStream(buffer, n);
    m_Table = table;
    return got;
}

const unsigned char* CMyFile::KeyRun(uint32_t pos) const {
    return g_Doubled.keys[(m_Table - g_XorTables[0]) / 256] + (pos & 0xFF);
}

void CMyFile::WriteByte(unsigned char c) {
    if (!m_Fp) return;
    std::fputc(c ^ m_Table[m_Pos & 0xFF], m_Fp);
    ++m_Pos;
}

unsigned CMyFile::Write(const void* buffer, unsigned n) {
    if (!m_Fp) return n;
    const auto* in = static_cast<const unsigned char*>(buffer);
    unsigned char chunk[4096];
    unsigned done = 0;
    while (done < n) {
        unsigned len = n - done < sizeof chunk ? n - done : (unsigned)sizeof chunk;
        std::memcpy(chunk, in + done, len);
        XorAt(chunk, len, m_Table, (uint32_t)m_Pos + done);
        std::fwrite(chunk, 1, len, m_Fp);
        done += len;
    }
    m_Pos += (int32_t)n;
    return n;
}

void CMyFile::WriteString(const char* s) { Write(s, (unsigned)std::strlen(s) + 1); }

void CMyFile::WriteU16(int v) {
    unsigned char b[2] = {(unsigned char)(v & 0xFF), (unsigned char)((v >> 8) & 0xFF)};
    Write(b, 2);
}

void CMyFile::WriteU32(uint32_t v) {
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    Write(b, 4);
}

unsigned CMyFile::ReadU16() {
    unsigned char b[2] = {0, 0};
    Read(b, 2);
    return b[0] | (b[1] << 8);
}

uint32_t CMyFile::ReadU32() {
    unsigned char b[4] = {0, 0, 0, 0};
    Read(b, 4);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

float CMyFile::ReadFloat() {
    uint32_t bits = ReadU32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void CMyFile::ReadString(char* buffer, unsigned capacity) {
    unsigned n = 0;
    while (true) {
        int c = ReadByte();
        if (c < 0) break;  // the end of the file
        if (c == 0) break;
        if (capacity > 0 && n + 1 < capacity) buffer[n++] = (char)c;
    }
    if (capacity > 0) buffer[n] = 0;
}

void CMyFile::SelectTable(int n) {
    if (n >= 0 && n < 6) m_Table = g_XorTables[n];
}

bool CMyFile::CheckMagic(const char* magic) {
    for (const char* p = magic; *p; ++p)
        if (ReadByte() != (unsigned char)*p) return false;
    return true;
}

int CMyFile::ComputeChecksum(CMyFile* file) {
    if (!file || file->IsEof()) return 0;
    // The bytes are read through, so that the stream ends where reading them
    // one by one ends; their values cannot change the result (ChecksumOfEnd).
    unsigned char block[4096];
    while (file->Read(block, sizeof block) == sizeof block) {
    }
    return ChecksumOfEnd(file->ReadByte());
}

int CMyFile::ChecksumOfEnd(int endValue) {
    // The round of each byte leaves bits 0 to 7 of the register clear, and the
    // end-of-file value ORed in last sets bits 8 to 31: that round starts from
    // the same register whatever came before.
    uint32_t r = (uint32_t)endValue;
    for (int i = 0; i < 8; ++i) {
        r <<= 1;
        if (r & 0x1000000u) r = (r ^ 0x102300u) & 0xFFFFFFu;
    }
    return (int)(r >> 8);
}

void CMyFile::WriteChecksum() {
    int32_t p = Tell();
    Seek(2, 1);
    int c = ComputeChecksum(this);
    Seek(p, 0);
    WriteU16(c & 0xFFFF);
}

bool CMyFile::VerifyChecksum() {
    unsigned char b[2] = {0, 0};
    unsigned got = Read(b, 2);
    unsigned stored = b[0] | (b[1] << 8);
    int32_t p = Tell();
    int c = ComputeChecksum(this);
    Seek(p, 0);
    return got == 2 && stored == (unsigned)c;
}
