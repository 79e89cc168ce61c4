// Bars from the beats with qm-dsp's downbeat finder.
#include "beats/downbeat_finder.h"

#include <dsp/tempotracking/DownBeat.h>

#include <algorithm>
#include <vector>

namespace tonalyx {

namespace {

// How clearly the strongest phase of a metre of `length` beats stands out: the mean
// spectral difference at its beats over the mean at all of them. Each phase's mean is
// taken over the same number of beats for every metre compared (the first `used`), so that
// a metre with more phases, and fewer beats in each, is not favoured by chance alone.
double phaseContrast(const std::vector<double>& differences, size_t used, int length) {
    std::vector<double> sums(static_cast<size_t>(length), 0.0);
    std::vector<int> counts(static_cast<size_t>(length), 0);
    double total = 0;
    for (size_t i = 0; i < used; ++i) {
        sums[i % static_cast<size_t>(length)] += differences[i];
        counts[i % static_cast<size_t>(length)] += 1;
        total += differences[i];
    }
    if (total <= 0)
        return 0;
    double best = 0;
    for (size_t p = 0; p < sums.size(); ++p)
        if (counts[p] > 0)
            best = std::max(best, sums[p] / counts[p]);
    return best / (total / static_cast<double>(used));
}

} // namespace

int32_t DownbeatFinder::decimationFor(double sampleRate, int32_t hopFrames) {
    int32_t factor = 1;
    while (factor < 16 && factor * 2 <= hopFrames && sampleRate / (factor * 2) >= 2500)
        factor *= 2;
    return factor;
}

DownbeatFinder::DownbeatFinder(double sampleRate, int32_t hopFrames)
    : finder(std::make_unique<DownBeat>(static_cast<float>(sampleRate),
                                        static_cast<size_t>(decimationFor(sampleRate, hopFrames)),
                                        static_cast<size_t>(hopFrames))) {}

DownbeatFinder::~DownbeatFinder() = default;

void DownbeatFinder::push(const float* hopSamples) {
    finder->pushAudioBlock(hopSamples);
}

std::vector<int> DownbeatFinder::beatsInBar(const std::vector<double>& beats, int beatsPerBar) {
    std::vector<int> places(beats.size(), 1);
    if (beats.size() < 2)
        return places;
    size_t length = 0;
    const float* audio = finder->getBufferedAudio(length);
    std::vector<int> downbeats;
    int metre = beatsPerBar;
    bool found = false;
    if (metre == 0) {
        // The spectral differences at the beats do not depend on the metre; when it comes
        // out as 4, the search made for them is the answer already.
        finder->setBeatsPerBar(4);
        finder->findDownBeats(audio, length, beats, downbeats);
        std::vector<double> differences;
        finder->getBeatSD(differences);
        const size_t used = differences.size() - differences.size() % 12;
        metre = used > 0 && phaseContrast(differences, used, 3) > phaseContrast(differences, used, 4) ? 3 : 4;
        found = metre == 4;
    }
    if (!found) {
        finder->setBeatsPerBar(metre);
        downbeats.clear();
        finder->findDownBeats(audio, length, beats, downbeats);
    }
    if (downbeats.empty())
        return places;
    // Every downbeat found lies metre beats after the one before: the first one's phase
    // numbers all beats, those before it included.
    const int first = downbeats.front();
    for (size_t i = 0; i < beats.size(); ++i) {
        const int offset = static_cast<int>(i) - first;
        places[i] = ((offset % metre) + metre) % metre + 1;
    }
    return places;
}

} // namespace tonalyx
