// Tempo, bars and the nearest bar line.
#include "run/beat_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tonalyx {

// The median keeps one missed beat from shifting the tempo: beats at 0, 0.5, 1 and 2 seconds have
// spacings 0.5, 0.5 and 1, so the result is 60 / 0.5 = 120.
double beatTempo(const BeatTrack& beats) {
    std::vector<double> spacings;
    // Pairs that don't move forward in time are left out, so every spacing is positive and the
    // division at the end can't be by zero.
    for (size_t i = 1; i < beats.size(); ++i)
        if (beats[i].seconds > beats[i - 1].seconds)
            spacings.push_back(beats[i].seconds - beats[i - 1].seconds);
    if (spacings.empty())
        return 0.0;
    const size_t middle = spacings.size() / 2;
    std::nth_element(spacings.begin(), spacings.begin() + static_cast<std::ptrdiff_t>(middle),
                     spacings.end());
    double median = spacings[middle];
    // For an even count the lower middle value is the largest of the left part, which nth_element
    // leaves unsorted. Spacings 0.4, 0.5, 0.6 and 0.7 give (0.6 + 0.5) / 2 = 0.55.
    if (spacings.size() % 2 == 0) {
        const double below =
            *std::max_element(spacings.begin(), spacings.begin() + static_cast<std::ptrdiff_t>(middle));
        median = (median + below) / 2.0;
    }
    return 60.0 / median;
}

// The upper bound keeps the cast within int32_t, and a NaN fails both comparisons and gives 0.
int32_t wholeTempo(double tempo) {
    return tempo > 0.0 && tempo < 100000.0 ? static_cast<int32_t>(tempo + 0.5) : 0;
}

std::vector<Bar> barsOf(const BeatTrack& beats) {
    std::vector<Bar> bars;
    for (size_t i = 0; i < beats.size(); ++i) {
        // Beats before the first beat 1 form a bar of their own: places 3, 4, 1, 2, 3 give the
        // bars [0, 2) and [2, 5).
        if (bars.empty() || beats[i].beatInBar == 1)
            bars.push_back(Bar{i, i + 1});
        else
            bars.back().end = i + 1;
    }
    return bars;
}

int64_t nearestBarFrame(const BeatTrack& beats, int64_t frame, int32_t rate) {
    int64_t best = frame;
    int64_t bestDistance = -1;
    for (const Bar& bar : barsOf(beats)) {
        const int64_t line = static_cast<int64_t>(std::llround(beats[bar.first].seconds * rate));
        const int64_t distance = std::llabs(line - frame);
        // A distance of -1 means no line has been seen yet. The strict comparison keeps the
        // earlier line on a tie.
        if (bestDistance < 0 || distance < bestDistance) {
            best = line;
            bestDistance = distance;
        }
    }
    return std::max<int64_t>(best, 0);
}

// Returns the first line it meets, so the beats must be in time order. A line exactly on frame
// does not count, which lets barLoop pass a loop's start and get its end.
int64_t barLineAfter(const BeatTrack& beats, int64_t frame, int32_t rate, int64_t fallback) {
    for (const Bar& bar : barsOf(beats)) {
        const int64_t line = static_cast<int64_t>(std::llround(beats[bar.first].seconds * rate));
        if (line > frame)
            return line;
    }
    return fallback;
}

// The drag may run either way. With lines at frames 0, 2000 and 4000, a drag from 1900 to 2300
// snaps both ends to 2000, so the bar around its middle, 2100, is looped: 2000 to 4000.
BarLoop barLoop(const BeatTrack& beats, int64_t from, int64_t to, int32_t rate, int64_t songEnd) {
    const int64_t first = std::min(from, to);
    const int64_t last = std::max(from, to);
    const std::vector<Bar> bars = barsOf(beats);
    if (bars.empty())
        return {first, last};
    BarLoop loop{std::min(nearestBarFrame(beats, first, rate), songEnd),
                 std::min(nearestBarFrame(beats, last, rate), songEnd)};
    if (loop.end > loop.start)
        return loop;
    // The bar holding the drag's middle: from the last line at or before it (the first
    // line when it lies before all) to the next.
    const int64_t middle = first + (last - first) / 2;
    loop.start = static_cast<int64_t>(std::llround(beats[bars.front().first].seconds * rate));
    for (const Bar& bar : bars) {
        const int64_t line = static_cast<int64_t>(std::llround(beats[bar.first].seconds * rate));
        if (line <= middle)
            loop.start = line;
    }
    // The start is clamped before the end is looked up, because the end is the next line after the
    // final start.
    loop.start = std::min(std::max<int64_t>(loop.start, 0), songEnd);
    loop.end = barLineAfter(beats, loop.start, rate, songEnd);
    return loop;
}

} // namespace tonalyx
