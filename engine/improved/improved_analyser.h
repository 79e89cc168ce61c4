// The improved detection mode, a second pipeline beside the Detector that fills the same
// DetectionResult records: decimating front end -> tuning estimator -> chroma -> steady
// chroma (a scan's drum hits held down) -> chord evidence (with no chord) -> switch-penalty
// decoder -> the decided chord's bass, with the key stage beside the chords. It analyses several hops per
// block, and a hop's result is ready only once the decoder has decided it: a fixed lag of hops later in a
// play run, at the end in a scan (which traces back the whole path). The run takes ready results with
// nextResult after every block and after finish.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/wave_format.h"
#include "engine/analyser.h"
#include "engine/chord_list.h"
#include "engine/improved/chord_evidence.h"
#include "engine/improved/chroma_builder.h"
#include "engine/improved/decimating_front_end.h"
#include "engine/improved/inversion_chooser.h"
#include "engine/improved/key_estimator.h"
#include "engine/improved/steady_chroma.h"
#include "engine/improved/switch_decoder.h"
#include "engine/improved/tuning_estimator.h"

namespace tonalyx {

class DetectionResult;
struct SessionState;

class ImprovedAnalyser final : public Analyser {
public:
    // The session is not owned; it must outlive the analyser. Its chords do not depend on
    // the key; the key stage's key is reported beside them.
    explicit ImprovedAnalyser(SessionState& session);
    ImprovedAnalyser(const ImprovedAnalyser&) = delete;
    ImprovedAnalyser& operator=(const ImprovedAnalyser&) = delete;

    AnalysisMode mode() const override { return AnalysisMode::Improved; }
    // After the parameter load (the session's improved values are in force). A whole
    // recording is decided along the whole path (unless improved_ScanFixedLag asks for the
    // fixed lag); its expected length lets the path allocate once.
    void setUp(const AnalyserConfig& config) override;
    // Forgets what was heard so far (a play run's seek), keeping the set-up.
    void restart() override;
    void analyseBlock(const uint8_t* block, const MediaTime& position) override;
    // After the last block: decides every hop not yet decided.
    void finish() override;
    // The next decided hop's result, in order; false when none is ready.
    bool nextResult(DetectionResult& result) override;
    // Which mode ran, how it reads and decides, and every improved-mode value in force.
    std::string modeDescription() const override;
    // The recording's key from the hops so far.
    AnalysisSummary summary() const override;

    int32_t blockLength() const override { return front.frameLength(); }
    int32_t hop() const override { return front.hop(); }
    bool decidesWholePath() const { return decoder.lag() == 0; }
    int32_t decisionLag() const { return decoder.lag(); }
    int64_t hopsAnalysed() const { return decoder.hopCount(); }
    double tuningOffset() const { return tuning.offset(); }
    const MidiReference& noteTable() const { return chroma.table(); }
    const DecimatingFrontEnd& frontEnd() const { return front; }
    // The treble and bass chroma of the hop whose result nextResult handed out last, until
    // the next block is analysed.
    const std::array<float, 12>& resultTreble() const { return heldHop(emitted - 1).treble; }
    const std::array<float, 12>& resultBass() const { return heldHop(emitted - 1).bass; }

private:
    struct Hop {
        int64_t start = 0;
        double tuning = 0.0;
        std::array<float, 12> treble{};
        std::array<float, 12> bass{};
        double trebleTotal = 0.0;
        std::array<int16_t, ChordEvidence::stateCount> scores{}; // thousandths of a hop's score
        int16_t state = -1;
        int8_t bassInterval = 0; // of the decided chord, semitones above its root
        bool silent = true;
        int8_t keyState = -1;
        std::array<int16_t, 12> keyScores{}; // KeyEstimator::pairScores
    };
    // A hop still held (any of a scan's, the last few of a play run's); an empty one else.
    const Hop& heldHop(int64_t index) const {
        static const Hop none;
        if (index < 0 || hops.empty())
            return none;
        const int64_t slot = decoder.lag() > 0 ? index % static_cast<int64_t>(hops.size()) : index;
        return hops[static_cast<size_t>(slot)];
    }

    // Everything heard so far forgotten; the stages prepared from the configuration.
    void startStream();
    Hop& hopAt(int64_t index);
    // The recording's frame at a frame of the stream the front end was given.
    int64_t recordingFrame(int64_t streamFrame) const;
    void fillResult(const Hop& hop, int64_t index, DetectionResult& result);
    // A hop's steady chroma into its scores, the decoder and the key stage.
    void scoreHop();
    // The key stage's hop, beside the chord decoder's.
    void observeKey(Hop& hop);
    // The bass of decided hops: a fixed lag names it from the chord's run so far, hop by
    // hop; the whole path from each run of one chord as a whole.
    void nameBassSoFar(int64_t index);
    void nameBassOfRuns(int64_t first, int64_t end);

    SessionState& session;
    DecimatingFrontEnd front;
    TuningEstimator tuning;
    ChromaBuilder chroma;
    SteadyChroma steady;
    ChordEvidence evidence;
    SwitchDecoder decoder;
    InversionChooser inversions;
    int16_t spanState = -1; // the chord of the run the fixed lag's bass sums belong to
    KeyEstimator keyStage;
    std::vector<Hop> hops; // whole path: every hop; fixed lag: a ring
    std::vector<double> scores;
    std::vector<int16_t> traced;
    std::vector<int16_t> tracedKeys;
    std::array<std::pair<int32_t, int32_t>, chordListLimit - 1> ranking{}; // score, chord
    Chroma heardChroma;                                                    // as the chroma builder made it
    Chroma frameChroma; // steady, as the chords and keys take it
    int64_t hopsHeard = 0;
    // The recording's frame at the start of each of the last blocks, by block number:
    // as many as a frame and the filter's reach span.
    std::vector<int64_t> blockFrames;
    int64_t blocksPushed = 0;
    // The configuration, as set up.
    AnalyserConfig config;
    ImprovedValues values;
    TuningSettings tuningSettings;
    bool karaokeFold = false;
    int32_t rate = 0;
    double hopSeconds = 0.0;
    double resultOffset = 0.0;
    double silenceFactor = 0.0; // share of the loudest frame below which a frame is silent
    double loudest = 0.0;       // treble energy of the loudest frame so far
    bool autoTune = true;
    int64_t decided = 0; // hops decided so far
    int64_t emitted = 0; // hops handed out
};

} // namespace tonalyx
