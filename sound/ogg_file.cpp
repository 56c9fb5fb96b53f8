#include "sound/ogg_file.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "file/my_file.h"
#include "file/pack_file.h"

namespace {

size_t OggReadCallback(void* buffer, size_t size, size_t count, void* source) {
    if (size == 0) return 0;
    auto* file = static_cast<CMyFile*>(source);
    return file->Read(buffer, (unsigned)(size * count)) / size;
}

// A pack entry's end is its own end. A position the stream cannot take fails.
int OggSeekCallback(void* source, ogg_int64_t offset, int origin) {
    if (offset < INT32_MIN || offset > INT32_MAX) return -1;
    return static_cast<CMyFile*>(source)->Seek((int32_t)offset, origin) == 0 ? 0 : -1;
}

// The reader closes its stream itself.
int OggCloseCallback(void*) { return 0; }

long OggTellCallback(void* source) { return static_cast<CMyFile*>(source)->Tell(); }

const ov_callbacks kCallbacks = {OggReadCallback, OggSeekCallback, OggCloseCallback, OggTellCallback};

}  // namespace

COggFile::COggFile() {
    m_File = nullptr;
    std::memset(&m_Vorbis, 0, sizeof m_Vorbis);
}

COggFile::~COggFile() { Close(); }

bool COggFile::Open(const char* path) {
    m_File = OpenFile(path);
    if (!m_File) return false;
    vorbis_info* vi =
        ov_open_callbacks(m_File, &m_Vorbis, nullptr, 0, kCallbacks) == 0 ? ov_info(&m_Vorbis, -1) : nullptr;
    if (!vi) {
        Close();
        return false;
    }
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = (WORD)vi->channels;
    m_Format.nSamplesPerSec = (DWORD)vi->rate;
    m_Format.nBlockAlign = (WORD)(2 * vi->channels);
    m_Format.nAvgBytesPerSec = (DWORD)m_Format.nBlockAlign * (DWORD)vi->rate;
    m_Format.wBitsPerSample = 16;
    m_Format.cbSize = 0;
    // A stream longer than a 32-bit count of bytes (hours) keeps the largest.
    double bytes = std::ceil(ov_time_total(&m_Vorbis, -1) * m_Format.nAvgBytesPerSec);
    m_DataBytes = bytes > 0 ? bytes < 4294967295.0 ? (uint32_t)bytes : 0xFFFFFFFFu : 0;
    return true;
}

void COggFile::Close() {
    ov_clear(&m_Vorbis);
    if (m_File) {
        m_File->Close();
        delete m_File;
        m_File = nullptr;
    }
}

// Back to the start the decoder is opened anew on the same stream: libvorbisfile
// seeking back after a read to the end can corrupt its own heap.
int COggFile::Seek(long offset, int origin) {
    if (origin != 0) return 0;
    if (!m_File) return -1;
    ov_clear(&m_Vorbis);
    if (m_File->Seek(0, 0) != 0 || ov_open_callbacks(m_File, &m_Vorbis, nullptr, 0, kCallbacks) != 0) {
        // The stream stays broken: reads fail.
        std::memset(&m_Vorbis, 0, sizeof m_Vorbis);
        return -1;
    }
    if (offset > 0 && ov_pcm_seek(&m_Vorbis, (ogg_int64_t)offset) != 0) return -1;
    return 0;
}

long COggFile::Tell() { return (long)(int32_t)ov_pcm_tell(&m_Vorbis); }

int COggFile::Read(void* buffer, unsigned bytes) {
    if (bytes == 0) return 0;
    unsigned got = 0;
    while (got < bytes) {
        int link = 0;
        long n = ov_read(&m_Vorbis, static_cast<char*>(buffer) + got, (int)(bytes - got), 0, 2, 1, &link);
        if (n == 0) break;
        if (n < 0) {
            // A broken stream stays broken: later reads and seeks fail.
            ov_clear(&m_Vorbis);
            return -1;
        }
        got += (unsigned)n;
    }
    return (int)got;
}
