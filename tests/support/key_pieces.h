// Test pieces in a known key: cadences of piano-like chords (five harmonics, decaying,
// struck on every beat) over their bass note, for the key stage's tests from the engine
// to the window.
#pragma once

#include <vector>

#include "audio/wave_writer.h"

namespace keytest {

namespace wavtest = tonalyx::wavtest;

// Each chord as MIDI notes, its bass note first.
using Progression = std::vector<std::vector<double>>;

// i-iv-V-i in A minor, with the raised leading tone (G#) in the dominant.
inline const Progression aMinorCadence = {
    {45, 57, 60, 64, 69}, {50, 57, 62, 65, 69}, {40, 56, 59, 64, 68}, {45, 57, 60, 64, 69}};
// I-IV-V-I in C major, and in E major.
inline const Progression cMajorCadence = {
    {48, 60, 64, 67, 72}, {41, 60, 65, 69, 72}, {43, 59, 62, 67, 71}, {48, 60, 64, 67, 72}};
inline const Progression eMajorCadence = {
    {40, 56, 59, 64, 68}, {45, 57, 61, 64, 69}, {47, 59, 63, 66, 71}, {40, 56, 59, 64, 68}};
// I-IV-V-I in F major, whose IV is Bb.
inline const Progression fMajorCadence = {
    {41, 57, 60, 65, 69}, {46, 58, 62, 65, 70}, {48, 55, 60, 64, 67}, {41, 57, 60, 65, 69}};
// C major with secondary dominants: I V/vi vi V/ii ii V/V V I (A7 brings C#, D7 brings F#).
inline const Progression cMajorSecondaryDominants = {
    {48, 60, 64, 67, 72}, {40, 56, 59, 62, 64}, {45, 57, 60, 64, 69}, {45, 55, 61, 64, 67},
    {50, 57, 62, 65, 69}, {50, 54, 57, 60, 66}, {43, 59, 62, 65, 67}, {48, 60, 64, 67, 72}};

// The progression `times` over, each chord `chordSeconds` long and struck twice.
inline wavtest::Signal piece(int rate, const Progression& chords, double chordSeconds, int times) {
    wavtest::Signal s;
    double at = 0.0;
    for (int round = 0; round < times; ++round)
        for (const std::vector<double>& chord : chords) {
            for (int strike = 0; strike < 2; ++strike)
                wavtest::addChord(s, rate, chord, at + strike * chordSeconds / 2, chordSeconds / 2, 0.06);
            at += chordSeconds;
        }
    s.resize(static_cast<size_t>(at * rate + 0.5), 0.0);
    return s;
}

} // namespace keytest
