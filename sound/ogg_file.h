// Ogg Vorbis files, decoded by libvorbisfile into 16-bit signed little-endian
// interleaved samples.
#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "sound/sound_file.h"

class COggFile : public CSoundFile {
public:
    COggFile();
    ~COggFile() override;
    bool Open(const char* path) override;
    void Close() override;
    // Offsets count sample frames; only origin 0 moves.
    int Seek(long offset, int origin) override;
    long Tell() override;
    int Read(void* buffer, unsigned bytes) override;

    OggVorbis_File m_Vorbis;
};
