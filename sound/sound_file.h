// The readers behind a sound: one named WAVE or Ogg Vorbis file, its sample
// format and the length of its sample data, and the sample bytes in order.
#pragma once

#include <cstdint>

#include "platform/dsound.h"

class CMyFile;

class CSoundFile {
public:
    virtual ~CSoundFile();
    virtual bool Open(const char* path) = 0;
    virtual void Close() = 0;
    // Only origin 0 with offset 0 (back to the first sample) is relied on.
    virtual int Seek(long offset, int origin) = 0;
    virtual long Tell() = 0;
    // Fewer bytes at the end of the data; -1 after a decoding error.
    virtual int Read(void* buffer, unsigned bytes) = 0;

    CMyFile* m_File = nullptr;
    WAVEFORMATEX m_Format{};
    uint32_t m_DataBytes = 0;
};
