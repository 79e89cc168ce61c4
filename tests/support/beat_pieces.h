// Test pieces with known beats: a click on every beat, a kick drum and a new chord at the
// start of every bar, at a steady tempo. The beat trackers' tests and the command line's
// beat tests build their recordings from these.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/wave_writer.h"

namespace beattest {

struct BeatPiece {
    tonalyx::wavtest::Signal signal;
    std::vector<double> beats; // seconds of every beat
    std::vector<int> places;   // its place in the bar, 1 the first
};

// bars bars of beatsPerBar beats at bpm, after lead seconds of silence. Each beat is a
// 25 ms burst of a 2 kHz tone with a sharp attack; a bar's first beat also has a falling
// 45 Hz kick and the bar's chord (one of four triads in turn) sounds from there to the next.
inline BeatPiece clickPiece(int rate, double bpm, int beatsPerBar, int bars, double lead = 0.5) {
    using namespace tonalyx::wavtest;
    BeatPiece piece;
    const double beat = 60.0 / bpm;
    const double total = lead + bars * beatsPerBar * beat + 1.0;
    piece.signal = silence(rate, total);
    const std::vector<std::vector<double>> chords = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (int bar = 0; bar < bars; ++bar) {
        const double start = lead + bar * beatsPerBar * beat;
        addChord(piece.signal, rate, chords[static_cast<size_t>(bar) % chords.size()], start,
                 beatsPerBar * beat, 0.08, pianoShape());
        for (int k = 0; k < beatsPerBar; ++k) {
            const double t = start + k * beat;
            piece.beats.push_back(t);
            piece.places.push_back(k + 1);
            addTone(piece.signal, rate, 2000.0, t, 0.025, k == 0 ? 0.5 : 0.3,
                    ToneShape{1, 0.5, 120.0, 0.0005, 0.005});
            if (k == 0) {
                const size_t first = static_cast<size_t>(t * rate + 0.5);
                for (size_t i = 0; i < static_cast<size_t>(0.15 * rate) && first + i < piece.signal.size();
                     ++i) {
                    const double s = static_cast<double>(i) / rate;
                    piece.signal[first + i] +=
                        0.6 * std::exp(-25 * s) *
                        std::sin(2 * pi * (45 * s + 60 * (1 - std::exp(-30 * s)) / 30));
                }
            }
        }
    }
    return piece;
}

} // namespace beattest
