// The demo recording: a piano-like chord progression in C major with a bass line,
// 44100 Hz 16-bit stereo, and its chord annotation text (also in the .lab form). Shared by
// the demo synthesizer (tools/make_demo) and the tests that scan it. Deterministic.
#pragma once

#include "audio/wave_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace demo {

namespace wavtest = tonalyx::wavtest;

inline constexpr int rate = 44100;
inline constexpr double leadIn = 0.5;      // seconds of silence before the first chord
inline constexpr double chordLength = 3.0; // seconds per chord
inline constexpr double tail = 0.5;        // seconds of silence after the last chord

struct SongChord {
    const char* name; // as written in the annotation file
    double bass;      // MIDI note of the bass
    std::vector<double> voicing;
};

inline const std::vector<SongChord>& progression() {
    static const std::vector<SongChord> chords = {
        {"C", 36, {60, 64, 67}},  {"Am", 45, {57, 60, 64}},    {"F", 41, {57, 60, 65}},
        {"G", 43, {55, 59, 62}},  {"C", 36, {55, 60, 64}},     {"Am", 45, {60, 64, 69}},
        {"Dm", 38, {57, 62, 65}}, {"G", 43, {55, 59, 62, 67}}, {"C", 36, {60, 64, 67, 72}},
    };
    return chords;
}

inline double totalSeconds() {
    return leadIn + chordLength * static_cast<double>(progression().size()) + tail;
}

// First sample frame of chord i.
inline int32_t chordStartFrame(size_t i) {
    return static_cast<int32_t>((leadIn + chordLength * static_cast<double>(i)) * rate + 0.5);
}

// A struck piano string: a few quickly weakening harmonics and an exponential decay.
inline wavtest::ToneShape pianoTone() {
    return wavtest::ToneShape{4, 0.35, 0.9, 0.004, 0.06};
}
inline wavtest::ToneShape bassTone() {
    return wavtest::ToneShape{3, 0.3, 0.5, 0.008, 0.08};
}

// Adds a note to both channels with a fixed pan (-1 left .. +1 right, equal power).
inline void addNote(wavtest::Signal& left, wavtest::Signal& right, double midiNote, double start,
                    double duration, double amplitude, const wavtest::ToneShape& shape, double pan) {
    const double angle = (pan + 1.0) * wavtest::pi / 4.0;
    const double f = wavtest::midiFrequency(midiNote);
    wavtest::addTone(left, rate, f, start, duration, amplitude * std::cos(angle) * std::sqrt(2.0), shape);
    wavtest::addTone(right, rate, f, start, duration, amplitude * std::sin(angle) * std::sqrt(2.0), shape);
}

// The whole WAV file.
inline wavtest::Bytes waveFile() {
    using namespace wavtest;
    const double total = totalSeconds();
    Signal left = silence(rate, total), right = silence(rate, total);
    const double pans[] = {-0.5, -0.15, 0.2, 0.5};
    for (size_t i = 0; i < progression().size(); ++i) {
        const SongChord& chord = progression()[i];
        const double start = leadIn + chordLength * static_cast<double>(i);
        // Bass held for the whole chord; the chord struck on beats one and three of a bar,
        // its notes a few milliseconds apart like a hand on the keys.
        addNote(left, right, chord.bass, start, chordLength, 0.16, bassTone(), 0.0);
        for (int strike = 0; strike < 2; ++strike) {
            const double at = start + strike * chordLength / 2.0;
            const double length = strike == 0 ? chordLength / 2.0 + 0.2 : chordLength / 2.0;
            for (size_t n = 0; n < chord.voicing.size(); ++n)
                addNote(left, right, chord.voicing[n], at + 0.012 * static_cast<double>(n), length,
                        strike == 0 ? 0.10 : 0.075, pianoTone(), pans[n % 4]);
        }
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
    return pcmWave(toStereo(left, right, 16), 2, rate, 16);
}

// The chord annotation text: one "[sample] (chord)" line per chord, the key on the first.
inline std::string annotationText() {
    std::string text = "# Tonalyx demo: chord progression in C major, 44100 Hz\n";
    for (size_t i = 0; i < progression().size(); ++i)
        text += "[" + std::to_string(chordStartFrame(i)) + "] (" + progression()[i].name + ")" +
                (i == 0 ? " [C]" : "") + "\n";
    return text;
}

// The same chords as a reference in the .lab form (seconds, Harte labels), with the silence
// before and after marked "N", for the tools that read corpora of that form.
inline std::string labText() {
    auto harte = [](const std::string& name) {
        return name.back() == 'm' ? name.substr(0, name.size() - 1) + ":min" : name + ":maj";
    };
    auto seconds = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", value);
        return std::string(text);
    };
    const size_t count = progression().size();
    std::string text = seconds(0.0) + " " + seconds(leadIn) + " N\n";
    for (size_t i = 0; i < count; ++i)
        text += seconds(leadIn + chordLength * static_cast<double>(i)) + " " +
                seconds(leadIn + chordLength * static_cast<double>(i + 1)) + " " +
                harte(progression()[i].name) + "\n";
    text +=
        seconds(leadIn + chordLength * static_cast<double>(count)) + " " + seconds(totalSeconds()) + " N\n";
    return text;
}

} // namespace demo
