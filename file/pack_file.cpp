#include "file/pack_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::string g_PackPath;
CPackDirectory g_PackDir;

namespace {
constexpr int kPackTable = 4;
constexpr unsigned kNameCapacity = 260;
constexpr unsigned kRecordBytes = 8;

// An entry lies wholly inside the archive; then its end, and every position
// inside it, fits a 32-bit stream position.
bool InsideArchive(uint32_t start, uint32_t size, int32_t archiveLength) {
    return archiveLength >= 0 && (uint64_t)start + size <= (uint64_t)archiveLength;
}

uint32_t LittleU32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

// A word at a time: names are short and a lookup hashes one.
uint64_t HashName(const char* s, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15u ^ n;
    for (; n >= 8; s += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, s, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9u;
        h ^= h >> 31;
    }
    uint64_t w = 0;
    std::memcpy(&w, s, n);
    h = (h ^ w) * 0x94D049BB133111EBu;
    return h ^ (h >> 29);
}

// Unscrambles the 64-byte groups of buf in place and flags their zero bytes,
// bit i of zeros[k] for byte 64 * k + i; key is the run of keys from buf's
// first byte on, which repeats every 256 bytes.
void UnscrambleAndFlagZeros(unsigned char* buf, size_t groups, const unsigned char* key, uint64_t* zeros) {
    for (size_t g = 0; g < groups; ++g) {
        unsigned char* p = buf + 64 * g;
        const unsigned char* k = key + 64 * (g & 3);
        uint64_t flags = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (int i = 0; i < 64; i += 16) {
            __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
            flags |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) << i;
        }
#else
        for (int i = 0; i < 64; i += 8) {
            uint64_t w, kw;
            std::memcpy(&w, p + i, 8);
            std::memcpy(&kw, k + i, 8);
            w ^= kw;
            std::memcpy(p + i, &w, 8);
            // 0x80 in each zero byte exactly, then byte j's flag moved to bit 56 + j.
            const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
            uint64_t z = ~(((w & low7) + low7) | w | low7);
            flags |= (((z >> 7) * 0x0102040810204080ull) >> 56) << i;
        }
#endif
        zeros[g] = flags;
    }
}

// The names at a and b (of lengths na and nb) compared as strcmp does; both
// may be read 8 bytes past their zero byte.
int CompareNames(const char* a, size_t na, const char* b, size_t nb) {
    const size_t n = (na < nb ? na : nb) + 1;  // through the shorter one's zero byte
    for (size_t i = 0; i < n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x == y) continue;
        size_t at = i + (size_t)(__builtin_ctzll(x ^ y) >> 3);
        if (at >= n) return 0;
        return (int)(unsigned char)a[at] - (int)(unsigned char)b[at];
    }
    return 0;
}
}  // namespace

void CPackDirectory::Clear() {
    m_Bytes.reset();
    m_Entries.clear();
    m_Slots.clear();
}

void CPackDirectory::Read(CMyFile& file, unsigned count) {
    Clear();
    if (count == 0) return;
    // The directory into one block, big enough when its names average under
    // 24 bytes (else grown as it takes), and parsed in place. Each piece is
    // unscrambled in the same pass that flags its zero bytes, and the names'
    // ends are then found in the flags. The block is read and flagged in
    // whole groups of 64 bytes, with a group to spare past the end for
    // CompareNames.
    constexpr size_t kGroup = 64;
    const uint32_t start = (uint32_t)file.Tell();
    const int32_t archiveLength = file.GetLength();
    size_t capacity = ((size_t)count * 32 + kGroup - 1) / kGroup * kGroup, have = 0;
    std::unique_ptr<uint64_t[]> zeros(new uint64_t[capacity / kGroup + 1]);
    m_Bytes.reset(new char[capacity + kGroup]);
    m_Entries.reserve(count);
    bool more = true;
    auto fill = [&]() {
        if (!more) return false;
        if (have == capacity) {
            std::unique_ptr<char[]> bigger(new char[capacity * 2 + kGroup]);
            std::memcpy(bigger.get(), m_Bytes.get(), have);
            for (Entry& e : m_Entries) e.first = bigger.get() + (e.first - m_Bytes.get());
            m_Bytes = std::move(bigger);
            std::unique_ptr<uint64_t[]> moreZeros(new uint64_t[capacity * 2 / kGroup + 1]);
            std::memcpy(moreZeros.get(), zeros.get(), have / kGroup * sizeof(uint64_t));
            zeros = std::move(moreZeros);
            capacity *= 2;
        }
        // A piece at a time, parsed while it is still in the cache; every
        // piece but a short last one is whole groups.
        constexpr size_t kPiece = 64u << 10;
        const unsigned want = (unsigned)std::min(capacity - have, kPiece);
        auto* piece = reinterpret_cast<unsigned char*>(m_Bytes.get()) + have;
        const unsigned got = file.ReadScrambled(piece, want);
        std::memset(piece + got, 0, kGroup);
        UnscrambleAndFlagZeros(piece, (got + kGroup - 1) / kGroup, file.KeyRun(start + (uint32_t)have),
                               zeros.get() + have / kGroup);
        have += got;
        // The word past the last one flagged is read with it (nameLength).
        zeros[(have + kGroup - 1) / kGroup] = 0;
        more = got == want;
        return got > 0;
    };
    fill();
    // The offset of the first zero byte at or after pos, or limit when none
    // lies before it (bytes flagged past have lie past limit). The flags are
    // read as a stream of bits from pos on, so that most names are found in
    // the one word loaded at pos.
    auto nameLength = [&](size_t pos, size_t limit) {
        if (limit == 0) return limit;
        uint64_t flags;
        std::memcpy(&flags, reinterpret_cast<const char*>(zeros.get()) + pos / 8, 8);
        flags >>= pos % 8;
        size_t len;
        if (flags) {
            len = (size_t)__builtin_ctzll(flags);
        } else {
            size_t k = pos / kGroup;
            len = kGroup - pos % kGroup;
            while (len < limit && (flags = zeros[++k]) == 0) len += kGroup;
            if (len < limit) len += (size_t)__builtin_ctzll(flags);
        }
        return len < limit ? len : limit;
    };
    // qpac writes its names sorted: then a lookup searches the entries
    // themselves. Any other order gets a hash table.
    bool sorted = true;
    size_t pos = 0, lastLen = 0;
    const char* lastName = nullptr;
    for (unsigned entry = 0; entry < count;) {
        const char* name = m_Bytes.get() + pos;
        size_t avail = have - pos;
        size_t limit = avail < kNameCapacity ? avail : kNameCapacity;
        size_t len = nameLength(pos, limit);
        if (len == limit) {
            if (avail >= kNameCapacity || !fill()) break;
            lastName = m_Entries.empty() ? nullptr : m_Entries.back().first;  // the block may have moved
            continue;
        }
        if (avail < len + 1 + kRecordBytes) {
            if (!fill()) break;
            lastName = m_Entries.empty() ? nullptr : m_Entries.back().first;
            continue;
        }
        pos += len + 1 + kRecordBytes;
        ++entry;
        // An entry that does not lie inside the archive is left out.
        const char* record = name + len + 1;
        if (!InsideArchive(LittleU32(record + 4), LittleU32(record), archiveLength)) continue;
        // The order kept in a branch, not stored each time, so that no entry
        // waits on a store of the one before.
        if (lastName) {
            int order = CompareNames(name, len, lastName, lastLen);
            // The same name twice in a row: the first one stays.
            if (order == 0) continue;
            if (order < 0) sorted = false;
        }
        m_Entries.emplace_back(name, start + (uint32_t)(record - m_Bytes.get()));
        lastName = name;
        lastLen = len;
    }
    if (sorted) return;
    size_t slots = 16;
    while (slots < m_Entries.size() * 2) slots *= 2;
    m_Slots.assign(slots, 0);
    std::vector<Entry> unique;
    unique.reserve(m_Entries.size());
    for (const Entry& e : m_Entries) {
        const char* name = e.first;
        // The record follows the name's zero byte.
        const size_t len = (size_t)(e.second - start) - (size_t)(name - m_Bytes.get()) - 1;
        uint64_t h = HashName(name, len) & ~0xFFFFFFFFull;
        size_t i = (size_t)(h >> 32) & (slots - 1);
        for (; m_Slots[i] != 0; i = (i + 1) & (slots - 1))
            if ((m_Slots[i] & ~0xFFFFFFFFull) == h && std::strcmp(unique[(uint32_t)m_Slots[i] - 1].first, name) == 0)
                break;
        if (m_Slots[i] != 0) continue;  // the first of equal names stays
        unique.push_back(e);
        m_Slots[i] = h | unique.size();
    }
    m_Entries = std::move(unique);
}

bool CPackDirectory::Find(const char* name, uint32_t& recordPos) const {
    if (m_Entries.empty()) return false;
    if (m_Slots.empty()) {
        // Sorted: the first of a run of equal names.
        auto it = std::lower_bound(m_Entries.begin(), m_Entries.end(), name,
                                   [](const Entry& e, const char* n) { return std::strcmp(e.first, n) < 0; });
        if (it == m_Entries.end() || std::strcmp(it->first, name) != 0) return false;
        recordPos = it->second;
        return true;
    }
    const size_t mask = m_Slots.size() - 1;
    const uint64_t h = HashName(name, std::strlen(name)) & ~0xFFFFFFFFull;
    for (size_t i = (size_t)(h >> 32) & mask; m_Slots[i] != 0; i = (i + 1) & mask) {
        const Entry& e = m_Entries[(uint32_t)m_Slots[i] - 1];
        if ((m_Slots[i] & ~0xFFFFFFFFull) == h && std::strcmp(e.first, name) == 0) {
            recordPos = e.second;
            return true;
        }
    }
    return false;
}

CPackFile::CPackFile() : m_Start(0), m_Size(0), m_Remaining(0) {}

bool CPackFile::IsEof() { return m_Remaining <= 0; }

int32_t CPackFile::Tell() { return CMyFile::Tell() - (int32_t)m_Start; }

// A position before the entry or beyond what a stream position holds fails
// and moves nothing; past the entry's end is a position still.
int CPackFile::Seek(int32_t offset, int origin) {
    int64_t target;
    switch (origin) {
        case 0: target = (int64_t)m_Start + offset; break;
        case 1: target = (int64_t)CMyFile::Tell() + offset; break;
        case 2: target = (int64_t)m_Start + m_Size; break;
        default: return -1;
    }
    if (target < m_Start || target > INT32_MAX) return -1;
    m_Remaining = (int32_t)((int64_t)m_Start + m_Size - target);
    return CMyFile::Seek((int32_t)target, 0);
}

int32_t CPackFile::GetLength() { return (int32_t)m_Size; }

int CPackFile::ReadByte() {
    // The entry's end is the end of the file, as for Read.
    if (m_Remaining == 0) return -1 - m_Table[m_Pos & 0xFF];
    --m_Remaining;
    return ReadStreamByte();
}

unsigned CPackFile::Read(void* buffer, unsigned n) {
    if (m_Remaining == 0 || n == 0) return 0;
    // Never past the entry's end while inside it; a position already beyond
    // the window (a seek past it) reads on until the archive's end.
    unsigned want = m_Remaining > 0 && (unsigned)m_Remaining < n ? (unsigned)m_Remaining : n;
    unsigned got = ReadStream(buffer, want);
    m_Remaining -= (int32_t)got;
    return got;
}

bool CPackFile::OpenEntry(const char* packPath, uint32_t recordPos) {
    // One open for the record and the entry: the stream's own calls, as the
    // window is not set yet.
    if (!CMyFile::Open(packPath, "rb")) return false;
    SelectTable(kPackTable);
    CMyFile::Seek((int32_t)recordPos, 0);
    unsigned char record[kRecordBytes] = {};
    ReadStream(record, kRecordBytes);
    m_Size = LittleU32(reinterpret_cast<const char*>(record));
    m_Start = LittleU32(reinterpret_cast<const char*>(record) + 4);
    CMyFile::Seek(0, 2);
    const int32_t length = CMyFile::Tell();
    if (!InsideArchive(m_Start, m_Size, length)) {
        Close();
        return false;
    }
    Seek(0, 0);
    return true;
}

void OpenPack(const char* path) {
    g_PackDir.Clear();
    CMyFile f;
    if (!path || !f.Open(path, "rb")) {
        g_PackPath.clear();
        return;
    }
    if (!f.CheckMagic("QPAC")) {
        f.Close();
        g_PackPath.clear();
        return;
    }
    g_PackPath = path;
    f.SelectTable(kPackTable);
    unsigned count = f.ReadU16();
    if (f.IsEof()) return;
    g_PackDir.Read(f, count);
}

const char* GetPackPath() { return g_PackPath.c_str(); }

CMyFile* OpenFile(const char* name) {
    if (!name) return nullptr;
    uint32_t recordPos;
    if (g_PackDir.Find(name, recordPos)) {
        auto* entry = new CPackFile;
        if (!entry->OpenEntry(g_PackPath.c_str(), recordPos)) {
            delete entry;
            return nullptr;
        }
        return entry;
    }
    auto* file = new CMyFile;
    if (!file->Open(name, "rb")) {
        delete file;
        return nullptr;
    }
    return file;
}
