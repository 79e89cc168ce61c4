// The improved mode's stages and pipeline: frame lengths at every rate, the tuning
// estimate of a detuned recording, the decoder's switch penalty and both ways of
// deciding, the parameters (defaults unless named, the default table untouched), the
// harmonics the chroma takes off, and chords of synthetic music through the whole
// pipeline, with no allocation per block.
#include "engine/improved/improved_analyser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/detection_result.h"
#include "engine/session_state.h"
#include "support/counting_new.h"

using namespace tonalyx;

using countingnew::allocations;

namespace {

// Mono 16-bit PCM of the chords, one after the other, each `seconds` long; each chord is
// a list of MIDI notes played as sines with harmonics 1 .. partials at 1 / h^rolloff,
// detuned by `cents`.
std::vector<uint8_t> renderChords(const std::vector<std::vector<int>>& chords, double seconds, int rate,
                                  double cents = 0.0, int partials = 3, double rolloff = 2.0) {
    const auto perChord = static_cast<size_t>(seconds * rate);
    std::vector<uint8_t> pcm;
    pcm.reserve(chords.size() * perChord * 2);
    size_t t = 0;
    for (const auto& chord : chords) {
        for (size_t i = 0; i < perChord; ++i, ++t) {
            double v = 0.0;
            for (int note : chord) {
                const double f = 440.0 * std::pow(2.0, (note - 69 + cents / 100.0) / 12.0);
                for (int h = 1; h <= partials; ++h)
                    v += std::sin(2 * std::numbers::pi * f * h * static_cast<double>(t) / rate) /
                         std::pow(h, rolloff);
            }
            const auto s = static_cast<int16_t>(std::lround(v * 2500.0));
            pcm.push_back(static_cast<uint8_t>(s & 0xFF));
            pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
    }
    return pcm;
}

struct Decoded {
    std::vector<ChordValue> chords;
    std::vector<uint32_t> samples;
    double tuning = 0.0;
};

Decoded runImproved(SessionState& session, const std::vector<uint8_t>& pcm, int rate, bool wholePath,
                    long* blockAllocations = nullptr) {
    ImprovedAnalyser detector(session);
    AnalyserConfig config;
    config.sampleRate = rate;
    config.channels = 1;
    config.bitsPerSample = 16;
    config.wholeRecording = wholePath;
    config.expectedFrames = static_cast<int64_t>(pcm.size() / 2);
    detector.setUp(config);
    const auto blockBytes = static_cast<size_t>(detector.blockLength()) * 2;
    std::vector<uint8_t> block(blockBytes);
    DetectionResult result;
    Decoded decoded;
    decoded.chords.reserve(4096);
    decoded.samples.reserve(4096);
    long during = 0;
    for (size_t at = 0; at < pcm.size(); at += blockBytes) {
        const size_t got = std::min(blockBytes, pcm.size() - at);
        std::copy(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                  pcm.begin() + static_cast<std::ptrdiff_t>(at + got), block.begin());
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), 0);
        const long before = allocations.load();
        MediaTime position{};
        position.type = timeSamples;
        position.u.sample = static_cast<uint32_t>(at / 2);
        detector.analyseBlock(block.data(), position);
        while (detector.nextResult(result)) {
            decoded.chords.push_back(result.detectedChord());
            decoded.samples.push_back(result.position.u.sample);
        }
        if (at > 0) // the first block's results size the result's lists once
            during += allocations.load() - before;
    }
    detector.finish();
    while (detector.nextResult(result)) {
        decoded.chords.push_back(result.detectedChord());
        decoded.samples.push_back(result.position.u.sample);
    }
    decoded.tuning = detector.tuningOffset();
    if (blockAllocations)
        *blockAllocations = during;
    return decoded;
}

constexpr ChordValue cMajor{0, 145};
constexpr ChordValue aMinor{9, 137};
constexpr ChordValue fMajor{5, 145};
constexpr ChordValue gMajor{7, 145};
constexpr ChordValue cMajorOverE{0, 145, 4};
constexpr ChordValue g7{7, 1169};

// Share of results in [from, to) seconds that show the chord.
double shareOf(const Decoded& d, ChordValue chord, double from, double to, int rate) {
    int total = 0;
    int hits = 0;
    for (size_t i = 0; i < d.chords.size(); ++i) {
        const double t = static_cast<double>(d.samples[i]) / rate;
        if (t < from || t >= to)
            continue;
        ++total;
        hits += d.chords[i] == chord ? 1 : 0;
    }
    return total == 0 ? 0.0 : static_cast<double>(hits) / total;
}

} // namespace

TEST(ImprovedFrontEnd, FrameLengthIsThePowerOfTwoNearestTheScaledFrame) {
    struct Case {
        int rate;
        int expected;
    };
    for (const Case& c : {Case{44100, 16384}, Case{48000, 16384}, Case{22050, 8192}, Case{96000, 32768},
                          Case{32000, 8192}, Case{11025, 4096}, Case{8000, 2048}, Case{4000, 2048}})
        EXPECT_EQ(DecimatingFrontEnd::frameLengthAt(c.rate, 16384, 2048), c.expected) << c.rate;
}

TEST(ImprovedFrontEnd, FilterHasUnitDcGainAndBadDesignsAreRefused) {
    SessionState session;
    DecimatingFrontEnd front;
    front.prepare(44100, 2, 16, session.improved, false);
    double sum = 0.0;
    for (double t : front.filter())
        sum += t;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_EQ(front.decimation(), 8);
    EXPECT_EQ(front.hop(), 4096);
    EXPECT_NEAR(front.binWidth(), 44100.0 / 16384, 1e-12);

    struct Bad {
        ImprovedParam param;
        double value;
    };
    for (const Bad& bad :
         {Bad{ImprovedParam::improved_WindowLength, 3000}, Bad{ImprovedParam::improved_HopsPerFrame, 3},
          Bad{ImprovedParam::improved_LowPassTaps, 0}, Bad{ImprovedParam::improved_LowPassCutoff, 4000},
          Bad{ImprovedParam::improved_HighestFrequency, -1}}) {
        ImprovedValues values;
        values.set(bad.param, bad.value);
        EXPECT_THROW(front.prepare(44100, 2, 16, values, false), std::exception)
            << improvedParameterDefinitions[static_cast<size_t>(bad.param)].name;
    }
}

// Every hop's magnitudes against the filter, the decimation and the transform written
// out directly, across block boundaries, for an odd tap count, one whose pairs do not
// fill the four running sums, stereo and mono, 16 and 24 bits.
TEST(ImprovedFrontEnd, SpectraMatchADirectFilterAndTransform) {
    struct Case {
        int rate;
        int channels;
        int bits;
        double taps;
    };
    for (const Case& c :
         {Case{44100, 2, 16, 32}, Case{22050, 1, 24, 33}, Case{48000, 2, 24, 30}, Case{44100, 1, 16, 7}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bit, "
                                        << c.taps << " taps");
        SessionState session;
        ImprovedValues values;
        values.set(ImprovedParam::improved_LowPassTaps, c.taps);
        DecimatingFrontEnd front;
        front.prepare(c.rate, c.channels, c.bits, values, false);
        const int32_t n = front.frameLength();
        const int32_t d = front.decimation();
        const int32_t window = n / d;
        const int blocks = 3;
        const int bytes = c.bits / 8;

        // Random PCM and its fold, frame by frame.
        std::vector<uint8_t> pcm(static_cast<size_t>(blocks) * n * c.channels * bytes);
        std::vector<double> folded(static_cast<size_t>(blocks) * n, 0.0);
        uint32_t seed = 12345;
        for (size_t f = 0; f < folded.size(); ++f) {
            int32_t sum = 0;
            for (int ch = 0; ch < c.channels; ++ch) {
                seed = seed * 1664525u + 1013904223u;
                const int32_t v = static_cast<int32_t>(seed >> 8) % (1 << (c.bits - 2));
                for (int b = 0; b < bytes; ++b)
                    pcm[(f * c.channels + ch) * bytes + b] = static_cast<uint8_t>((v >> (8 * b)) & 0xFF);
                sum += v;
            }
            folded[f] = sum;
        }

        const std::vector<double>& h = front.filter();
        const auto tapCount = static_cast<int64_t>(h.size());
        const auto input = [&](int64_t i) {
            return i >= 0 && i < static_cast<int64_t>(folded.size()) ? folded[static_cast<size_t>(i)] : 0.0;
        };
        const auto output = [&](int64_t m) {
            double y = 0.0;
            for (int64_t k = 0; k < tapCount; ++k)
                y += h[static_cast<size_t>(k)] * input(m * d + tapCount / 2 - k);
            return y;
        };

        int64_t hop = 0;
        for (int b = 0; b < blocks; ++b) {
            const int32_t frames =
                front.pushBlock(pcm.data() + static_cast<size_t>(b) * n * c.channels * bytes);
            for (int32_t i = 0; i < frames; ++i, ++hop) {
                const int64_t first = hop * front.hop() / d; // first decimated sample of the hop
                ASSERT_EQ(front.frameStart(i), first * d);
                if (hop % 3 != 0)
                    continue;
                std::vector<double> x(static_cast<size_t>(window));
                for (int32_t t = 0; t < window; ++t)
                    x[static_cast<size_t>(t)] =
                        output(first + t) * (1 - std::cos(2 * std::numbers::pi * t / window)) * 0.5;
                double largest = 0.0;
                std::vector<double> expected(static_cast<size_t>(front.binCount()));
                for (int32_t k = 0; k < front.binCount(); ++k) {
                    double re = 0.0, im = 0.0;
                    for (int32_t t = 0; t < window; ++t) {
                        const double phase = 2 * std::numbers::pi * static_cast<double>(k) * t / window;
                        re += x[static_cast<size_t>(t)] * std::cos(phase);
                        im -= x[static_cast<size_t>(t)] * std::sin(phase);
                    }
                    expected[static_cast<size_t>(k)] = std::sqrt(re * re + im * im) * d;
                    largest = std::max(largest, expected[static_cast<size_t>(k)]);
                }
                const double* got = front.magnitudes(i);
                for (int32_t k = 0; k < front.binCount(); ++k)
                    ASSERT_NEAR(got[k], expected[static_cast<size_t>(k)], largest * 1e-9)
                        << "hop " << hop << " bin " << k;
            }
        }
        // A filter delayed by d frames or more leaves the first block's window short of
        // full; each later block completes four hops.
        EXPECT_EQ(hop, 4 * (blocks - 1) + (tapCount / 2 < d ? 1 : 0));
    }
}

namespace {

// One frame's magnitudes: every partial (frequency, magnitude) in its nearest bin.
std::vector<double> partials(const std::vector<std::pair<double, double>>& list, double binWidth, int bins) {
    std::vector<double> magnitudes(static_cast<size_t>(bins), 0.0);
    for (const auto& [frequency, magnitude] : list)
        magnitudes[static_cast<size_t>(std::lround(frequency / binWidth))] += magnitude;
    return magnitudes;
}

double midiFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

Chroma chromaOf(const std::vector<double>& magnitudes, double binWidth, const ImprovedValues& values) {
    ChromaBuilder builder;
    builder.prepare(binWidth, static_cast<int32_t>(magnitudes.size()), values);
    Chroma chroma;
    builder.build(magnitudes.data(), chroma);
    return chroma;
}

} // namespace

TEST(ImprovedChroma, HarmonicsOfAPeakNoteAreTakenOffAndALoneNoteKeptAsItIs) {
    const double binWidth = 44100.0 / 16384;
    const int bins = 654;
    ImprovedValues plain;
    plain.set(ImprovedParam::improved_HarmonicShare, 0);
    const ImprovedValues attenuated;

    // A lone note (C3): nothing below it explains it, so its chroma does not change.
    const auto lone = partials({{midiFrequency(48), 1.0}}, binWidth, bins);
    EXPECT_EQ(chromaOf(lone, binWidth, attenuated).treble, chromaOf(lone, binWidth, plain).treble);
    EXPECT_EQ(chromaOf(lone, binWidth, attenuated).bass, chromaOf(lone, binWidth, plain).bass);

    // A bright C2 with partials 1/h: without attenuation its 3rd and 5th harmonics show G
    // and E; with it the E is gone and the G keeps no more than its 6th harmonic.
    std::vector<std::pair<double, double>> series;
    for (int h = 1; h <= 6; ++h)
        series.emplace_back(midiFrequency(36) * h, 1.0 / h);
    const auto bright = partials(series, binWidth, bins);
    const Chroma before = chromaOf(bright, binWidth, plain);
    const Chroma after = chromaOf(bright, binWidth, attenuated);
    EXPECT_GT(before.treble[7], 0.25 * before.treble[0]);
    EXPECT_GT(before.treble[4], 0.05 * before.treble[0]);
    EXPECT_EQ(after.treble[0], before.treble[0]); // octaves keep the pitch class
    EXPECT_LT(after.treble[7], 0.5 * before.treble[7]);
    EXPECT_LT(after.treble[4], 0.01 * before.treble[4]);
    EXPECT_EQ(after.bass, before.bass); // the bass range holds only the fundamental

    // Only a peak explains harmonics: the same 3rd harmonic above a flat run of rows (no
    // note there, as under a drum) keeps its energy.
    std::vector<double> flat(static_cast<size_t>(bins), 0.0);
    for (int b = static_cast<int>(midiFrequency(33) / binWidth);
         b <= static_cast<int>(midiFrequency(39) / binWidth); ++b)
        flat[static_cast<size_t>(b)] = 0.2;
    flat[static_cast<size_t>(std::lround(midiFrequency(55) / binWidth))] += 0.3;
    const Chroma flatBefore = chromaOf(flat, binWidth, plain);
    const Chroma flatAfter = chromaOf(flat, binWidth, attenuated);
    EXPECT_DOUBLE_EQ(flatAfter.treble[7], flatBefore.treble[7]);

    for (const auto& [param, value] :
         std::vector<std::pair<ImprovedParam, double>>{{ImprovedParam::improved_HarmonicCount, 9},
                                                       {ImprovedParam::improved_HarmonicCount, 1.5},
                                                       {ImprovedParam::improved_HarmonicShare, 1.5},
                                                       {ImprovedParam::improved_HarmonicDecay, -0.1}}) {
        ImprovedValues values;
        values.set(param, value);
        ChromaBuilder builder;
        EXPECT_THROW(builder.prepare(binWidth, bins, values), std::exception)
            << improvedParameterDefinitions[static_cast<size_t>(param)].name << " " << value;
    }
}

TEST(ImprovedParameters, DefaultUnlessNamedAndTheTableStaysAsItWas) {
    SessionState session;
    ParameterMap map;
    for (const ParameterDefinition& row : parameterDefinitions)
        map[row.name] = row.builtIn;
    session.applyParameterMap(map, 44100);
    EXPECT_FALSE(session.improved.enabled());
    for (size_t i = 0; i < improvedParameterDefinitions.size(); ++i)
        EXPECT_EQ(session.improved[static_cast<ImprovedParam>(i)], improvedParameterDefinitions[i].builtIn);

    map["detector_ImprovedMode"] = 1;
    map["improved_SwitchPenalty"] = 0.5;
    session.applyParameterMap(map, 22050);
    EXPECT_TRUE(session.improved.enabled());
    // Not rescaled by the rate: the design scales its own lengths.
    EXPECT_EQ(session.improved[ImprovedParam::improved_SwitchPenalty], 0.5);

    // A later load that does not name them is back at the defaults.
    map.erase("detector_ImprovedMode");
    map.erase("improved_SwitchPenalty");
    session.applyParameterMap(map, 44100);
    EXPECT_FALSE(session.improved.enabled());
    EXPECT_EQ(session.improved[ImprovedParam::improved_SwitchPenalty], 0.3);
}

TEST(SwitchDecoder, ShortBlipsAreAbsorbedAndLongChangesFollowed) {
    // Two states; state 1 is better for one hop (by less than the penalty), later for five.
    std::vector<std::array<double, 2>> hops = {{1, 0}, {1, 0}, {0.9, 1.0}, {1, 0}, {1, 0}, {0, 1},
                                               {0, 1}, {0, 1}, {0, 1},     {0, 1}, {0, 1}};
    const std::vector<int16_t> expected = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    SwitchDecoder whole;
    whole.prepare(2, 0.5, 0, 16);
    SwitchDecoder lagged;
    lagged.prepare(2, 0.5, 4, 0);
    std::vector<int16_t> lagDecisions;
    for (const auto& s : hops) {
        whole.step(s.data());
        lagged.step(s.data());
        if (lagged.lagDecision() >= 0) {
            EXPECT_EQ(lagged.decidedHop(), static_cast<int64_t>(lagDecisions.size()));
            lagDecisions.push_back(static_cast<int16_t>(lagged.lagDecision()));
        }
    }
    std::vector<int16_t> path;
    whole.traceBack(0, path);
    EXPECT_EQ(path, expected);
    std::vector<int16_t> rest;
    lagged.traceBack(static_cast<int64_t>(lagDecisions.size()), rest);
    lagDecisions.insert(lagDecisions.end(), rest.begin(), rest.end());
    EXPECT_EQ(lagDecisions, expected);
    // A fixed-lag decoder no longer holds the hops before its lag.
    EXPECT_THROW(lagged.traceBack(0, rest), std::exception);
}

TEST(ImprovedAnalyser, ChordsOfAProgressionBothWaysOfDecidingAndNoAllocationPerBlock) {
    const int rate = 44100;
    const std::vector<std::vector<int>> chart = {
        {36, 60, 64, 67}, {45, 57, 60, 64}, {41, 60, 65, 69}, {43, 59, 62, 67}};
    const std::vector<ChordValue> labels = {cMajor, aMinor, fMajor, gMajor};
    const auto pcm = renderChords(chart, 3.0, rate);
    SessionState session;
    long perBlock = -1;
    const Decoded whole = runImproved(session, pcm, rate, true, &perBlock);
    const Decoded lagged = runImproved(session, pcm, rate, false);
    EXPECT_EQ(perBlock, 0);
    ASSERT_EQ(whole.chords.size(), lagged.chords.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        // Away from the changes every result shows the bar's chord.
        EXPECT_EQ(shareOf(whole, labels[i], i * 3.0 + 0.6, i * 3.0 + 2.6, rate), 1.0) << i;
        EXPECT_EQ(shareOf(lagged, labels[i], i * 3.0 + 0.6, i * 3.0 + 2.6, rate), 1.0) << i;
    }
    // One result per hop, each at its frame's start + 0.4 N.
    EXPECT_EQ(whole.samples[0], static_cast<uint32_t>(0.4 * 16384));
    EXPECT_EQ(whole.samples[1] - whole.samples[0], 4096U);
    // The same input decides the same way every time.
    const Decoded again = runImproved(session, pcm, rate, true);
    EXPECT_EQ(again.chords, whole.chords);
}

TEST(ImprovedAnalyser, FollowsADetunedRecordingAndOtherRates) {
    struct Case {
        int rate;
        double cents;
    };
    for (const Case& c : {Case{44100, 30}, Case{44100, -35}, Case{22050, 0}, Case{48000, 25}}) {
        const auto pcm = renderChords({{45, 57, 60, 64}, {36, 60, 64, 67}}, 6.0, c.rate, c.cents);
        SessionState session;
        const Decoded d = runImproved(session, pcm, c.rate, true);
        EXPECT_NEAR(d.tuning * 100, c.cents, 6.0) << c.rate << " " << c.cents;
        EXPECT_EQ(shareOf(d, aMinor, 1.0, 5.5, c.rate), 1.0) << c.rate << " " << c.cents;
        EXPECT_EQ(shareOf(d, cMajor, 7.0, 11.5, c.rate), 1.0) << c.rate << " " << c.cents;
    }
}

TEST(ImprovedAnalyser, SilenceShowsNoChord) {
    const std::vector<uint8_t> pcm(44100 * 2 * 2, 0);
    SessionState session;
    const Decoded d = runImproved(session, pcm, 44100, true);
    ASSERT_FALSE(d.chords.empty());
    for (const ChordValue& chord : d.chords)
        EXPECT_EQ(chord, ChordValue{});
}

TEST(ImprovedAnalyser, AChordOverItsThirdIsAnInversionAndOverItsRootIsNot) {
    // C major over E2, F major, C major over G2, G7 over F2, C major over C2; both ways
    // of deciding. The bass is the one a chord arrives with: a chord held on while only
    // its bass moves keeps the first.
    const int rate = 44100;
    const auto pcm = renderChords(
        {{40, 60, 64, 67}, {41, 60, 65, 69}, {43, 60, 64, 67}, {41, 55, 59, 62, 65}, {36, 60, 64, 67}}, 3.0,
        rate);
    const std::vector<ChordValue> labels = {cMajorOverE, fMajor, {0, 145, 7}, {7, 1169, 10}, cMajor};
    SessionState session;
    for (const bool wholePath : {true, false}) {
        const Decoded d = runImproved(session, pcm, rate, wholePath);
        for (size_t i = 0; i < labels.size(); ++i)
            EXPECT_GE(shareOf(d, labels[i], i * 3.0 + 0.8, i * 3.0 + 2.6, rate), 0.9)
                << chordName(labels[i], false) << (wholePath ? " whole path" : " fixed lag");
    }
}

TEST(ImprovedAnalyser, ARecordingAlmostHalfASemitoneOffKeepsItsRoots) {
    // A minor, F major, C major, G major, 48 cents sharp and 48 cents flat: the tuning is
    // found on the right side of the edge, so no chord is named a semitone off.
    const int rate = 44100;
    const std::vector<std::vector<int>> chart = {
        {45, 57, 60, 64}, {41, 60, 65, 69}, {36, 60, 64, 67}, {43, 59, 62, 67}};
    const std::vector<ChordValue> labels = {aMinor, fMajor, cMajor, gMajor};
    for (const double cents : {48.0, -48.0}) {
        const auto pcm = renderChords(chart, 4.0, rate, cents);
        SessionState session;
        const Decoded d = runImproved(session, pcm, rate, true);
        EXPECT_NEAR(d.tuning * 100, cents, 3.0);
        for (size_t i = 0; i < labels.size(); ++i)
            EXPECT_GE(shareOf(d, labels[i], i * 4.0 + 1.0, i * 4.0 + 3.6, rate), 0.9) << cents << " " << i;
    }
}

TEST(ImprovedAnalyser, ASeventhWithRichPartialsIsASeventhAndARichTriadIsNot) {
    // Eight harmonics at 1 / h: the triad's own partials put the major seventh (3rd of the
    // third), the ninth (3rd of the fifth) and the minor seventh (7th of the root) on
    // other pitch classes.
    const int rate = 44100;
    const std::vector<std::vector<int>> chart = {
        {36, 60, 64, 67}, {43, 55, 59, 62, 65}, {45, 57, 60, 64}, {38, 57, 60, 62, 65}, {41, 57, 60, 64, 65}};
    const std::vector<ChordValue> labels = {cMajor, g7, aMinor, {2, 1161}, {5, 2193}};
    const auto pcm = renderChords(chart, 3.0, rate, 0.0, 8, 1.0);
    SessionState session;
    const Decoded d = runImproved(session, pcm, rate, true);
    for (size_t i = 0; i < labels.size(); ++i)
        EXPECT_GE(shareOf(d, labels[i], i * 3.0 + 0.8, i * 3.0 + 2.6, rate), 0.9)
            << chordName(labels[i], false);
}

TEST(ImprovedAnalyser, AQuietNoisyStartAndANoisyEndShowNoChord) {
    // Two seconds of faint noise, four of C major, then four of noise at a tenth of the
    // music's level (a noisy recording after the music ends). A scan judges the start
    // against the loudest frame of the whole recording; the noise after the music has no
    // chord's tones standing out of it.
    const int rate = 44100;
    std::vector<uint8_t> pcm;
    uint32_t seed = 7;
    const auto addNoise = [&](double seconds, double level) {
        for (auto i = static_cast<size_t>(seconds * rate); i > 0; --i) {
            seed = seed * 1664525u + 1013904223u;
            const auto s = static_cast<int16_t>(std::lround(level * ((seed >> 8) / double(1 << 24) - 0.5)));
            pcm.push_back(static_cast<uint8_t>(s & 0xFF));
            pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
    };
    addNoise(2.0, 20.0);
    const auto chord = renderChords({{36, 60, 64, 67}}, 4.0, rate);
    pcm.insert(pcm.end(), chord.begin(), chord.end());
    addNoise(4.0, 1500.0);
    SessionState session;
    const Decoded d = runImproved(session, pcm, rate, true);
    EXPECT_EQ(shareOf(d, ChordValue{}, 0.0, 1.5, rate), 1.0);
    EXPECT_EQ(shareOf(d, cMajor, 2.8, 5.6, rate), 1.0);
    EXPECT_GE(shareOf(d, ChordValue{}, 7.0, 10.0, rate), 0.9);
}
