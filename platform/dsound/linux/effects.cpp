/*
 * Runs the standard DirectSound effects in place on interleaved float frames. CreateEffect maps an
 * effect GUID to an object with fixed default parameters, and the constructors turn milliseconds,
 * hertz and decibels into sample counts and coefficients for one rate. Process then works frame by
 * frame and keeps phase, filter and delay state in the object, so successive calls must carry
 * successive audio of the same buffer, and a new rate needs a new object. DelayLine and Biquad
 * hold history for a single channel; the classes have room for two channels, so the channel count
 * must be 1 or 2.
 */
#include "platform/dsound/linux/effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qirds {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Amplitude changes tenfold for 20 dB, so -18 dB gives about 0.126.
double DbToGain(double db) { return std::pow(10.0, db / 20.0); }
// A millibel is a hundredth of a decibel: -1000 mB is -10 dB, or about 0.316.
double MilliBelToGain(double mb) { return std::pow(10.0, mb / 2000.0); }

// A delay line read at fractional delays (in samples, at least 1).
class DelayLine {
public:
    // Rounds the size up to a power of two so that an index wraps with a mask. The two spare slots
    // leave room for the second sample that Read interpolates with. A maxDelay of 100 gives 128
    // slots and a mask of 127. Any history is replaced by silence.
    void Resize(size_t maxDelay) {
        size_t n = 1;
        while (n < maxDelay + 2) n <<= 1;
        m_Data.assign(n, 0.0f);
        m_Mask = n - 1;
        m_Write = 0;
    }
    void Push(float v) {
        m_Data[m_Write] = v;
        m_Write = (m_Write + 1) & m_Mask;
    }
    // The sample pushed `delay` pushes ago (1 = the last one).
    float Read(double delay) const {
        // The upper bound keeps whole + 1 within the ring, so the older neighbour is not taken
        // from the slot about to be overwritten.
        delay = std::clamp(delay, 1.0, (double)(m_Mask - 1));
        size_t whole = (size_t)delay;
        float frac = (float)(delay - (double)whole);
        // The subtraction may wrap below zero; since the size is a power of two, the mask still
        // yields the right slot.
        float a = m_Data[(m_Write - whole) & m_Mask];
        float b = m_Data[(m_Write - whole - 1) & m_Mask];
        return a + (b - a) * frac;
    }
    // No clamping here: the delay must lie between 1 and the ring size. A delay of 0 would return
    // the slot at m_Write, which holds the oldest sample, not the newest. Called before Push, a
    // delay of N gives the sample from N frames back; called after Push, a delay of 1 is the
    // current sample.
    float ReadWhole(size_t delay) const { return m_Data[(m_Write - delay) & m_Mask]; }

private:
    std::vector<float> m_Data{0.0f, 0.0f};
    size_t m_Mask = 1;
    size_t m_Write = 0;
};

// A second-order section in direct form I.
struct Biquad {
    // The initial coefficients pass the input through unchanged until Set is called.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float Run(float in) {
        double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        return (float)y;
    }
    // Divides by a0 so that Run needs no division; a0 must not be zero. The feedback terms keep
    // their sign because Run subtracts them. The history in x1 to y2 is left as it is.
    void Set(double nb0, double nb1, double nb2, double a0, double na1, double na2) {
        b0 = nb0 / a0;
        b1 = nb1 / a0;
        b2 = nb2 / a0;
        a1 = na1 / a0;
        a2 = na2 / a0;
    }
};

// Applies both upper limits: a third of the buffer's own rate, and 0.45 of the processing rate to
// stay below its Nyquist frequency. For 8000 Hz with a 22050 Hz buffer run at 44100 Hz, the limits
// are 7350 and 19845, so the result is 7350.
double ClampFrequency(double hz, double bufferRate, double rate) {
    return std::min({hz, bufferRate / 3.0, rate * 0.45});
}

// Phase counts in cycles, and taking off the floor also folds negative phases into 0 to 1. Output
// spans -1 to 1. The triangle starts at -1, crosses 0 at phase 0.25 and peaks at 0.5, whereas the
// sine starts at 0.
double Lfo(double phase, bool sine) {
    phase -= std::floor(phase);
    if (sine) return std::sin(2.0 * kPi * phase);
    return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
}

// Chorus and flanger: a delay swept by an LFO, with feedback.
class ModulatedDelay : public Effect {
public:
    ModulatedDelay(int channels, double rate, double wet, double depth, double feedback, double frequency, bool sine,
                   double delayMs, LONG phase)
        : m_Channels(channels),
          m_Wet((float)(wet / 100.0)),
          m_Depth(depth / 100.0),
          m_Feedback((float)(feedback / 100.0)),
          m_Step(frequency / rate),
          m_Sine(sine),
          m_Delay(delayMs * rate / 1000.0),
          m_PhaseOffset((phase - 2) * 0.25) {
        // The sweep only shortens the delay, so m_Delay is the longest one ever read.
        for (auto& l : m_Lines) l.Resize((size_t)m_Delay + 4);
    }
    void Process(float* x, int count) override {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < m_Channels; ++c) {
                // Only the second channel is shifted, which makes the two sides sweep apart when
                // the offset is not zero.
                double lfo = Lfo(m_Phase + (c ? m_PhaseOffset : 0.0), m_Sine);
                // An LFO of 1 gives the full delay and -1 gives delay * (1 - depth). A 16 ms
                // chorus at 44100 Hz with depth 0.1 sweeps between about 635 and 706 samples. At
                // full depth the low end reaches 0, so it is held at 1, the newest sample already
                // pushed.
                double d = std::max(1.0, m_Delay * (1.0 - m_Depth * 0.5 * (1.0 - lfo)));
                float& s = x[i * m_Channels + c];
                float wet = m_Lines[c].Read(d);
                // The read has to come first, because the pushed value contains the feedback of
                // what was read.
                m_Lines[c].Push(s + m_Feedback * wet);
                s = s * (1.0f - m_Wet) + wet * m_Wet;
            }
            // Advances once per frame, after the channels, so both use the same base phase. The
            // single subtraction is enough while the step stays below one cycle per frame.
            m_Phase += m_Step;
            if (m_Phase >= 1.0) m_Phase -= 1.0;
        }
    }

private:
    int m_Channels;
    float m_Wet;
    double m_Depth;
    float m_Feedback;
    double m_Step;
    bool m_Sine;
    double m_Delay;
    double m_PhaseOffset;
    double m_Phase = 0.0;
    DelayLine m_Lines[2];
};

// Delays each channel by its own time and feeds the result back, either to the same channel or,
// with m_Swap, to the other one. Swapping needs two channels, since a mono voice fills only
// wet[0].
class Echo : public Effect {
public:
    Echo(int channels, double rate, const DSFXEcho& p)
        : m_Channels(channels),
          m_Wet(p.fWetDryMix / 100.0f),
          m_Feedback(p.fFeedback / 100.0f),
          m_Swap(p.lPanDelay != 0 && channels == 2) {
        // Milliseconds to whole samples: 500 ms at 44100 Hz is 22050. The minimum of 1 matters
        // because ReadWhole(0) would fetch the oldest slot.
        m_Delays[0] = std::max<size_t>(1, (size_t)std::lround(p.fLeftDelay * rate / 1000.0));
        m_Delays[1] = std::max<size_t>(1, (size_t)std::lround(p.fRightDelay * rate / 1000.0));
        for (int c = 0; c < 2; ++c) m_Lines[c].Resize(m_Delays[c]);
    }
    void Process(float* x, int count) override {
        for (int i = 0; i < count; ++i) {
            float wet[2];
            // Both delayed samples are read before either line is pushed, since crossed feedback
            // needs the other channel's value in the first pass of the next loop.
            for (int c = 0; c < m_Channels; ++c) wet[c] = m_Lines[c].ReadWhole(m_Delays[c]);
            for (int c = 0; c < m_Channels; ++c) {
                float& s = x[i * m_Channels + c];
                m_Lines[c].Push(s + m_Feedback * wet[m_Swap ? 1 - c : c]);
                s = s * (1.0f - m_Wet) + wet[c] * m_Wet;
            }
        }
    }

private:
    int m_Channels;
    float m_Wet;
    float m_Feedback;
    bool m_Swap;
    size_t m_Delays[2];
    DelayLine m_Lines[2];
};

// Multiplies the sound by a slow wave between 0 and 1. At 20 Hz and a rate of 44100 one cycle
// lasts 2205 frames. The triangle rises from 0 to 1 over the first half and falls back over the
// second; the square passes the first half and mutes the second.
class Gargle : public Effect {
public:
    Gargle(int channels, double rate, const DSFXGargle& p)
        : m_Channels(channels), m_Step(p.dwRateHz / rate), m_Square(p.dwWaveShape == DSFXGARGLE_WAVE_SQUARE) {}
    void Process(float* x, int count) override {
        for (int i = 0; i < count; ++i) {
            float m =
                m_Square ? (m_Phase < 0.5 ? 1.0f : 0.0f) : (float)(m_Phase < 0.5 ? 2.0 * m_Phase : 2.0 - 2.0 * m_Phase);
            for (int c = 0; c < m_Channels; ++c) x[i * m_Channels + c] *= m;
            m_Phase += m_Step;
            if (m_Phase >= 1.0) m_Phase -= 1.0;
        }
    }

private:
    int m_Channels;
    double m_Step;
    bool m_Square;
    double m_Phase = 0.0;
};

// Follows the peak level with an envelope and lowers the gain once that envelope passes the
// threshold. The attack and release factors are one-pole coefficients: 10 ms at 44100 Hz is 441
// samples, giving exp(-1/441), about 0.9977.
class Compressor : public Effect {
public:
    Compressor(int channels, double rate, const DSFXCompressor& p)
        : m_Channels(channels),
          m_Attack(std::exp(-1.0 / (p.fAttack * rate / 1000.0))),
          m_Release(std::exp(-1.0 / (p.fRelease * rate / 1000.0))),
          m_Threshold(p.fThreshold),
          m_Ratio(p.fRatio),
          m_Gain(p.fGain),
          m_Predelay((size_t)std::lround(p.fPredelay * rate / 1000.0)) {
        for (auto& l : m_Lines) l.Resize(m_Predelay + 1);
    }
    void Process(float* x, int count) override {
        for (int i = 0; i < count; ++i) {
            float* f = x + i * m_Channels;
            double level = 0.0;
            // The louder channel drives one common gain, so the stereo balance does not shift
            // under compression.
            for (int c = 0; c < m_Channels; ++c) level = std::max(level, (double)std::fabs(f[c]));
            double k = level > m_Env ? m_Attack : m_Release;
            m_Env = k * m_Env + (1.0 - k) * level;
            // The small constant keeps the logarithm finite in silence, where the result is -180
            // dB.
            double db = 20.0 * std::log10(m_Env + 1e-9);
            // Above the threshold, the excess is divided by the ratio. With -20 dB and 3:1, an
            // envelope of -8 dB should come out at -20 + 12/3 = -16 dB, so the reduction is -8 dB.
            double reduction = db > m_Threshold ? (m_Threshold + (db - m_Threshold) / m_Ratio) - db : 0.0;
            float g = (float)DbToGain(reduction + m_Gain);
            for (int c = 0; c < m_Channels; ++c) {
                float in = f[c];
                // The gain comes from the undelayed input but acts on the delayed one, so it
                // begins to fall before a peak is output. A predelay of 0 bypasses the line, where
                // reading at 0 would return old data.
                float delayed = m_Predelay ? m_Lines[c].ReadWhole(m_Predelay) : in;
                if (m_Predelay) m_Lines[c].Push(in);
                f[c] = delayed * g;
            }
        }
    }

private:
    int m_Channels;
    double m_Attack, m_Release, m_Threshold, m_Ratio, m_Gain;
    size_t m_Predelay;
    double m_Env = 0.0;
    DelayLine m_Lines[2];
};

// Low-passes each channel, saturates it with tanh, then band-passes the result and applies the
// output gain.
class Distortion : public Effect {
public:
    Distortion(int channels, double rate, double bufferRate, const DSFXDistortion& p)
        : m_Channels(channels), m_Gain((float)DbToGain(p.fGain)) {
        double cutoff = ClampFrequency(p.fPreLowpassCutoff, bufferRate, rate);
        m_Lowpass = (float)std::exp(-2.0 * kPi * cutoff / rate);
        // Edge 0 to 100 maps to a drive of 1 to 50; the default 15 gives 8.35. Dividing by
        // tanh(drive) makes a full-scale input of 1 come out of the shaper as 1 at any edge.
        m_Drive = 1.0f + p.fEdge / 100.0f * 49.0f;
        m_Norm = 1.0f / std::tanh(m_Drive);
        double centre = ClampFrequency(p.fPostEQCenterFrequency, bufferRate, rate);
        double width = ClampFrequency(p.fPostEQBandwidth, bufferRate, rate);
        double w0 = 2.0 * kPi * centre / rate;
        // This is sin(w0) / (2Q) with Q = centre / width, so equal centre and width give Q = 1.
        // The band-pass built from it has unity gain at the centre.
        double alpha = std::sin(w0) * 0.5 * width / centre;
        for (auto& b : m_Band) b.Set(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha);
    }
    void Process(float* x, int count) override {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < m_Channels; ++c) {
                float& s = x[i * m_Channels + c];
                m_State[c] = (1.0f - m_Lowpass) * s + m_Lowpass * m_State[c];
                float shaped = std::tanh(m_Drive * m_State[c]) * m_Norm;
                s = m_Band[c].Run(shaped) * m_Gain;
            }
        }
    }

private:
    int m_Channels;
    float m_Gain;
    float m_Lowpass;
    float m_Drive;
    float m_Norm;
    float m_State[2] = {0.0f, 0.0f};
    Biquad m_Band[2];
};

// A peaking filter per channel. The value a is the square root of the linear gain, because
// boosting the numerator by a and cutting the denominator by a multiplies to a * a at the centre.
// With 0 dB, a is 1, both halves match and the signal passes unchanged.
class ParamEq : public Effect {
public:
    ParamEq(int channels, double rate, double bufferRate, const DSFXParamEq& p) : m_Channels(channels) {
        double centre = ClampFrequency(p.fCenter, bufferRate, rate);
        double a = std::pow(10.0, p.fGain / 40.0);
        double w0 = 2.0 * kPi * centre / rate;
        // The bandwidth is given in semitones, so 12 is one octave.
        double octaves = p.fBandwidth / 12.0;
        double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / std::sin(w0));
        double cw = std::cos(w0);
        for (auto& b : m_Filters)
            b.Set(1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a);
    }
    void Process(float* x, int count) override {
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < m_Channels; ++c) x[i * m_Channels + c] = m_Filters[c].Run(x[i * m_Channels + c]);
    }

private:
    int m_Channels;
    Biquad m_Filters[2];
};

// Direct path, early reflections and a late reverb of four damped delay lines.
class I3dl2Reverb : public Effect {
public:
    I3dl2Reverb(int channels, double rate, const DSFXI3DL2Reverb& p) : m_Channels(channels) {
        double room = MilliBelToGain(p.lRoom);
        m_ReflectionGain = (float)(room * MilliBelToGain(p.lReflections));
        m_ReverbGain = (float)(room * MilliBelToGain(p.lReverb));
        m_RoomHF = (float)MilliBelToGain(p.lRoomHF);
        m_HFCoef = (float)std::exp(-2.0 * kPi * std::min(p.flHFReference, (float)(rate * 0.45)) / rate);
        // The input is pushed before the taps are read, so a delay of 1 already means the current
        // sample and 0 is not allowed.
        m_ReflectionDelay = std::max<size_t>(1, (size_t)std::lround(p.flReflectionsDelay * rate));
        m_ReverbDelay = m_ReflectionDelay + (size_t)std::lround(p.flReverbDelay * rate);
        // The extra 30 ms covers the last reflection tap, 19.1 ms after the first, even when the
        // reverb delay adds nothing.
        m_Input.Resize(m_ReverbDelay + (size_t)(0.03 * rate) + 4);
        static const double kTapMs[4] = {0.0, 5.3, 11.7, 19.1};
        for (int t = 0; t < 4; ++t) m_Taps[t] = m_ReflectionDelay + (size_t)(kTapMs[t] * rate / 1000.0);
        // Line lengths shrink as the density falls (sparser modes).
        static const double kLineMs[4] = {29.7, 37.1, 41.1, 43.7};
        // Density 100 keeps the full lengths and density 0 halves them.
        double density = 0.5 + 0.5 * p.flDensity / 100.0;
        for (int l = 0; l < 4; ++l) {
            m_Lengths[l] = std::max<size_t>(8, (size_t)(kLineMs[l] * density * rate / 1000.0));
            m_Lines[l].Resize(m_Lengths[l]);
            double seconds = (double)m_Lengths[l] / rate;
            // Loss for one trip round the line, chosen so that the level falls by 60 dB over the
            // decay time. A 1309-sample line at 44100 Hz lasts 0.0297 s; with a decay of 1.49 s, g
            // is about 0.87.
            double g = std::pow(10.0, -3.0 * seconds / p.flDecayTime);
            double ghf = std::pow(10.0, -3.0 * seconds / (p.flDecayTime * p.flDecayHFRatio));
            double r = std::min(1.0, ghf / g);
            m_Feedback[l] = (float)g;
            // A one-pole low-pass with coefficient d has gain 1 at DC and (1 - d) / (1 + d) at
            // Nyquist; solving for r gives this expression. Capping r at 1 means a high-frequency
            // ratio above 1 yields no damping instead of a negative coefficient.
            m_Damp[l] = (float)((1.0 - r) / (1.0 + r));
        }
        m_Diffusion = (float)(0.6 * p.flDiffusion / 100.0);
        for (int a = 0; a < 2; ++a) m_Allpass[a].Resize(m_AllpassLength[a] = (size_t)((a ? 3.7 : 5.1) * rate / 1000.0));
    }
    void Process(float* x, int count) override {
        for (int i = 0; i < count; ++i) {
            float* f = x + i * m_Channels;
            float in = m_Channels == 2 ? 0.5f * (f[0] + f[1]) : f[0];
            // Room HF: a shelf that attenuates above the reference frequency.
            m_HFState = (1.0f - m_HFCoef) * in + m_HFCoef * m_HFState;
            in = m_HFState + m_RoomHF * (in - m_HFState);
            m_Input.Push(in);
            float early = 0.0f;
            // Alternating signs keep the four reflections from simply adding up on steady
            // low-frequency input.
            for (int t = 0; t < 4; ++t) early += m_Input.ReadWhole(m_Taps[t]) * (t & 1 ? -0.5f : 0.5f);
            early *= m_ReflectionGain;
            float late_in = m_Input.ReadWhole(m_ReverbDelay);
            for (int a = 0; a < 2; ++a) {
                // An allpass stage: it smears the late input in time without colouring its
                // long-term spectrum. Diffusion 100 gives a coefficient of 0.6, which keeps the
                // loop stable.
                float d = m_Allpass[a].ReadWhole(m_AllpassLength[a]);
                float v = late_in + m_Diffusion * d;
                m_Allpass[a].Push(v);
                late_in = d - m_Diffusion * v;
            }
            float out[4];
            // All four outputs are needed before any line is pushed, because the feedback of one
            // line depends on the sum of them all.
            for (int l = 0; l < 4; ++l) out[l] = m_Lines[l].ReadWhole(m_Lengths[l]);
            // Householder feedback matrix keeps the network lossless before damping.
            float sum = 0.5f * (out[0] + out[1] + out[2] + out[3]);
            for (int l = 0; l < 4; ++l) {
                // With outputs 1, 0, 0, 0 the sum is 0.5 and the mix becomes 0.5, -0.5, -0.5,
                // -0.5, whose energy is still 1. The decay gain is then applied per line.
                float fb = (out[l] - sum) * m_Feedback[l];
                m_DampState[l] = (1.0f - m_Damp[l]) * fb + m_Damp[l] * m_DampState[l];
                m_Lines[l].Push(late_in + m_DampState[l]);
            }
            // The sides draw on different lines, which makes the tail differ between left and
            // right. The reverb is added to the untouched direct signal.
            float left = early + m_ReverbGain * (out[0] + out[2]) * 0.5f;
            float right = early + m_ReverbGain * (out[1] - out[3]) * 0.5f;
            if (m_Channels == 2) {
                f[0] += left;
                f[1] += right;
            } else {
                f[0] += 0.5f * (left + right);
            }
        }
    }

private:
    int m_Channels;
    float m_ReflectionGain, m_ReverbGain, m_RoomHF, m_HFCoef;
    float m_HFState = 0.0f;
    size_t m_ReflectionDelay, m_ReverbDelay;
    size_t m_Taps[4];
    DelayLine m_Input;
    DelayLine m_Lines[4];
    size_t m_Lengths[4];
    float m_Feedback[4], m_Damp[4];
    float m_DampState[4] = {0, 0, 0, 0};
    float m_Diffusion;
    DelayLine m_Allpass[2];
    size_t m_AllpassLength[2];
};

}  // namespace

// Must list the same GUIDs as CreateEffect, which returns null for others.
bool IsKnownEffect(REFGUID g) {
    return g == GUID_DSFX_STANDARD_CHORUS || g == GUID_DSFX_STANDARD_COMPRESSOR || g == GUID_DSFX_STANDARD_DISTORTION ||
           g == GUID_DSFX_STANDARD_ECHO || g == GUID_DSFX_STANDARD_FLANGER || g == GUID_DSFX_STANDARD_GARGLE ||
           g == GUID_DSFX_STANDARD_I3DL2REVERB || g == GUID_DSFX_STANDARD_PARAMEQ;
}

// The aggregate initialisers follow the field order of the DirectSound structures, so the order of
// the numbers matters. MixVoice calls Process on the result directly, so a voice's effectClasses
// may hold only GUIDs handled here.
std::unique_ptr<Effect> CreateEffect(REFGUID g, int channels, double rate, double bufferRate) {
    if (g == GUID_DSFX_STANDARD_CHORUS) {
        DSFXChorus p{50.0f, 10.0f, 25.0f, 1.1f, DSFXCHORUS_WAVE_SIN, 16.0f, DSFXCHORUS_PHASE_90};
        return std::make_unique<ModulatedDelay>(channels, rate, p.fWetDryMix, p.fDepth, p.fFeedback, p.fFrequency,
                                                p.lWaveform == DSFXCHORUS_WAVE_SIN, p.fDelay, p.lPhase);
    }
    if (g == GUID_DSFX_STANDARD_FLANGER) {
        // At 100 percent depth the sweep runs from the full 2 ms down to the one-sample minimum,
        // and the negative feedback inverts the recirculated signal.
        DSFXFlanger p{50.0f, 100.0f, -50.0f, 0.25f, DSFXFLANGER_WAVE_SIN, 2.0f, DSFXFLANGER_PHASE_ZERO};
        return std::make_unique<ModulatedDelay>(channels, rate, p.fWetDryMix, p.fDepth, p.fFeedback, p.fFrequency,
                                                p.lWaveform == DSFXFLANGER_WAVE_SIN, p.fDelay, p.lPhase);
    }
    if (g == GUID_DSFX_STANDARD_COMPRESSOR)
        return std::make_unique<Compressor>(channels, rate, DSFXCompressor{0.0f, 10.0f, 200.0f, -20.0f, 3.0f, 4.0f});
    if (g == GUID_DSFX_STANDARD_DISTORTION)
        return std::make_unique<Distortion>(channels, rate, bufferRate,
                                            DSFXDistortion{-18.0f, 15.0f, 2400.0f, 2400.0f, 8000.0f});
    if (g == GUID_DSFX_STANDARD_ECHO)
        return std::make_unique<Echo>(channels, rate, DSFXEcho{50.0f, 50.0f, 500.0f, 500.0f, 0});
    if (g == GUID_DSFX_STANDARD_GARGLE)
        return std::make_unique<Gargle>(channels, rate, DSFXGargle{20, DSFXGARGLE_WAVE_TRIANGLE});
    if (g == GUID_DSFX_STANDARD_I3DL2REVERB)
        return std::make_unique<I3dl2Reverb>(
            channels, rate,
            DSFXI3DL2Reverb{-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f});
    if (g == GUID_DSFX_STANDARD_PARAMEQ)
        return std::make_unique<ParamEq>(channels, rate, bufferRate, DSFXParamEq{8000.0f, 12.0f, 0.0f});
    return nullptr;
}

}  // namespace qirds
