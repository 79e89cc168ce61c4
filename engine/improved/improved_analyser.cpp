// The improved mode's per-block pipeline and the results of decided hops.
#include "engine/improved/improved_analyser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/errors.h"
#include "engine/detection_result.h"
#include "engine/heapable.h"
#include "engine/int_math.h"
#include "engine/session_state.h"

namespace tonalyx {

namespace {

// Per-hop scores are kept to display precision: thousandths of the unscaled score.
// Clamped first (its bounds are whole, so that changes nothing), then rounded half away from
// zero as std::round does, without a library call: the fraction left by truncation is exact.
int16_t storedScore(double hopScore, double hopSeconds) {
    const double v = std::clamp(hopScore / hopSeconds * 1000.0, -32768.0, 32767.0);
    const auto whole = static_cast<int32_t>(v);
    const double fraction = v - whole;
    // Without branches: the fraction's side is as good as random.
    return static_cast<int16_t>(whole + static_cast<int32_t>(fraction >= 0.5) -
                                static_cast<int32_t>(fraction <= -0.5));
}

} // namespace

ImprovedAnalyser::ImprovedAnalyser(SessionState& session) : session(session) {}

void ImprovedAnalyser::setUp(const AnalyserConfig& runConfig) {
    // The configuration is taken once: a restart starts the stream from it again, whatever
    // the session holds by then.
    config = runConfig;
    values = session.improved;
    // A load has checked them; a session filled otherwise is refused here, before any stage.
    values.check();
    tuningSettings = session.tuning();
    karaokeFold = session.karaokeFold;
    startStream();
}

void ImprovedAnalyser::startStream() {
    const int32_t sampleRate = config.sampleRate;
    const bool wholePath = config.wholeRecording;
    const int64_t expectedFrames = config.expectedFrames;
    rate = sampleRate;
    front.prepare(sampleRate, config.channels, config.bitsPerSample, values, karaokeFold);
    hopSeconds = static_cast<double>(front.hop()) / sampleRate;
    const int64_t reach = front.frameLength() + static_cast<int64_t>(front.filter().size());
    blockFrames.assign(static_cast<size_t>(reach / front.frameLength() + 2), 0);
    blocksPushed = 0;
    resultOffset = values[ImprovedParam::improved_ResultOffset];
    silenceFactor = std::pow(10.0, -values[ImprovedParam::improved_SilenceRange] / 20.0);
    loudest = 0.0;
    tuning.prepare(front.binWidth(), front.binCount(), values);
    chroma.prepare(front.binWidth(), front.binCount(), values);
    autoTune = tuningSettings.followsMusic;
    if (!autoTune)
        chroma.setTuning(tuningSettings.presetOffset);
    evidence.prepare(values, hopSeconds);

    const int32_t lagLength = values.wholeNumber(ImprovedParam::improved_DecisionLag);
    const bool fixedLag = !wholePath || values[ImprovedParam::improved_ScanFixedLag] > 0;
    const int32_t lag = fixedLag ? lagLength : 0;
    steady.prepare(values, lag == 0);
    hopsHeard = 0;
    const int64_t expectedHops =
        expectedFrames > 0 ? expectedFrames / front.hop() + 2 * front.hopsPerBlock() : 0;
    const double penalty = values[ImprovedParam::improved_SwitchPenalty] * 16384.0 / 44100.0;
    decoder.prepare(ChordEvidence::stateCount, penalty, lag, expectedHops);
    inversions.prepare(values);
    spanState = -1;

    hops.clear();
    if (lag > 0)
        hops.assign(static_cast<size_t>(lag + 2 * (front.hopsPerBlock() + 1) + 1), Hop{});
    else
        hops.reserve(static_cast<size_t>(expectedHops));
    scores.assign(ChordEvidence::stateCount, 0.0);
    traced.reserve(static_cast<size_t>(lag > 0 ? lag + 1 : expectedHops));
    keyStage.prepare(hopSeconds, lag == 0, expectedHops);
    tracedKeys.reserve(traced.capacity());
    decided = 0;
    emitted = 0;
}

ImprovedAnalyser::Hop& ImprovedAnalyser::hopAt(int64_t index) {
    if (decoder.lag() > 0)
        return hops[static_cast<size_t>(index % static_cast<int64_t>(hops.size()))];
    return hops[static_cast<size_t>(index)];
}

void ImprovedAnalyser::restart() {
    if (rate <= 0)
        throw TextException("Detector: restarted before set-up");
    startStream();
}

int64_t ImprovedAnalyser::recordingFrame(int64_t streamFrame) const {
    // A frame starts at most a frame length and the filter's reach before the block
    // that completes it.
    const int64_t n = front.frameLength();
    const int64_t block = streamFrame / n;
    return blockFrames[static_cast<size_t>(block % static_cast<int64_t>(blockFrames.size()))] +
           (streamFrame - block * n);
}

void ImprovedAnalyser::analyseBlock(const uint8_t* block, const MediaTime& position) {
    if (rate <= 0 || !block)
        throw TextException("Detector: block analysed before set-up");
    const int64_t firstFrame = position.u.sample;
    blockFrames[static_cast<size_t>(blocksPushed % static_cast<int64_t>(blockFrames.size()))] = firstFrame;
    ++blocksPushed;
    const int32_t frames = front.pushBlock(block);
    for (int32_t i = 0; i < frames; ++i) {
        const double* magnitudes = front.magnitudes(i);
        const int64_t index = hopsHeard++;
        // The tuning is measured once per frame length, on the hops that start one.
        if (autoTune && index % front.hopsPerBlock() == 0 && tuning.observe(magnitudes))
            chroma.setTuning(tuning.offset());
        chroma.build(magnitudes, heardChroma);
        if (decoder.lag() == 0)
            hops.emplace_back();
        Hop& hop = hopAt(index);
        hop.start = recordingFrame(front.frameStart(i));
        hop.tuning = autoTune ? tuning.offset() : tuningSettings.presetOffset;
        steady.push(heardChroma);
        while (steady.take(frameChroma))
            scoreHop();
    }
}

void ImprovedAnalyser::scoreHop() {
    const int64_t index = decoder.hopCount();
    evidence.score(frameChroma, scores.data());
    decoder.step(scores.data());

    Hop& hop = hopAt(index);
    double total = 0.0;
    for (size_t p = 0; p < 12; ++p) {
        hop.treble[p] = static_cast<float>(frameChroma.treble[p]);
        hop.bass[p] = static_cast<float>(frameChroma.bass[p]);
        total += frameChroma.treble[p];
    }
    hop.trebleTotal = total;
    // Silence, and what is left of the music far below its loudest, has no chord.
    loudest = std::max(loudest, total);
    hop.silent = !(total > 0.0) || total < loudest * silenceFactor;
    for (int32_t c = 0; c < ChordEvidence::stateCount; ++c)
        hop.scores[static_cast<size_t>(c)] = storedScore(scores[static_cast<size_t>(c)], hopSeconds);
    hop.state = -1;
    observeKey(hop);

    if (decoder.lag() > 0 && decoder.lagDecision() >= 0) {
        Hop& decidedHop = hopAt(decoder.decidedHop());
        decidedHop.state = static_cast<int16_t>(decoder.lagDecision());
        // Against the loudest frame heard by the time of the decision.
        decidedHop.silent = decidedHop.silent || decidedHop.trebleTotal < loudest * silenceFactor;
        nameBassSoFar(decoder.decidedHop());
        decided = decoder.decidedHop() + 1;
    }
}

void ImprovedAnalyser::finish() {
    steady.end();
    while (steady.take(frameChroma))
        scoreHop();
    decoder.traceBack(decided, traced);
    keyStage.finish();
    if (decidesWholePath())
        keyStage.traceBack(decided, tracedKeys);
    for (size_t i = 0; i < traced.size(); ++i) {
        Hop& settled = hopAt(decided + static_cast<int64_t>(i));
        settled.state = traced[i];
        if (decidesWholePath())
            settled.keyState = static_cast<int8_t>(tracedKeys[i]);
    }
    if (decoder.lag() > 0) {
        for (int64_t h = decided; h < decoder.hopCount(); ++h)
            nameBassSoFar(h);
    } else {
        nameBassOfRuns(decided, decoder.hopCount());
        // The whole recording is heard by now: a quiet start is silent against the
        // loudest frame of all, not only the loudest before it.
        for (int64_t h = decided; h < decoder.hopCount(); ++h) {
            Hop& hop = hopAt(h);
            hop.silent = hop.silent || hop.trebleTotal < loudest * silenceFactor;
        }
    }
    decided = decoder.hopCount();
}

void ImprovedAnalyser::nameBassSoFar(int64_t index) {
    Hop& hop = hopAt(index);
    if (hop.state != spanState) {
        inversions.startSpan();
        spanState = hop.state;
    }
    inversions.add(hop.bass, hop.trebleTotal);
    hop.bassInterval =
        static_cast<int8_t>(hop.state < 0 ? 0 : inversions.bassOf(evidence.chordOf(hop.state)));
}

void ImprovedAnalyser::nameBassOfRuns(int64_t first, int64_t end) {
    for (int64_t start = first; start < end;) {
        const int16_t state = hopAt(start).state;
        int64_t stop = start;
        inversions.startSpan();
        for (; stop < end && hopAt(stop).state == state; ++stop)
            inversions.add(hopAt(stop).bass, hopAt(stop).trebleTotal);
        const auto bass = static_cast<int8_t>(state < 0 ? 0 : inversions.bassOf(evidence.chordOf(state)));
        for (; start < stop; ++start)
            hopAt(start).bassInterval = bass;
    }
}

bool ImprovedAnalyser::nextResult(DetectionResult& result) {
    if (emitted >= decided)
        return false;
    fillResult(hopAt(emitted), emitted, result);
    ++emitted;
    return true;
}

void ImprovedAnalyser::fillResult(const Hop& hop, int64_t index, DetectionResult& result) {
    result.position.type = timeSamples;
    result.position.u.sample =
        static_cast<uint32_t>(hop.start + static_cast<int64_t>(resultOffset * front.frameLength()));
    result.sampleRate = rate;
    result.blockNumber = static_cast<int32_t>(index);
    result.tuning = hop.tuning;

    // The note list as the default mode shapes it: shares of the treble chroma, the
    // strongest seven kept, their weights in thousandths.
    const MidiReference& table = chroma.table();
    NoteList& notes = result.notes;
    notes.clear();
    result.topCount = noteListTopCount;
    double total = 0.0;
    for (float v : hop.treble)
        total += v;
    const int32_t middleC = 60 - table.rows.front().note;
    for (int32_t p = 0; p < 12; ++p) {
        const double share = total > 0.0 ? hop.treble[static_cast<size_t>(p)] / total : 0.0;
        notes.emplace_back(share, table.rows[static_cast<size_t>(middleC + p)].frequency, middleC + p, 0);
    }
    rankOrder(notes);
    notes.resize(static_cast<size_t>(noteListTopCount));
    double kept = 0.0;
    for (const FrequencyEntry& entry : notes)
        kept += entry.energy;
    for (FrequencyEntry& entry : notes)
        entry.weight = kept == 0.0 ? 0 : truncToInt(entry.energy / kept * 1000 + 0.5);

    // The key with its mode; the major-key index names it with its relative minor.
    result.localKey = hop.silent ? MusicalKey{} : KeyEstimator::keyOf(hop.keyState);
    result.key = result.localKey.relativeMajor();
    result.keyScores.assign(hop.keyScores.begin(), hop.keyScores.end());

    // The decoder's choice first, then the best other scores.
    ChordList& chords = result.chords;
    chords.clear();
    if (hop.silent || hop.state < 0 || hop.state == ChordEvidence::noChord)
        return;
    const ChordValue chosen = evidence.chordOf(hop.state);
    chords.push_back(
        ChordScore(hop.scores[static_cast<size_t>(hop.state)], chosen.root, chosen.mask, hop.bassInterval));
    // The best others by score, equal ones by index: a total order, so the few best kept
    // in order while the scores go by are what a sort of them all would put first.
    const auto better = [](const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    };
    const auto others = static_cast<size_t>(chordListLimit - 1);
    size_t held = 0;
    for (int32_t c = 0; c < ChordEvidence::chordCount; ++c) {
        if (c == hop.state)
            continue;
        const std::pair<int32_t, int32_t> entry{hop.scores[static_cast<size_t>(c)], c};
        if (held == others && !better(entry, ranking[others - 1]))
            continue;
        size_t at = held < others ? held++ : others - 1;
        for (; at > 0 && better(entry, ranking[at - 1]); --at)
            ranking[at] = ranking[at - 1];
        ranking[at] = entry;
    }
    for (size_t i = 0; i < held; ++i) {
        const ChordValue chord = evidence.chordOf(ranking[i].second);
        chords.push_back(ChordScore(ranking[i].first, chord.root, chord.mask));
    }
}

void ImprovedAnalyser::observeKey(Hop& hop) {
    keyStage.observe(frameChroma, hop.silent);
    for (size_t k = 0; k < 12; ++k)
        hop.keyScores[k] = static_cast<int16_t>(keyStage.pairScores()[k]);
    // Outside a scan the key stage decides each hop as it comes; a scan's keys are traced back.
    hop.keyState = static_cast<int8_t>(decidesWholePath() ? -1 : keyStage.currentKey());
}

AnalysisSummary ImprovedAnalyser::summary() const {
    AnalysisSummary found;
    found.recordingKey = keyStage.recordingKey();
    return found;
}

std::string ImprovedAnalyser::modeDescription() const {
    char line[200];
    std::snprintf(line, sizeof line, "\nDetection mode: improved (frame %d, hop %d, decimation %d, %s)\n",
                  blockLength(), hop(), front.decimation(),
                  decidesWholePath() ? "whole path traced back" : "fixed lag");
    std::string text = line;
    if (!decidesWholePath()) {
        text.pop_back();
        text.pop_back();
        std::snprintf(line, sizeof line, " of %d hops)\n", decisionLag());
        text += line;
    }
    for (size_t i = 0; i < improvedParameterDefinitions.size(); ++i)
        text += "Improved " + std::string(improvedParameterDefinitions[i].name) + " = " +
                formatParameterValue(values[static_cast<ImprovedParam>(i)]) + "\n";
    return text;
}

} // namespace tonalyx
