// Synthesizes the bundled demo recording: a piano-like chord progression in C major with
// a bass line, 44100 Hz 16-bit stereo, and its chord annotation file beside it.
// Usage: make_demo <output folder>  -> <folder>/demo.wav and <folder>/demo.cho
// The output is the same on every run (no randomness), so its chords can be tested.
#include "tests/support/wav_writer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using namespace wavtest;

namespace {

constexpr int rate = 44100;
constexpr double leadIn = 0.5;      // seconds of silence before the first chord
constexpr double chordLength = 3.0; // seconds per chord
constexpr double tail = 0.5;        // seconds of silence after the last chord

struct ProgressionChord {
    const char* name; // as written in the annotation file
    double bass;      // MIDI note of the bass
    std::vector<double> voicing;
};

const std::vector<ProgressionChord> progression = {
    {"C", 36, {60, 64, 67}},  {"Am", 45, {57, 60, 64}},    {"F", 41, {57, 60, 65}},
    {"G", 43, {55, 59, 62}},  {"C", 36, {55, 60, 64}},     {"Am", 45, {60, 64, 69}},
    {"Dm", 38, {57, 62, 65}}, {"G", 43, {55, 59, 62, 67}}, {"C", 36, {60, 64, 67, 72}},
};

// A struck piano string: a few quickly weakening harmonics and an exponential decay.
ToneShape pianoTone() {
    return ToneShape{4, 0.35, 0.9, 0.004, 0.06};
}
ToneShape bassTone() {
    return ToneShape{3, 0.3, 0.5, 0.008, 0.08};
}

// Adds a note to both channels with a fixed pan (-1 left .. +1 right, equal power).
void addNote(Signal& left, Signal& right, double midiNote, double start, double duration, double amplitude,
             const ToneShape& shape, double pan) {
    const double angle = (pan + 1.0) * pi / 4.0;
    const double f = midiFrequency(midiNote);
    addTone(left, rate, f, start, duration, amplitude * std::cos(angle) * std::sqrt(2.0), shape);
    addTone(right, rate, f, start, duration, amplitude * std::sin(angle) * std::sqrt(2.0), shape);
}

int64_t frameAt(double seconds) {
    return static_cast<int64_t>(seconds * rate + 0.5);
}

bool writeAtomically(const fs::path& target, const std::string& text) {
    const fs::path temporary = target.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    return !error;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo <output folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "make_demo: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }

    const double total = leadIn + chordLength * static_cast<double>(progression.size()) + tail;
    Signal left = silence(rate, total), right = silence(rate, total);
    std::string annotations = "# Tonalyx demo: chord progression in C major, 44100 Hz\n";
    const double pans[] = {-0.5, -0.15, 0.2, 0.5};

    for (size_t i = 0; i < progression.size(); ++i) {
        const ProgressionChord& chord = progression[i];
        const double start = leadIn + chordLength * static_cast<double>(i);
        // Bass held for the whole chord; the chord struck on beats one and three of a bar.
        addNote(left, right, chord.bass, start, chordLength, 0.16, bassTone(), 0.0);
        for (int strike = 0; strike < 2; ++strike) {
            const double at = start + strike * chordLength / 2.0;
            const double length = strike == 0 ? chordLength / 2.0 + 0.2 : chordLength / 2.0;
            for (size_t n = 0; n < chord.voicing.size(); ++n)
                addNote(left, right, chord.voicing[n], at + 0.012 * static_cast<double>(n), length,
                        strike == 0 ? 0.10 : 0.075, pianoTone(), pans[n % 4]);
        }
        annotations +=
            "[" + std::to_string(frameAt(start)) + "] (" + chord.name + ")" + (i == 0 ? " [C]" : "") + "\n";
    }

    // Normalise to a peak of 80 % of full scale.
    double peak = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    const double gain = peak > 0 ? 0.8 / peak : 1.0;
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] *= gain;
        right[i] *= gain;
    }

    const Bytes wave = pcmWave(toStereo(left, right, 16), 2, rate, 16);
    const fs::path wavePath = folder / "demo.wav";
    const fs::path partPath = folder / "demo.wav.part";
    if (!writeBytes(partPath, wave) || (fs::rename(partPath, wavePath, error), error)) {
        std::fprintf(stderr, "make_demo: cannot write %s\n", wavePath.c_str());
        return 1;
    }
    if (!writeAtomically(folder / "demo.cho", annotations)) {
        std::fprintf(stderr, "make_demo: cannot write %s\n", (folder / "demo.cho").c_str());
        return 1;
    }
    std::printf("make_demo: wrote %s (%.1f s) and demo.cho\n", wavePath.c_str(), total);
    return 0;
}
