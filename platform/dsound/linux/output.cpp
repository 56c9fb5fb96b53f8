// The output stream that every DirectSound device mixes into: SDL audio, the
// null output (clocked by the real or the manual clock), or pulled by the
// host; and the WAV file of everything mixed.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/dsound/host_dsound.h"
#include "platform/dsound/linux/mixer.h"
#include "platform/host.h"

namespace qirds {

namespace {

using qirplat::AudioOutput;
using qirplat::kAudioOutRate;

// Shifting out the low byte first gives the little-endian layout of a WAV file on any host: 0x1234
// is stored as 34 12.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// Writes 16-bit stereo to a WAV file whose length is unknown until the end: Open reserves the 44
// header bytes, Write appends and counts, Close goes back and fills in the sizes. It has no lock
// of its own. Hub opens, writes and closes it under m_Produce; IsOpen is read under m_Control,
// which is also held whenever the file is opened or closed.
class WavWriter {
public:
    bool Open(const std::string& path) {
        m_File = std::fopen(path.c_str(), "wb");
        m_Bytes = 0;
        m_Failed = false;
        if (!m_File) return false;
        uint8_t header[44] = {};
        WriteHeader(header);
        m_Failed = std::fwrite(header, 1, sizeof header, m_File) != sizeof header;
        // After a failed header write the file is still open, so the caller has to Close it, as
        // OpenWav does.
        return !m_Failed;
    }
    bool IsOpen() const { return m_File != nullptr; }
    void Write(const int16_t* frames, size_t count) {
        if (!m_File) return;
        uint8_t buf[4096];
        size_t done = 0;
        while (done < count) {
            size_t n = std::min<size_t>(count - done, sizeof buf / 4);
            for (size_t i = 0; i < n * 2; ++i) Put16(buf + 2 * i, (uint16_t)frames[done * 2 + i]);
            // A short write is only remembered here; the mix goes on and Close reports it.
            if (std::fwrite(buf, 4, n, m_File) != n) m_Failed = true;
            done += n;
        }
        m_Bytes += (uint64_t)count * 4;
    }
    bool Close() {
        if (!m_File) return true;
        uint8_t header[44];
        WriteHeader(header);
        bool ok = !m_Failed && std::fseek(m_File, 0, SEEK_SET) == 0 &&
                  std::fwrite(header, 1, sizeof header, m_File) == sizeof header;
        // The fclose stands first in the test so that the file is closed even after an earlier
        // error, and its own failure counts too.
        ok = std::fclose(m_File) == 0 && ok;
        m_File = nullptr;
        return ok;
    }

private:
    void WriteHeader(uint8_t* h) const {
        // The cap leaves room for the 36 header bytes that the RIFF size counts besides the data,
        // so 36 + data fits 32 bits however long the recording runs.
        uint32_t data = (uint32_t)std::min<uint64_t>(m_Bytes, 0xFFFFFFFFu - 36);
        std::memcpy(h, "RIFF", 4);
        Put32(h + 4, 36 + data);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        Put32(h + 16, 16);
        Put16(h + 20, WAVE_FORMAT_PCM);
        Put16(h + 22, 2);
        Put32(h + 24, kAudioOutRate);
        Put32(h + 28, kAudioOutRate * 4);
        Put16(h + 32, 4);
        Put16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        Put32(h + 40, data);
    }

    FILE* m_File = nullptr;
    uint64_t m_Bytes = 0;
    bool m_Failed = false;
};

class Hub;

// An output: a row of Hub::kOutputs. The first row that serves the host's
// choice and starts is the one that runs.
struct Output {
    AudioOutput reported;  // what GetActiveAudioOutput says while it runs
    bool (*serves)(AudioOutput choice);
    bool (Hub::*start)();  // false when it cannot run here
    void (Hub::*stop)();
};

// Runs one output while a core is attached or a WAV file is open. The lock order is m_Control,
// then m_Produce, then m_Cores. Produce never takes m_Control, so a stop that holds it can wait
// for the mixing thread to finish. Methods ending in Locked expect the caller to hold m_Control.
class Hub {
public:
    void Attach(const std::shared_ptr<MixerCore>& core) {
        std::lock_guard<std::mutex> control(m_Control);
        {
            std::lock_guard<std::mutex> lk(m_Cores);
            m_CoreList.push_back(core);
        }
        StartLocked();
    }
    void Detach(const MixerCore* core) {
        std::lock_guard<std::mutex> control(m_Control);
        {
            // A mix already under way has its own copy of the list and may still render this core
            // once the erase is done.
            std::lock_guard<std::mutex> lk(m_Cores);
            m_CoreList.erase(std::remove_if(m_CoreList.begin(), m_CoreList.end(),
                                            [&](const std::shared_ptr<MixerCore>& c) { return c.get() == core; }),
                             m_CoreList.end());
        }
        StopIfIdleLocked();
    }
    void SetChoice(AudioOutput choice) {
        std::lock_guard<std::mutex> control(m_Control);
        m_Choice = choice;
        // With nothing running the choice waits for the next start. Otherwise the output restarts,
        // even for an unchanged choice.
        if (!m_Active) return;
        StopLocked();
        StartLocked();
    }
    AudioOutput Active() {
        std::lock_guard<std::mutex> control(m_Control);
        // None stands both for a host that pulls and for nothing running.
        return m_Active ? m_Active->reported : AudioOutput::None;
    }
    bool OpenWav(const std::string& path) {
        std::lock_guard<std::mutex> control(m_Control);
        bool ok;
        {
            std::lock_guard<std::mutex> lk(m_Produce);
            m_Wav.Close();
            ok = m_Wav.Open(path);
            if (!ok) m_Wav.Close();
        }
        // A recording needs frames even while no core is attached, so it starts an output by
        // itself. Under AudioOutput::None they still come only from the host's calls.
        if (ok) StartLocked();
        return ok;
    }
    bool CloseWav() {
        std::lock_guard<std::mutex> control(m_Control);
        bool ok;
        {
            std::lock_guard<std::mutex> lk(m_Produce);
            ok = m_Wav.Close();
        }
        // m_Produce must be released by now: stopping waits for a mixing thread that may itself be
        // waiting for that lock.
        StopIfIdleLocked();
        return ok;
    }

    // Mixes the next frames of the output stream (interleaved stereo).
    void Produce(int16_t* out, size_t frames, bool settle) {
        std::lock_guard<std::mutex> lk(m_Produce);
        std::vector<std::shared_ptr<MixerCore>> cores;
        {
            // The list is copied so that m_Cores is free while the cores render; the shared
            // pointers keep each core alive until the mix ends.
            std::lock_guard<std::mutex> c(m_Cores);
            cores = m_CoreList;
        }
        // Render adds to what is there, so each mix starts from silence.
        m_Acc.assign(frames * 2, 0.0f);
        for (auto& core : cores) core->Render(m_Acc.data(), frames, settle);
        for (size_t i = 0; i < frames * 2; ++i) {
            // Clipping comes before the conversion, where a loud sum would overflow: 1.5 becomes
            // 32767 and -1.5 becomes -32767, so -32768 never occurs.
            float v = std::clamp(m_Acc[i], -1.0f, 1.0f) * 32767.0f;
            out[i] = (int16_t)std::lrint(v);
        }
        m_Wav.Write(out, frames);
    }

private:
    bool Idle() {
        std::lock_guard<std::mutex> lk(m_Cores);
        return m_CoreList.empty() && !m_Wav.IsOpen();
    }

    static const Output kOutputs[4];

    void StartLocked() {
        if (m_Active) return;
        // A choice of Sdl under the manual clock takes the second row; under the real clock a
        // failed StartSdl goes on to the last row, which serves any choice. The row is picked only
        // at a start, so a later change of clock does not switch it.
        for (const Output& o : kOutputs) {
            if (o.serves(m_Choice) && (this->*o.start)()) {
                m_Active = &o;
                return;
            }
        }
    }
    void StopIfIdleLocked() {
        if (Idle()) StopLocked();
    }
    void StopLocked() {
        if (m_Active) (this->*m_Active->stop)();
        m_Active = nullptr;
    }

    // Pulled by the host: nothing runs.
    bool StartPull() { return true; }
    void StopPull() {}

    // The manual clock: exactly the frames of the virtual time that passed.
    bool StartManual() {
        // Origin and count are set before the listener is added, since its first call already uses
        // them.
        m_Origin = timeGetTime();
        m_Produced = 0;
        m_Listener = qirplat::AddClockListener([this](DWORD now) {
            // The target is counted from the origin and not step by step, so fractions of a frame
            // are not lost: at 44100 frames a second, say, steps of 1 ms reach 44, 88, 132 and,
            // after ten, exactly 441. The DWORD difference also holds when the millisecond count
            // wraps.
            uint64_t target = (uint64_t)(DWORD)(now - m_Origin) * kAudioOutRate / 1000;
            if ((int32_t)(now - m_Origin) < 0 || target < m_Produced) {
                // The clock was set back (a new manual run): count from here.
                m_Origin = now;
                m_Produced = 0;
                return;
            }
            std::vector<int16_t> block;
            while (m_Produced < target) {
                size_t n = (size_t)std::min<uint64_t>(target - m_Produced, 4096);
                block.resize(n * 2);
                Produce(block.data(), n, true);
                m_Produced += n;
            }
        });
        return true;
    }
    void StopManual() { qirplat::RemoveClockListener(m_Listener); }

    // The real clock, without a sound device.
    bool StartNullReal() {
        m_StopNull = false;
        m_NullThread = std::thread([this] {
            auto start = std::chrono::steady_clock::now();
            uint64_t produced = 0;
            std::vector<int16_t> block;
            while (!m_StopNull) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                uint64_t target = (uint64_t)ms * kAudioOutRate / 1000;
                if (target <= produced) continue;
                // At most one second is mixed at once. After a stall of three seconds one is mixed
                // and two are skipped, because produced then jumps to the target.
                size_t n = (size_t)std::min<uint64_t>(target - produced, kAudioOutRate);
                block.resize(n * 2);
                Produce(block.data(), n, false);
                produced = target;
            }
        });
        return true;
    }
    void StopNullReal() {
        // The thread tests the flag once a round, so the join lasts about one sleep and one mix.
        m_StopNull = true;
        m_NullThread.join();
    }

    static void SdlCallback(void* user, Uint8* stream, int len) {
        static_cast<Hub*>(user)->Produce(reinterpret_cast<int16_t*>(stream), (size_t)len / 4, false);
    }

    bool StartSdl() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = (int)kAudioOutRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &Hub::SdlCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // With no changes allowed, SDL converts for the device itself, and the callback can count
        // on 16-bit stereo, 4 bytes a frame.
        m_Sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_Sdl == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // SDL opens a device paused; without this the callback would never run.
        SDL_PauseAudioDevice(m_Sdl, 0);
        return true;
    }
    void StopSdl() {
        SDL_CloseAudioDevice(m_Sdl);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::mutex m_Control;  // starting and stopping outputs, the choice
    std::mutex m_Produce;  // one mix at a time; the WAV file
    std::mutex m_Cores;
    std::vector<std::shared_ptr<MixerCore>> m_CoreList;
    AudioOutput m_Choice = AudioOutput::Auto;
    // Points into kOutputs, or is null while nothing runs.
    const Output* m_Active = nullptr;
    WavWriter m_Wav;
    std::vector<float> m_Acc;

    SDL_AudioDeviceID m_Sdl = 0;
    std::thread m_NullThread;
    std::atomic<bool> m_StopNull{false};
    int m_Listener = 0;
    DWORD m_Origin = 0;
    // Frames mixed since m_Origin, for the manual clock alone.
    uint64_t m_Produced = 0;
};

// In the order they are tried. The manual clock gives the same samples on
// every run, so it wins over a sound device; SDL falls back to the null
// output.
const Output Hub::kOutputs[4] = {
    {AudioOutput::None, [](AudioOutput c) { return c == AudioOutput::None; }, &Hub::StartPull, &Hub::StopPull},
    {AudioOutput::Null, [](AudioOutput) { return qirplat::IsManualClock(); }, &Hub::StartManual, &Hub::StopManual},
    {AudioOutput::Sdl, [](AudioOutput c) { return c == AudioOutput::Auto || c == AudioOutput::Sdl; }, &Hub::StartSdl,
     &Hub::StopSdl},
    {AudioOutput::Null, [](AudioOutput) { return true; }, &Hub::StartNullReal, &Hub::StopNullReal},
};

// Never destroyed: an output thread may still run while the process exits.
Hub& TheHub() {
    static Hub* hub = new Hub;
    return *hub;
}

}  // namespace

void AttachCore(const std::shared_ptr<MixerCore>& core) { TheHub().Attach(core); }
void DetachCore(const MixerCore* core) { TheHub().Detach(core); }

}  // namespace qirds

namespace qirplat {

void SetAudioOutput(AudioOutput output) { qirds::TheHub().SetChoice(output); }
AudioOutput GetActiveAudioOutput() { return qirds::TheHub().Active(); }
bool SetAudioOutFile(const std::string& path) { return qirds::TheHub().OpenWav(path); }
bool CloseAudioOut() { return qirds::TheHub().CloseWav(); }
// All callers draw on one stream, so frames taken here while another output runs are missing from
// that output.
void MixAudio(int16_t* out, DWORD frames) { qirds::TheHub().Produce(out, frames, IsManualClock()); }

}  // namespace qirplat
