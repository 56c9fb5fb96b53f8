#include "file/pack_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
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
    return (int64_t)start + size <= archiveLength;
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

// Unscrambles the 64-byte groups of src into buf and flags their zero bytes,
// bit i of zeros[k] for byte 64 * k + i; key is the run of keys from buf's
// first byte on, which repeats every 256 bytes.
void UnscrambleAndFlagZeros(unsigned char* buf, const unsigned char* src, size_t groups, const unsigned char* key,
                            uint64_t* zeros) {
    for (size_t g = 0; g < groups; ++g) {
        unsigned char* p = buf + 64 * g;
        const unsigned char* q = src + 64 * g;
        const unsigned char* k = key + 64 * (g & 3);
        uint64_t flags = 0;
#if defined(__SSE2__)
        // The four lanes spelled out: their flags need no loop-carried shift.
        const __m128i zero = _mm_setzero_si128();
        auto* lane = reinterpret_cast<__m128i*>(p);
        const auto* from = reinterpret_cast<const __m128i*>(q);
        const auto* keys = reinterpret_cast<const __m128i*>(k);
        const __m128i v0 = _mm_xor_si128(_mm_loadu_si128(from), _mm_loadu_si128(keys));
        const __m128i v1 = _mm_xor_si128(_mm_loadu_si128(from + 1), _mm_loadu_si128(keys + 1));
        const __m128i v2 = _mm_xor_si128(_mm_loadu_si128(from + 2), _mm_loadu_si128(keys + 2));
        const __m128i v3 = _mm_xor_si128(_mm_loadu_si128(from + 3), _mm_loadu_si128(keys + 3));
        _mm_storeu_si128(lane, v0);
        _mm_storeu_si128(lane + 1, v1);
        _mm_storeu_si128(lane + 2, v2);
        _mm_storeu_si128(lane + 3, v3);
        const uint32_t low = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v0, zero)) |
                             (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v1, zero)) << 16;
        const uint32_t high = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v2, zero)) |
                              (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v3, zero)) << 16;
        flags = low | (uint64_t)high << 32;
#else
        for (int i = 0; i < 64; i += 8) {
            uint64_t w, kw;
            std::memcpy(&w, q + i, 8);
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

// The name at a, of length n, compared with the name at b as strcmp does;
// both may be read n + 16 bytes from their start. Past a's zero byte the
// first difference lies only when b ends there too: the same name.
inline __attribute__((always_inline)) int CompareNames(const char* a, const char* b, size_t n) {
#if defined(__SSE2__)
    for (size_t i = 0;; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const unsigned same = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(x, y));
        if (same != 0xFFFF) {
            const size_t at = i + (size_t)__builtin_ctz(~same);
            if (at > n) return 0;
            return (unsigned char)a[at] < (unsigned char)b[at] ? -1 : 1;
        }
        if (i + 16 > n) return 0;
    }
#else
    for (size_t i = 0;; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            const size_t at = i + (size_t)(__builtin_ctzll(x ^ y) >> 3);
            if (at > n) return 0;
            return (unsigned char)a[at] < (unsigned char)b[at] ? -1 : 1;
        }
        if (i + 8 > n) return 0;
    }
#endif
}

// The directory's bytes in one block, byte i at the archive's position
// origin + i, so that the block's groups of 64 bytes and its pieces of reads
// lie as the file's do. Each piece is read into a buffer that stays in the
// cache, and unscrambled from there into the block in the pass that flags its
// zero bytes (bit i of zeros[k] for byte 64 * k + i); the names' ends are
// found in the flags. Past the end a group to spare serves CompareNames, and
// one more the last group written.
struct DirectoryBlock {
    static constexpr size_t kGroup = 64;
    static constexpr uint32_t kFileBlock = 4096;
    static constexpr size_t kPiece = 64u << 10;

    std::unique_ptr<char[]> bytes;
    std::unique_ptr<uint64_t[]> zeros;
    std::unique_ptr<unsigned char[]> piece{new unsigned char[kPiece + 2 * kGroup]};
    uint32_t origin = 0;
    size_t capacity = 0, have = 0;  // have: the end of the bytes read, unscrambled and flagged
    bool more = true;

    DirectoryBlock(uint32_t start, unsigned count) : origin(start / kFileBlock * kFileBlock), have(start - origin) {
        // Big enough when the names average under 24 bytes, else grown.
        capacity = (have + (size_t)count * 32 + kGroup - 1) / kGroup * kGroup;
        bytes.reset(new char[capacity + 2 * kGroup]);
        zeros.reset(new uint64_t[capacity / kGroup + 1]);
    }

    // Reads on, growing the block when it is full and moving the n entries
    // made so far with it; false when nothing more is read.
    __attribute__((noinline)) bool Fill(CMyFile& file, CPackDirectory::Entry* entries, size_t n) {
        if (!more) return false;
        if (have == capacity) {
            std::unique_ptr<char[]> bigger(new char[capacity * 2 + 2 * kGroup]);
            std::memcpy(bigger.get(), bytes.get(), have);
            for (size_t i = 0; i < n; ++i) entries[i].name = bigger.get() + (entries[i].name - bytes.get());
            bytes = std::move(bigger);
            std::unique_ptr<uint64_t[]> moreZeros(new uint64_t[capacity * 2 / kGroup + 1]);
            std::memcpy(moreZeros.get(), zeros.get(), have / kGroup * sizeof(uint64_t));
            zeros = std::move(moreZeros);
            capacity *= 2;
        }
        // A piece at a time, parsed while it is still in the cache. Pieces
        // end on the file's blocks, so that each is one read of the system's;
        // every piece but a short last one ends on a group's boundary. The
        // first piece's group begins before the directory.
        const size_t end = std::min(capacity, (have + kPiece) / kFileBlock * kFileBlock);
        const unsigned want = (unsigned)(end - have);
        const size_t first = have / kGroup, lead = have - first * kGroup;
        std::memset(piece.get(), 0, lead);
        const unsigned got = file.ReadScrambled(piece.get() + lead, want);
        std::memset(piece.get() + lead + got, 0, kGroup);
        const size_t groups = (lead + got + kGroup - 1) / kGroup;
        auto* to = reinterpret_cast<unsigned char*>(bytes.get()) + first * kGroup;
        UnscrambleAndFlagZeros(to, piece.get(), groups, file.KeyRun(origin + (uint32_t)(first * kGroup)),
                               zeros.get() + first);
        std::memset(to + groups * kGroup, 0, kGroup);
        have += got;
        // The word past the last one flagged is read with it (NameLength).
        zeros[(have + kGroup - 1) / kGroup] = 0;
        more = got == want;
        return got > 0;
    }

    // The offset of the first zero byte at or after pos, or limit when none
    // lies before it (bytes flagged past have lie past limit). The flags are
    // read as a stream of bits from pos on, so that most names are found in
    // the one word loaded at pos.
    size_t NameLength(size_t pos, size_t limit) const {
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
    }
};
}  // namespace

void CPackDirectory::Clear() {
    m_Bytes.reset();
    m_Entries.reset();
    m_Size = 0;
    m_Slots.clear();
}

void CPackDirectory::Read(CMyFile& file, unsigned count) {
    Clear();
    if (count == 0) return;
    const uint32_t start = (uint32_t)file.Tell();
    const int32_t archiveLength = file.GetLength();
    DirectoryBlock block(start, count);
    m_Entries.reset(new Entry[count]);
    Entry* const entries = m_Entries.get();
    block.Fill(file, entries, 0);
    const uint32_t origin = block.origin;
    const char* base = block.bytes.get();
    // Most entries take the fast path: the name ends within the flags word
    // loaded at the start of it or of an entry before it, which lay far
    // enough inside what has been read for the longest name that word shows
    // and its record. Such a word serves the entries after it until it shows
    // no more zero bytes, so that most names are found without waiting on a
    // load. Any other entry, and reading on, is the slow path's.
    constexpr size_t kFastSlack = DirectoryBlock::kGroup + kRecordBytes;
    const unsigned char* flagBytes = reinterpret_cast<const unsigned char*>(block.zeros.get());
    size_t fastEnd = block.have > kFastSlack ? block.have - kFastSlack + 1 : 0;
    size_t pos = start - origin;
    uint64_t window = 0;  // the flags from pos on
    unsigned left = count;
    Entry* out = entries;
    const char* last = nullptr;
    // qpac writes its names sorted: then a lookup searches the entries
    // themselves. Any other order gets a hash table, which also drops the
    // repeated names, so that the order is no longer checked once it fails.
    bool sorted = true;
    auto take = [&](const char* name, size_t len, auto checkOrder) __attribute__((always_inline)) {
        const char* record = name + len + 1;
        --left;
        // An entry that does not lie inside the archive is left out.
        if (!InsideArchive(LittleU32(record + 4), LittleU32(record), archiveLength)) return;
        if constexpr (decltype(checkOrder)::value) {
            const int order = last ? CompareNames(name, last, len) : 1;
            // The same name twice in a row: the first one stays.
            if (order == 0) return;
            if (order < 0) sorted = false;
        }
        out->name = name;
        out->record = origin + (uint32_t)(record - base);
        ++out;
        last = name;
    };
    auto fast = [&](auto checkOrder) __attribute__((always_inline)) {
        while (left > 0) {
            if (window == 0) {
                // Not before the first entry kept, so that the fast path
                // always has one to compare with.
                if (pos >= fastEnd || !last) return;
                std::memcpy(&window, flagBytes + pos / 8, 8);
                window >>= pos % 8;
                if (window == 0) return;
            }
            const size_t len = (size_t)__builtin_ctzll(window);
            window = window >> len >> (1 + kRecordBytes);
            const char* name = base + pos;
            pos += len + 1 + kRecordBytes;
            if (!last) __builtin_unreachable();
            take(name, len, checkOrder);
            if (decltype(checkOrder)::value && !sorted) return;
        }
    };
    while (left > 0) {
        if (sorted)
            fast(std::true_type());
        else
            fast(std::false_type());
        if (left == 0) break;
        if (window != 0) continue;  // the order failed: the rest without checking it
        const size_t avail = block.have - pos;
        const size_t limit = avail < kNameCapacity ? avail : kNameCapacity;
        const size_t len = block.NameLength(pos, limit);
        if (len == limit || avail < len + 1 + kRecordBytes) {
            if ((len == limit && avail >= kNameCapacity) || !block.Fill(file, entries, (size_t)(out - entries))) break;
            base = block.bytes.get();
            flagBytes = reinterpret_cast<const unsigned char*>(block.zeros.get());
            fastEnd = block.have > kFastSlack ? block.have - kFastSlack + 1 : 0;
            if (out != entries) last = out[-1].name;  // the block may have moved
            continue;
        }
        const char* name = base + pos;
        pos += len + 1 + kRecordBytes;
        if (sorted)
            take(name, len, std::true_type());
        else
            take(name, len, std::false_type());
    }
    m_Bytes = std::move(block.bytes);
    m_Size = (size_t)(out - entries);
    if (sorted) return;
    size_t slots = 16;
    while (slots < m_Size * 2) slots *= 2;
    m_Slots.assign(slots, 0);
    size_t kept = 0;
    for (size_t i = 0; i < m_Size; ++i) {
        const Entry e = entries[i];
        // The record follows the name's zero byte.
        const size_t len = (size_t)(e.record - block.origin) - (size_t)(e.name - base) - 1;
        uint64_t h = HashName(e.name, len) & ~0xFFFFFFFFull;
        size_t at = (size_t)(h >> 32) & (slots - 1);
        for (; m_Slots[at] != 0; at = (at + 1) & (slots - 1))
            if ((m_Slots[at] & ~0xFFFFFFFFull) == h &&
                std::strcmp(entries[(uint32_t)m_Slots[at] - 1].name, e.name) == 0)
                break;
        if (m_Slots[at] != 0) continue;  // the first of equal names stays
        entries[kept++] = e;
        m_Slots[at] = h | kept;
    }
    m_Size = kept;
}

bool CPackDirectory::Find(const char* name, uint32_t& recordPos) const {
    if (m_Size == 0) return false;
    if (m_Slots.empty()) {
        // Sorted: the first of a run of equal names.
        const Entry* it = std::lower_bound(begin(), end(), name,
                                           [](const Entry& e, const char* n) { return std::strcmp(e.name, n) < 0; });
        if (it == end() || std::strcmp(it->name, name) != 0) return false;
        recordPos = it->record;
        return true;
    }
    const size_t mask = m_Slots.size() - 1;
    const uint64_t h = HashName(name, std::strlen(name)) & ~0xFFFFFFFFull;
    for (size_t i = (size_t)(h >> 32) & mask; m_Slots[i] != 0; i = (i + 1) & mask) {
        const Entry& e = m_Entries[(uint32_t)m_Slots[i] - 1];
        if ((m_Slots[i] & ~0xFFFFFFFFull) == h && std::strcmp(e.name, name) == 0) {
            recordPos = e.record;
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
