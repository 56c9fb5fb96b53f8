// Pack archives: at most one open archive whose directory shadows the disk
// for images and sounds.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "file/my_file.h"

extern std::string g_PackPath;
extern std::map<std::string, uint32_t> g_PackDir;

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
