// The note table and the per-block note energies: table rows, which bins reach which
// rows, ageing, the strongest-row rule and the tuning estimate, on built spectra and on
// synthesized tones run through the whole block analysis.
#include "engine/note_energies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/wave_writer.h"
#include "engine/block_transform.h"
#include "engine/chord_scorer.h"
#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/fft.h"
#include "engine/key_detector.h"
#include "engine/note_list_builder.h"
#include "engine/session_state.h"
#include "support/loaded_detector.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace {

// One expected table row. Frequencies are listed with about five digits, which is why the test
// compares them with a relative tolerance, while the weights get an absolute one.
struct RowCase {
    int note;
    int octave;
    int pitchClass;
    double frequency;
    double registerWeight;
    const char* name;
};

class NoteTableRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(NoteTableRow, HasTheListedValues) {
    MidiReference table;
    buildMidiReference(table);
    const RowCase& c = GetParam();
    // Rows are stored in note order from 21, so a note's index is its number minus 21: A4, note
    // 69, is row 48.
    const MidiNote& row = table.rows.at(static_cast<size_t>(c.note - 21));
    EXPECT_EQ(row.note, c.note);
    EXPECT_EQ(row.octave, c.octave);
    EXPECT_EQ(row.pitchClass, c.pitchClass);
    EXPECT_NEAR(row.frequency, c.frequency, c.frequency * 4e-5);
    EXPECT_NEAR(row.registerWeight, c.registerWeight, 6e-6);
    EXPECT_EQ(row.name, c.name);
    // A freshly built row carries no energy, neither aged nor from the current block.
    EXPECT_EQ(row.history, 0.0);
    EXPECT_EQ(row.current, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoteTableRow,
    ::testing::Values(RowCase{21, 0, 9, 27.5, 0, "A"}, RowCase{22, 0, 10, 29.135, 0.0013047, "Bb/A#"},
                      RowCase{24, 1, 0, 32.703, 0.011701, "C"}, RowCase{36, 2, 0, 65.406, 0.26604, "C"},
                      RowCase{48, 3, 0, 130.81, 0.68552, "C"}, RowCase{60, 4, 0, 261.63, 0.97405, "C"},
                      RowCase{61, 4, 1, 277.18, 0.98429, "Db/C#"}, RowCase{64, 4, 4, 329.63, 0.99970, "E"},
                      RowCase{69, 4, 9, 440, 0.97355, "A"}, RowCase{72, 5, 0, 523.25, 0.92795, "C"},
                      RowCase{84, 6, 0, 1046.5, 0.57977, "C"}, RowCase{92, 6, 8, 1661.2, 0.29711, "Ab/G#"},
                      RowCase{93, 6, 9, 1760, 0.26465, "A"}));

TEST(NoteTable, LimitsAndRunningProduct) {
    MidiReference table;
    EXPECT_EQ(table.highFrequency, -1.0);
    buildMidiReference(table);
    // Both end notes are included: 93 - 21 + 1 = 73 rows.
    ASSERT_EQ(table.rows.size(), 73u);
    EXPECT_EQ(table.lowNote, 21);
    EXPECT_EQ(table.highNote, 93);
    EXPECT_EQ(table.lowFrequency, 27.5);
    EXPECT_EQ(table.startOctave, 0);
    EXPECT_EQ(table.highFrequency, table.rows.back().frequency);
    EXPECT_NEAR(table.highFrequency, 1760.0, 1e-9);
    // The loop repeats the table's own arithmetic, one multiplication by this ratio per row.
    // Taking a separate power for each note could differ in the last bits and fail the exact
    // comparison.
    const double ratio = std::pow(2.0, 0.08333333333333333);
    double f = 27.5;
    for (const MidiNote& row : table.rows) {
        EXPECT_EQ(row.frequency, f) << row.note; // bit for bit: a running product
        f *= ratio;
    }
    const char* names[] = {"C", "Db/C#", "D", "Eb/D#", "E", "F", "Gb/F#", "G", "Ab/G#", "A", "Bb/A#", "B"};
    for (const MidiNote& row : table.rows)
        EXPECT_EQ(row.name, names[row.pitchClass]);
    // Rebuilding gives the same table.
    const std::vector<MidiNote> first = table.rows;
    // The second build must replace the rows; appending would leave 146 of them.
    buildMidiReference(table);
    EXPECT_EQ(table.rows.size(), first.size());
}

ParameterRequest builtIn() {
    ParameterRequest request;
    request.source = ParameterSource::BuiltIn;
    // The folder does not exist, so the request offers no parameter file that could change the
    // expected values.
    request.folder = "/nonexistent-folder";
    return request;
}

// The stage on spectra built by hand: 44100 Hz, N = 16384.
class NoteEnergyPass : public ::testing::Test {
protected:
    static constexpr int n = 16384;

    // A run has to be started first: it sets the bin width, here 44100 / 16384 = 2.69 Hz, and
    // takes the tuning settings from the session.
    NoteEnergyPass() { energies.startRun(n, 44100, session.tuning()); }

    void clearSpectrum() { std::fill(spectrum.begin(), spectrum.end(), 0.0); }
    // The spectrum interleaves real and imaginary parts, so bin b occupies elements 2b and 2b + 1.
    void setBin(int b, double re, double im = 0.0) {
        spectrum[2 * b] = re;
        spectrum[2 * b + 1] = im;
    }
    // The default count 0 is a multiple of the ten-block interval, so a call without an argument
    // can also pick a new tuning note at its end. Tests that need a measurement without a pick
    // pass another count.
    void accumulate(int32_t blockCount = 0) { energies.accumulate(spectrum.data(), blockCount); }
    const MidiNote& row(int note) const { return energies.table().rows[note - 21]; }
    // A row's full energy is the aged part from earlier blocks plus what the latest block added;
    // tests of a single block read the current part alone.
    double energy(int note) const { return row(note).history + row(note).current; }

    // The session must stay declared before the energies: members are built in this order, and the
    // stage takes its parameters from the session and reads them again at each block.
    SessionState session;
    NoteEnergies energies{session.parameters};
    std::vector<double> spectrum = std::vector<double>(2 * n, 0.0);
};

TEST_F(NoteEnergyPass, EveryBinInRangeGoesToItsNearestRowUpToTheLastMidpoint) {
    ASSERT_EQ(energies.binWidth(), 44100.0 / 16384);
    clearSpectrum();
    for (int b = 0; b < n / 2; ++b)
        setBin(b, 1.0);
    accumulate();
    double total = 0;
    for (const MidiNote& r : energies.table().rows)
        total += r.current;
    // Bins 11 (29.6 Hz) .. 635 are credited; bin 636 (1711.9 Hz) ends the scan.
    EXPECT_EQ(total, 636 - 11);
    for (int note = 21; note <= 93; ++note) {
        // These rows get nothing because no bin falls between their midpoints. Note 23, for
        // example, reaches from about 30.0 to 31.8 Hz, while bins 11 and 12 lie at 29.6 and 32.3
        // Hz. Note 93 lies above the last midpoint, where the scan ends.
        if (note == 21 || note == 23 || note == 27 || note == 93) {
            EXPECT_EQ(row(note).current, 0.0) << note;
        } else {
            EXPECT_GE(row(note).current, 1.0) << note;
        }
    }
    // Bin 11 alone lands on Bb0, bin 635 on Ab6.
    energies.table().rows.assign(energies.table().rows.size(), MidiNote{});
    // Rebuilding gives the rows their notes and frequencies back with zero energy, so the next
    // block starts without the one above.
    buildMidiReference(energies.table());
    clearSpectrum();
    // A bin counts with its magnitude, not its square: parts of 3 and 4 give 5.
    setBin(11, 3.0, 4.0);
    setBin(635, 1.0);
    // The bins just outside the range are made much stronger than those inside, so one wrongly
    // credited would stand out in the end rows.
    setBin(636, 100.0);
    setBin(10, 100.0);
    accumulate();
    EXPECT_EQ(row(22).current, 5.0);
    EXPECT_EQ(row(92).current, 1.0);
    EXPECT_EQ(row(93).current, 0.0);
    EXPECT_EQ(row(21).current, 0.0);
}

TEST_F(NoteEnergyPass, EnergyAgesByTheAgeFactor) {
    clearSpectrum();
    setBin(163, 10.0); // 438.7 Hz, the A4 row
    accumulate();
    EXPECT_EQ(energy(69), 10.0);
    clearSpectrum();
    // The built-in factor is 0.6: 10 becomes 6, then 3.6, then 2.16. Each silent block first moves
    // the row's whole energy into its history, scaled by the factor, and leaves the current part
    // at 0.
    const double expected[] = {6.0, 3.6, 2.16};
    for (double e : expected) {
        accumulate();
        EXPECT_NEAR(energy(69), e, 1e-12);
        EXPECT_EQ(row(69).current, 0.0);
    }
}

TEST_F(NoteEnergyPass, AgeFactorZeroKeepsOnlyThisBlockAndOneSumsAllBlocks) {
    // The factor is read from the session's values at every block.
    session.parameters.set(Param::midiref_AgeFactor, 0.0);
    clearSpectrum();
    setBin(163, 10.0);
    accumulate();
    setBin(163, 4.0);
    accumulate();
    // With factor 0 the first block's 10 is gone and only the 4 remains.
    EXPECT_EQ(energy(69), 4.0);
    // From here nothing fades: the 4 already there and two more blocks of 4 make 12.
    session.parameters.set(Param::midiref_AgeFactor, 1.0);
    accumulate();
    accumulate();
    EXPECT_EQ(energy(69), 12.0);
}

TEST_F(NoteEnergyPass, StrongestFinishedRowBecomesTheTuningNoteEveryTenthBlock) {
    clearSpectrum();
    setBin(163, 5.0); // A4
    setBin(194, 5.0); // C5: a tie keeps the lower row
    accumulate(0);
    EXPECT_EQ(energies.tuningNote(), 69 - 21);

    setBin(194, 6.0);
    // Block 10 is the next picking block, and C5 now leads with 6 against 5.
    accumulate(10);
    EXPECT_EQ(energies.tuningNote(), 72 - 21);

    // Block 11 is no picking block: it uses up the note chosen at block 10 and sets it back to -1,
    // so one pick serves one measurement.
    accumulate(11);
    EXPECT_EQ(energies.tuningNote(), -1);

    clearSpectrum();
    // The rows still hold aged energy from the blocks before, yet no note is picked: only energy
    // from the current block counts for the choice.
    accumulate(20);
    EXPECT_EQ(energies.tuningNote(), -1); // no finished row had energy

    // A run whose tuning does not follow the music never picks a tuning note.
    energies.startRun(n, 44100, TuningSettings{0.0, false});
    setBin(163, 5.0);
    accumulate(30);
    EXPECT_EQ(energies.tuningNote(), -1);
}

// With a single bin filled, the centroid of the tuning note is exactly that bin's frequency, which
// lets each case place it on a chosen side of the threshold.
struct CentroidCase {
    int bin;           // the one bin credited to the tuning note (A4)
    double offsetStep; // change of the offset in steps of tuningStep
};

class TuningStep : public NoteEnergyPass, public ::testing::WithParamInterface<CentroidCase> {};

TEST_P(TuningStep, MovesFiveCentsTowardsTheCentroid) {
    clearSpectrum();
    setBin(GetParam().bin, 7.0);
    setBin(GetParam().bin + 1, 0.0);
    // Setting the tuning note by hand replaces the picking block, so the next call measures at
    // once.
    energies.setTuning(energies.tuningOffset(), 69 - 21);
    const double before = energies.tuningOffset();
    // Count 1 avoids a new pick, so the note must read -1 afterwards. The offset moves only when
    // the centroid is more than 0.5 % away: bin 165 at 0.94 % steps up, bin 164 at 0.33 % does
    // not.
    accumulate(1);
    EXPECT_DOUBLE_EQ(energies.tuningOffset() - before, GetParam().offsetStep * 0.05);
    EXPECT_EQ(energies.tuningNote(), -1);
}

// Bin frequencies: 162 = 436.05 Hz (0.9 % low), 164 = 441.43 Hz (0.33 % high),
// 165 = 444.12 Hz (0.94 % high), 163 = 438.74 Hz (0.29 % low).
INSTANTIATE_TEST_SUITE_P(Bins, TuningStep,
                         ::testing::Values(CentroidCase{165, 1}, CentroidCase{162, -1}, CentroidCase{164, 0},
                                           CentroidCase{163, 0}));

TEST_F(NoteEnergyPass, CentroidIsMeasuredAgainstTheShiftedBound) {
    // An offset of +0.1 semitone puts A4's tuned frequency at 442.6 Hz; a centroid at
    // 436.05 Hz is 1.5 % below it, so the offset steps down and lands on exactly 0.05.
    clearSpectrum();
    setBin(162, 2.0);
    // The note has to be set again before each measurement below, because a measurement uses it up
    // and count 0 may pick another.
    energies.setTuning(0.1, 69 - 21);
    accumulate();
    EXPECT_DOUBLE_EQ(energies.tuningOffset(), 0.05);
    // A step that lands next to 0 gives exactly 0.
    energies.setTuning(energies.tuningOffset(), 69 - 21);
    accumulate();
    EXPECT_EQ(energies.tuningOffset(), 0.0);
    // A tuning note that received nothing changes nothing.
    clearSpectrum();
    energies.setTuning(energies.tuningOffset(), 69 - 21);
    accumulate();
    EXPECT_EQ(energies.tuningOffset(), 0.0);
}

TEST_F(NoteEnergyPass, PresetOffsetShiftsEveryRowBound) {
    // A quarter semitone raises the row frequencies by about 1.45 %, and note -1 keeps this block
    // from measuring. The low end still starts at bin 11, since bin 10 at 26.9 Hz remains below
    // the first row.
    energies.setTuning(0.25, -1);
    clearSpectrum();
    for (int b = 0; b < n / 2; ++b)
        setBin(b, 1.0);
    accumulate();
    double total = 0;
    for (const MidiNote& r : energies.table().rows)
        total += r.current;
    // The midpoint between Ab6 and A6 moves up to 1735.3 Hz: bins 11 .. 644 are credited.
    EXPECT_EQ(total, 645 - 11);
    EXPECT_EQ(row(93).current, 0.0);
}

TEST_F(NoteEnergyPass, StartOfARunResetsTheTrackerAndKeepsTheEnergies) {
    clearSpectrum();
    setBin(163, 10.0);
    accumulate(0);
    ASSERT_EQ(energies.tuningNote(), 69 - 21);
    // Values unlike those of a fresh run, so that the reset by the next start can be seen.
    energies.setTuning(0.15, 12);
    session.presetTuning = -0.2;
    // The block length and rate change as well, so the bin width must be worked out again: 48000 /
    // 4096 = 11.72 Hz.
    energies.startRun(4096, 48000, session.tuning());
    EXPECT_EQ(energies.tuningOffset(), -0.2);
    EXPECT_EQ(energies.tuningNote(), -1);
    EXPECT_EQ(energies.tuningInterval(), 10);
    EXPECT_EQ(energies.tuningStep(), 0.05);
    EXPECT_EQ(energies.tuningThreshold(), 0.005);
    EXPECT_EQ(energies.binWidth(), 48000.0 / 4096);
    EXPECT_EQ(row(69).current, 10.0) << "the energies carry over into the next run";
    // A new stage starts untuned, tracking nothing, until its run starts.
    const NoteEnergies fresh(session.parameters);
    EXPECT_EQ(fresh.tuningOffset(), 0.0);
    EXPECT_EQ(fresh.tuningNote(), -1);
    EXPECT_EQ(fresh.tuningInterval(), 0);
}

// Mono 16-bit blocks of a synthesized signal, run through the whole analysis.
class ToneAnalysis : public ::testing::Test {
protected:
    ToneAnalysis() { detector.setUp(44100, 1, 16); }

    // Cuts block number index out of the samples as 16-bit little-endian bytes. Samples past the
    // end of the signal become zeros, so a last, partly filled block is still full length.
    static std::vector<uint8_t> blockOf(const std::vector<int32_t>& samples, int index, int n) {
        std::vector<uint8_t> bytes(2 * static_cast<size_t>(n), 0);
        for (int k = 0; k < n; ++k) {
            const size_t at = static_cast<size_t>(index) * n + k;
            const int32_t v = at < samples.size() ? samples[at] : 0;
            bytes[2 * k] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * k + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        }
        return bytes;
    }
    // Feeds one block and checks the result against the detector's state. The detector counts its
    // blocks itself, so callers must pass indices from 0 without gaps after a set-up.
    static void analyse(Detector& d, const std::vector<uint8_t>& bytes, int index) {
        MediaTime position;
        position.type = timeSamples;
        position.u.sample = static_cast<uint32_t>(index * d.blockLength());
        DetectionResult result;
        d.analyseBlock(bytes.data(), position, result);
        EXPECT_EQ(result.blockNumber, index);
        EXPECT_EQ(result.tuning, d.noteEnergies().tuningOffset());
    }
    void analyse(const std::vector<uint8_t>& bytes, int index) { analyse(detector, bytes, index); }
    double offset() const { return detector.noteEnergies().tuningOffset(); }

    SessionState session;
    LoadedDetector detector{session, builtIn()};
};

TEST_F(ToneAnalysis, PureToneLandsOnItsNoteAndTheTopRowStaysEmpty) {
    for (double frequency : {440.0, 1760.0}) {
        // A new detector for each tone, so that no energy of the first tone ages into the second.
        LoadedDetector d(session, builtIn());
        d.setUp(44100, 1, 16);
        const auto samples = wavtest::toSamples(wavtest::sine(44100, frequency, 1.0, 0.5), 16);
        analyse(d, blockOf(samples, 0, d.blockLength()), 0);
        const std::vector<MidiNote>& rows = d.noteEnergies().table().rows;
        double total = 0, strongest = 0;
        int strongestNote = 0;
        for (const MidiNote& r : rows) {
            total += r.current;
            if (r.current > strongest) {
                strongest = r.current;
                strongestNote = r.note;
            }
        }
        if (frequency == 440.0) {
            EXPECT_EQ(strongestNote, 69);
            EXPECT_EQ(rows[69 - 21].pitchClass, 9);
            EXPECT_GT(rows[69 - 21].current, 0.9 * total);
        }
        // This holds even for 1760 Hz, the top row's own frequency: the scan ends at the midpoint
        // below that row, so the tone is not credited to it.
        EXPECT_EQ(rows[93 - 21].current, 0.0) << frequency;
    }
}

TEST_F(ToneAnalysis, TuningFollowsADetunedToneInFiveCentSteps) {
    // A4 thirty cents sharp: the offset climbs by 0.05 at blocks 1, 11, 21, ... until the
    // tuned A4 is within half a percent of the tone.
    const double frequency = wavtest::midiFrequency(69, 30);
    // The steps fall at blocks 1, 11, 21, 31 and 41; the blocks up to 61 add two more
    // measurements, at 51 and 61, which must leave the offset alone.
    const int blocks = 62;
    const auto samples =
        wavtest::toSamples(wavtest::sine(44100, frequency, blocks * 16384 / 44100.0 + 0.1, 0.5), 16);
    double previous = offset();
    ASSERT_EQ(previous, 0.0);
    for (int index = 0; index < blocks; ++index) {
        analyse(blockOf(samples, index, detector.blockLength()), index);
        const double change = offset() - previous;
        // Blocks 0, 10, 20 and so on only pick the note; the block after each pick measures it, so
        // no other block may move the offset.
        if (index % 10 != 1) {
            EXPECT_EQ(change, 0.0) << "block " << index;
        } else {
            EXPECT_TRUE(change == 0.0 || std::fabs(change - 0.05) < 1e-12) << "block " << index;
        }
        previous = offset();
        if (index == 1) {
            EXPECT_DOUBLE_EQ(offset(), 0.05);
        }
        if (index == 11) {
            EXPECT_DOUBLE_EQ(offset(), 0.10);
        }
    }
    // The climb ends at 0.25, not at the tone's 0.30: half a percent is about 8.6 cents, so at
    // 0.20 the remaining 10 cents still cause a step and at 0.25 the remaining 5 do not.
    EXPECT_NEAR(offset(), 0.25, 1e-9);
    EXPECT_EQ(detector.blockCount(), blocks);
}

TEST_F(ToneAnalysis, FixedCentTuningHoldsForTheWholeRun) {
    session.autoTuning = false;
    session.presetTuning = 0.25;
    detector.setUp(44100, 1, 16); // the built-in load puts presetTuning back to 0
    EXPECT_EQ(offset(), 0.0);

    // A run whose parameters preset the tuning keeps it, away from the tone's.
    scratch::ScratchFolder folder("tuning");
    // The file gives cents and the offset is in semitones, so 25 becomes 0.25; loading it also
    // turns automatic tuning off.
    folder.write("detect.params", "detector_CentTuning 25\n");
    SessionState tuned;
    ParameterRequest request;
    request.source = ParameterSource::File;
    request.folder = folder.path().string();
    LoadedDetector d(tuned, request);
    d.setUp(44100, 1, 16);
    ASSERT_FALSE(tuned.autoTuning);
    EXPECT_EQ(d.noteEnergies().tuningOffset(), 0.25);
    const auto samples = wavtest::toSamples(
        wavtest::sine(44100, wavtest::midiFrequency(69, -40), 13 * 16384 / 44100.0 + 0.1, 0.5), 16);
    // Thirteen blocks include two picking blocks, 0 and 10, and the blocks after them, where a
    // tracking run could have stepped towards the flat tone.
    for (int index = 0; index < 13; ++index)
        analyse(d, blockOf(samples, index, d.blockLength()), index);
    EXPECT_EQ(d.noteEnergies().tuningOffset(), 0.25);
    EXPECT_EQ(d.noteEnergies().tuningNote(), -1);
}

} // namespace

namespace {

struct PathCase {
    int bits;
    int channels;
    bool karaoke;
};

class FastPathEqualsStepByStep : public ::testing::TestWithParam<PathCase> {};

// The Detector converts, windows and transforms in one fused pass with FFTW; the same
// block taken step by step (conversion, window, reference transform, then each stage
// by hand) must give the same note energies and the same chords.
TEST_P(FastPathEqualsStepByStep, SameEnergiesAndChords) {
    const PathCase& c = GetParam();
    SessionState fastSession;
    LoadedDetector fast(fastSession, builtIn());
    fast.setUp(44100, c.channels, c.bits, [&c](SessionState& loaded) { loaded.karaokeFold = c.karaoke; });
    const int n = fast.blockLength();

    SessionState session;
    session.karaokeFold = c.karaoke;
    BlockTransform transform;
    transform.prepare(n, c.channels, c.bits, c.karaoke);
    // From here the stages are wired by hand. The key detector receives a pointer to the table
    // inside the energies, so these must be created first and outlive it.
    NoteEnergies energies(session.parameters);
    energies.startRun(n, 44100, session.tuning());
    const NoteListBuilder builder(session.parameters);
    KeyDetector keys(session.parameters);
    keys.reset(44100, &energies.table());
    const ChordScorer scorer(session.parameters);
    // No key is known before the first block; later the loop carries each block's key into the
    // next.
    int32_t currentKey = -1;

    // The two channels hold different chords, so mixing them, or folding them for karaoke, gives a
    // spectrum unlike that of either channel alone.
    wavtest::Signal left = wavtest::chord(44100, {48, 60, 64, 67}, 4 * n / 44100.0 + 0.1, 0.2);
    wavtest::Signal right = wavtest::chord(44100, {57, 60, 64, 69}, 4 * n / 44100.0 + 0.1, 0.2);
    std::vector<int32_t> samples;
    if (c.channels == 1) {
        samples = wavtest::toSamples(left, c.bits);
    } else {
        const auto l = wavtest::toSamples(left, c.bits);
        const auto r = wavtest::toSamples(right, c.bits);
        // Samples are interleaved by channel. In the six-channel case the channels after the
        // second hold a constant instead of a tone.
        for (size_t i = 0; i < l.size(); ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                samples.push_back(ch == 0 ? l[i] : ch == 1 ? r[i] : 12345);
    }
    const auto bytes = wavtest::pcmBytes(samples, c.bits);
    const size_t blockBytes = static_cast<size_t>(c.bits / 8 * c.channels * n);

    std::vector<double> spectrum(2 * static_cast<size_t>(n));
    for (int index = 0; index < 4; ++index) {
        const uint8_t* block = bytes.data() + index * blockBytes;
        MediaTime position;
        position.type = timeSamples;
        position.u.sample = static_cast<uint32_t>(index * n);

        DetectionResult fastResult;
        fast.analyseBlock(block, position, fastResult);

        DetectionResult referenceResult;
        transform.convertBlock(block, spectrum.data());
        // The real samples sit in the even elements, so only these take the window before the
        // transform runs in place.
        for (int i = 0; i < n; ++i)
            spectrum[2 * i] *= transform.window()[i];
        fftForward(spectrum.data(), n);
        energies.accumulate(spectrum.data(), index);
        // The note list is built with the key of the block before, while the scorer below uses the
        // key just detected from that list. Swapping the two would change the chords.
        builder.build(energies.table(), currentKey, referenceResult.notes, referenceResult.topCount);
        referenceResult.key = keys.detectKey(position, referenceResult.notes);
        currentKey = referenceResult.key;
        scorer.score(referenceResult.notes, energies.table(), referenceResult.key, referenceResult.chords);

        // Rounding of either transform is relative to the largest bin.
        double scale = 1.0;
        // The scale starts at 1, so the tolerance cannot shrink to zero on a near-silent spectrum.
        for (double v : spectrum)
            scale = std::max(scale, std::fabs(v));
        std::vector<double> fastSpectrum(2 * static_cast<size_t>(n));
        fast.blockTransform().fullSpectrum(fastSpectrum.data());
        for (int i = 0; i < 2 * n; ++i)
            ASSERT_NEAR(fastSpectrum[i], spectrum[i], scale * 1e-12) << "element " << i;
        const std::vector<MidiNote>& fastRows = fast.noteEnergies().table().rows;
        const std::vector<MidiNote>& rows = energies.table().rows;
        for (size_t r = 0; r < fastRows.size(); ++r) {
            const double e = rows[r].current + rows[r].history;
            // The 1 in the tolerance covers rows near zero, where a purely relative bound would
            // demand exact equality.
            EXPECT_NEAR(fastRows[r].current + fastRows[r].history, e, 1e-9 * (1 + e)) << r;
        }
        EXPECT_EQ(fastResult.key, referenceResult.key);
        ASSERT_EQ(fastResult.chords.size(), referenceResult.chords.size());
        for (size_t i = 0; i < fastResult.chords.size(); ++i) {
            // Scores must match exactly although the energies may differ by rounding.
            EXPECT_EQ(fastResult.chords[i].score, referenceResult.chords[i].score);
            EXPECT_EQ(fastResult.chords[i].root, referenceResult.chords[i].root);
            EXPECT_EQ(fastResult.chords[i].mask, referenceResult.chords[i].mask);
        }
        EXPECT_EQ(fast.noteEnergies().tuningOffset(), energies.tuningOffset());
    }
    // Guards against an empty comparison: two tables without energy would agree as well.
    EXPECT_FALSE(fast.noteEnergies().table().rows[69 - 21].current == 0.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FastPathEqualsStepByStep,
                         ::testing::Values(PathCase{16, 1, false}, PathCase{16, 2, false},
                                           PathCase{16, 2, true}, PathCase{24, 1, false},
                                           PathCase{24, 2, true}, PathCase{16, 6, false}));

} // namespace
