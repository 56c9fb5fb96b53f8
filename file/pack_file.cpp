#include "file/pack_file.h"

#include <cstring>

std::string g_PackPath;
std::map<std::string, uint32_t> g_PackDir;

namespace {
constexpr int kPackTable = 4;
constexpr unsigned kNameCapacity = 260;
}  // namespace

CPackFile::CPackFile() : m_Start(0), m_Size(0), m_Remaining(0) {}

bool CPackFile::IsEof() { return m_Remaining <= 0; }

int32_t CPackFile::Tell() { return CMyFile::Tell() - (int32_t)m_Start; }

int CPackFile::Seek(int32_t offset, int origin) {
    switch (origin) {
        case 0: m_Remaining = (int32_t)m_Size - offset; return CMyFile::Seek((int32_t)m_Start + offset, 0);
        case 1: m_Remaining -= offset; return CMyFile::Seek(offset, 1);
        case 2: m_Remaining = 0; return CMyFile::Seek((int32_t)(m_Start + m_Size), 0);
        default: return -1;
    }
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
    CMyFile rec;
    if (!rec.Open(packPath, "rb")) return false;
    rec.Seek((int32_t)recordPos, 0);
    rec.SelectTable(kPackTable);
    m_Size = rec.ReadU32();
    m_Start = rec.ReadU32();
    rec.Close();
    if (!CMyFile::Open(packPath, "rb")) return false;
    SelectTable(kPackTable);
    Seek(0, 0);
    return true;
}

void OpenPack(const char* path) {
    g_PackDir.clear();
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
    char name[kNameCapacity];
    for (unsigned i = 0; i < count; ++i) {
        // A name that runs past the buffer or the file, or a record cut short,
        // ends the directory: only whole entries before the fault are kept.
        unsigned len = 0;
        bool whole = false;
        while (len < kNameCapacity) {
            int c = f.ReadByte();
            if (c < 0) break;
            name[len++] = (char)c;
            if (c == 0) {
                whole = true;
                break;
            }
        }
        if (!whole) break;
        uint32_t recordPos = (uint32_t)f.Tell();
        unsigned char record[8];
        if (f.Read(record, 8) != 8) break;
        g_PackDir.emplace(std::string(name), recordPos);
    }
    f.Close();
}

const char* GetPackPath() { return g_PackPath.c_str(); }

CMyFile* OpenFile(const char* name) {
    if (!name) return nullptr;
    auto it = g_PackDir.find(name);
    if (it != g_PackDir.end()) {
        auto* entry = new CPackFile;
        if (!entry->OpenEntry(g_PackPath.c_str(), it->second)) {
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
