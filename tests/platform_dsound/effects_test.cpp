/*
 * Feeds synthetic signals straight into the effect processors, without a DirectSound device or a
 * clock, and measures what comes out. CreateEffect turns a class GUID into a processor, whose
 * Process call overwrites the samples it is given. One test runs the whole table of effects for
 * change and stability; others check gargle, compressor and reverb defaults by numbers read from
 * the output.
 */
#include "platform/dsound/linux/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct EffectCase {
    const char* name;
    const GUID* guid;
    bool changes;  // the parametric EQ's default gain is 0 dB: it leaves the signal as it is
};

const EffectCase kEffects[] = {
    {"chorus", &GUID_DSFX_STANDARD_CHORUS, true},
    {"compressor", &GUID_DSFX_STANDARD_COMPRESSOR, true},
    {"distortion", &GUID_DSFX_STANDARD_DISTORTION, true},
    {"echo", &GUID_DSFX_STANDARD_ECHO, true},
    {"flanger", &GUID_DSFX_STANDARD_FLANGER, true},
    {"gargle", &GUID_DSFX_STANDARD_GARGLE, true},
    {"I3DL2 reverb", &GUID_DSFX_STANDARD_I3DL2REVERB, true},
    {"parametric EQ", &GUID_DSFX_STANDARD_PARAMEQ, false},
};

// Two seconds of a loud stereo tone and a full-scale click, then two seconds
// of silence (the tails): every effect changes it as its kind does, and stays
// finite and bounded, at both a mono and a stereo buffer's channel count.
TEST(Effects, EachChangesTheSignalAndStaysFinite) {
    const double rate = 44100;
    for (int channels = 1; channels <= 2; ++channels) {
        const size_t frames = 4 * 44100;
        std::vector<float> in(frames * channels, 0.0f);
        for (size_t i = 0; i < frames / 2; ++i)
            for (int c = 0; c < channels; ++c)
                in[i * channels + c] = 0.9f * (float)std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate);
        // Frame 44100, one second in, where the sine is at about zero. In a stereo signal only the
        // left sample is replaced.
        in[44100 * channels] = 1.0f;
        for (const auto& e : kEffects) {
            auto fx = qirds::CreateEffect(*e.guid, channels, rate, 22050);
            ASSERT_TRUE(fx) << e.name;
            // Process works in place, so the input is kept apart for the comparison below.
            std::vector<float> out = in;
            // Blocks of 1000 frames make the effect carry its state from call to call; of 176400
            // frames the last block has 400. The offset counts samples, the length frames.
            for (size_t at = 0; at < frames; at += 1000)
                fx->Process(out.data() + at * channels, (int)std::min<size_t>(1000, frames - at));
            double diff = 0.0, energy = 0.0;
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out[i])) << e.name << " sample " << i;
                ASSERT_LT(std::fabs(out[i]), 4.0f) << e.name << " sample " << i;
                diff += (out[i] - in[i]) * (out[i] - in[i]);
                energy += in[i] * in[i];
            }
            // RMS of the change relative to the RMS of the input: 0 means untouched, 0.05 a change
            // of 5 percent.
            double relative = std::sqrt(diff / energy);
            if (e.changes)
                EXPECT_GT(relative, 0.05) << e.name << ", " << channels << " channels";
            else
                EXPECT_LT(relative, 1e-3) << e.name << ", " << channels << " channels";
        }
    }
}

// Mono at 44100 Hz, the whole signal in one Process call; x is the caller's copy, so it can be
// overwritten and returned.
std::vector<float> ThroughEffect(const GUID& guid, std::vector<float> x) {
    auto fx = qirds::CreateEffect(guid, 1, 44100, 44100);
    fx->Process(x.data(), (int)x.size());
    return x;
}

// DirectSound's defaults, as they show in the output.
TEST(Effects, GargleIsATwentyHertzTriangle) {
    // A constant input of 1.0 makes the output the gain curve itself. At 20 Hz a period is 2205
    // samples, so a quarter is about 551 and the peak is at 1102.
    auto out = ThroughEffect(GUID_DSFX_STANDARD_GARGLE, std::vector<float>(4410, 1.0f));
    EXPECT_NEAR(out[0], 0.0f, 1e-3);
    EXPECT_NEAR(out[551], 0.5f, 1e-2);  // 12.5 ms
    EXPECT_NEAR(out[1102], 1.0f, 1e-2);
    EXPECT_NEAR(out[2205], 0.0f, 1e-2);  // 50 ms: the next period
}

TEST(Effects, CompressorTakesAThreeToOneCutAboveMinus20dB) {
    std::vector<float> tone(88200);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float)std::sin(2.0 * 3.14159265358979 * 440.0 * i / 44100);
    auto out = ThroughEffect(GUID_DSFX_STANDARD_COMPRESSOR, tone);
    float peak = 0.0f;
    // The first second is left out so that the gain has settled before the peak is taken.
    for (size_t i = 44100; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
    // -6 dB in: 14 dB above the threshold become 4.7 dB.
    double expectedDb = -20.0 + (20.0 * std::log10(0.5) + 20.0) / 3.0;
    // 0.5 is -6.02 dB, so the expected peak is -20 + 13.98 / 3, about -15.3 dB.
    EXPECT_NEAR(20.0 * std::log10(peak), expectedDb, 1.0);
}

TEST(Effects, ReverbDecaysIn149Seconds) {
    std::vector<float> impulse(44100 * 2, 0.0f);
    impulse[0] = 1.0f;
    auto out = ThroughEffect(GUID_DSFX_STANDARD_I3DL2REVERB, impulse);
    // Energy in dB of the 100 ms that start at the given sample.
    auto level = [&](size_t from) {
        double e = 0.0;
        for (size_t i = from; i < from + 4410; ++i) e += out[i] * out[i];
        return 10.0 * std::log10(e);
    };
    // The windows start at 0.2 s and 1.2 s, one second apart, so their difference is already a
    // rate. A decay of 60 dB in 1.49 s is about 40.3 dB per second.
    double dbPerSecond = level(4410 * 2) - level(4410 * 12);
    EXPECT_NEAR(60.0 / dbPerSecond, 1.49, 0.2);
}

TEST(Effects, OnlyTheStandardClassesAreKnown) {
    for (const auto& e : kEffects) EXPECT_TRUE(qirds::IsKnownEffect(*e.guid)) << e.name;
    EXPECT_FALSE(qirds::IsKnownEffect(GUID_DSFX_WAVES_REVERB));
    EXPECT_FALSE(qirds::IsKnownEffect(GUID_NULL));
    // An unknown class yields a null pointer, which callers have to check for.
    EXPECT_EQ(qirds::CreateEffect(GUID_NULL, 2, 44100, 44100), nullptr);
}

}  // namespace
