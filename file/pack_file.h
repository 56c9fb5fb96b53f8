// Pack archives: at most one open archive whose directory shadows the disk
// for images and sounds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file/my_file.h"

// The open archive's directory: each name with the position of its record
// (size, offset), in the archive's order; of equal names the first is kept.
class CPackDirectory {
public:
    struct Entry {
        const char* name;
        uint32_t record;
    };

    // Reads count entries from the stream's position on; a name that runs
    // past 259 bytes or the file, or a record cut short, ends the directory
    // with the whole entries before it.
    void Read(CMyFile& file, unsigned count);
    void Clear();
    // The record's position of name; false when the directory lacks it.
    bool Find(const char* name, uint32_t& recordPos) const;

    bool empty() const { return m_Size == 0; }
    size_t size() const { return m_Size; }
    const Entry* begin() const { return m_Entries.get(); }
    const Entry* end() const { return m_Entries.get() + m_Size; }

private:
    std::unique_ptr<char[]> m_Bytes;  // the directory as read, names zero-terminated in place
    std::unique_ptr<Entry[]> m_Entries;
    size_t m_Size = 0;
    // Open addressing: each slot the entry's index + 1 (0: free) in its low
    // half and the name's hash in its high half.
    std::vector<uint64_t> m_Slots;
};

extern std::string g_PackPath;
extern CPackDirectory g_PackDir;

// One entry of the open archive: a window of the archive file read through a
// stream of its own.
class CPackFile : public CMyFile {
public:
    CPackFile();
    bool IsEof() override;
    int32_t Tell() override;
    int Seek(int32_t offset, int origin) override;
    int32_t GetLength() override;
    int ReadByte() override;
    unsigned Read(void* buffer, unsigned n) override;

    bool OpenEntry(const char* packPath, uint32_t recordPos);

    uint32_t m_Start;
    uint32_t m_Size;
    int32_t m_Remaining;
};

void OpenPack(const char* path);
const char* GetPackPath();
// The archive's entry when it lists the name, else the file on disk; null
// when neither opens. The caller closes and deletes it.
CMyFile* OpenFile(const char* name);
