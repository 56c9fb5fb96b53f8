// RIFF WAVE files: the sample bytes of the "data" chunk, passed on as stored.
#pragma once

#include "sound/sound_file.h"

class CWaveFile : public CSoundFile {
public:
    CWaveFile();
    ~CWaveFile() override;
    bool Open(const char* path) override;
    void Close() override;
    int Seek(long offset, int origin) override;
    long Tell() override;
    int Read(void* buffer, unsigned bytes) override;

    // Where the data chunk's contents begin in the stream.
    uint32_t m_DataStart;
};
