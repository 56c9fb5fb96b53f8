#include "sound/wave_file.h"

#include <cstring>

#include "file/my_file.h"
#include "file/pack_file.h"

namespace {

bool ReadId(CMyFile* f, char id[4]) { return f->Read(id, 4) == 4; }

// Moves forward by n bytes, as far as the stream reaches.
void Skip(CMyFile* f, uint32_t n) {
    if (n) f->Seek((int32_t)n, 1);
}

// A format whose block size and byte rate follow from its channels, sample
// size and rate: the sound's buffers are sized from the byte rate.
bool Consistent(const WAVEFORMATEX& f) {
    return f.nChannels > 0 && f.wBitsPerSample > 0 && f.nSamplesPerSec > 0 &&
           f.nBlockAlign == (uint32_t)f.nChannels * f.wBitsPerSample / 8 &&
           f.nAvgBytesPerSec == (uint64_t)f.nSamplesPerSec * f.nBlockAlign;
}

}  // namespace

CWaveFile::CWaveFile() : m_DataStart(0) { m_File = nullptr; }

CWaveFile::~CWaveFile() { Close(); }

bool CWaveFile::Open(const char* path) {
    m_File = OpenFile(path);
    if (!m_File) return false;
    char riff[4], wave[4];
    bool ok = ReadId(m_File, riff);
    Skip(m_File, 4);
    ok = ReadId(m_File, wave) && ok;
    if (!ok || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(wave, "WAVE", 4) != 0) {
        Close();
        return false;
    }
    Skip(m_File, 4);  // the format chunk's id
    uint32_t n = m_File->ReadU32();
    unsigned char fmt[18] = {};
    unsigned take = n < 18 ? n : 18;
    m_File->Read(fmt, take);
    std::memcpy(&m_Format, fmt, sizeof fmt);
    m_Format.cbSize = 0;
    if (!Consistent(m_Format)) {
        Close();
        return false;
    }
    Skip(m_File, n - take + (n & 1));

    // The samples are the chunk named "data"; others ("fact", "LIST", ...)
    // are passed over, with the pad byte that follows a chunk of odd size.
    for (;;) {
        char id[4];
        if (!ReadId(m_File, id)) break;
        uint32_t size = m_File->ReadU32();
        if (std::memcmp(id, "data", 4) == 0) {
            m_DataBytes = size;
            m_DataStart = (uint32_t)m_File->Tell();
            return true;
        }
        int32_t here = m_File->Tell();
        uint64_t next = (uint64_t)(uint32_t)here + size + (size & 1);
        if (next > (uint64_t)(uint32_t)m_File->GetLength()) break;
        m_File->Seek((int32_t)next, 0);
    }
    // No data chunk.
    Close();
    return false;
}

void CWaveFile::Close() {
    if (m_File) {
        m_File->Close();
        delete m_File;
        m_File = nullptr;
    }
}

int CWaveFile::Seek(long offset, int origin) {
    if (!m_File) return -1;
    switch (origin) {
        case 0: return m_File->Seek((int32_t)(m_DataStart + (uint32_t)offset), 0);
        case 2: return m_File->Seek((int32_t)(m_DataStart + m_DataBytes - (uint32_t)offset), 0);
        default: return m_File->Seek((int32_t)offset, 1);
    }
}

long CWaveFile::Tell() { return m_File ? (long)(m_File->Tell() - (int32_t)m_DataStart) : 0; }

int CWaveFile::Read(void* buffer, unsigned bytes) {
    if (bytes == 0 || !m_File) return 0;
    int64_t left = (int64_t)m_DataStart + m_DataBytes - (int64_t)(uint32_t)m_File->Tell();
    if (left <= 0) return 0;
    if ((uint64_t)left < bytes) bytes = (unsigned)left;
    return (int)m_File->Read(buffer, bytes);
}
