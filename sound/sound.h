// A sound variable (script type 7): one WAVE or Ogg Vorbis file played
// through a DirectSound secondary buffer. Shorter than 10 seconds it is held
// whole; longer, it streams through a one-second buffer that its own thread
// refills half a second at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/dsound.h"
#include "platform/win32.h"
#include "script/var.h"

class CSoundFile;

class CSound : public CVar {
public:
    CSound();
    ~CSound() override;
    void Load(CMyFile* file, std::vector<CVar*>& table) override;
    void Save(CMyFile* file, std::vector<CVar*>& table) override;
    int GetType() override { return kTypeSound; }
    // Reads past a save record as Load reads it, opening nothing.
    static void SkipRecord(CMyFile* file);

    bool Open(const char* path);
    void Close();
    void Play();
    void Stop();
    void Pause();
    void SetLoop(bool loop);
    void SetPan(int pan);
    void SetVolume(int volume);
    void SetEffect(int index);

    // Fills bytes of the buffer from offset on from the reader. With wrap the
    // reader starts again at its first sample when its data runs out;
    // without, the rest is silence. True when the data ran out.
    bool FillBuffer(unsigned offset, unsigned bytes, bool wrap = true);
    void StreamLoop();
    static DWORD WINAPI StreamThreadProc(LPVOID sound);

    // 0 closing, 1 stopped, 2 paused, 3 playing looped.
    std::atomic<int> m_State;
    bool m_Loop;
    CSoundFile* m_Reader;
    IDirectSoundBuffer8* m_Buffer;
    // Auto-reset: [0] the play position reached 0, [1] it reached the half,
    // [2] the buffer stopped (also set to call the stream thread).
    HANDLE m_Events[3];
    HANDLE m_Thread;
    char m_Name[256];

private:
    bool IsStreamed() const { return m_Thread != nullptr; }
    // Has the stream thread act on the stop event now and waits until it has,
    // so that its rewind is done before the host's next call.
    void SyncStream();
    void CloseEvents();
    void FailOpen(const char* message);

    // How the last Play started: without looping a streamed sound stops at
    // the end of its data.
    std::atomic<bool> m_PlayOnce;
    // The stream thread's replies to SyncStream.
    std::atomic<uint32_t> m_Requested;
    std::atomic<uint32_t> m_Answered;
    HANDLE m_Answer;
};
