// The detection engine of one run: set-up for a sample format, the parameters it
// loaded, the per-block transform and note energies, and the state that harmony
// analysis, annotation scoring and the trace keep between blocks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wave_format.h"
#include "engine/chord_map.h"
#include "engine/fft.h"
#include "engine/key_detector.h"
#include "engine/midi_reference.h"
#include "engine/parameters.h"

namespace tonalyx {

struct RunOptions;
struct ScorePoint;
class DetectionResult;

// The window of the length last used, shared by every Detector; rebuilt when N changes.
extern std::vector<double> hannWindow;

// Rebuilds hannWindow for length n when it does not have n elements.
void prepareHannWindow(int32_t n);

class Detector {
public:
    // The run options are not owned; they must outlive the Detector.
    explicit Detector(const RunOptions* options);
    ~Detector();
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // --- set-up and per-block analysis (detector.cpp, analyse_block.cpp) ---

    // Prepares a run for the sample format; loads the parameters and fixes N. Raises
    // TextException "Detector: invalid bits per sample" for widths other than 16 and 24.
    void setUp(int32_t sampleRate, int32_t channels, int32_t bitsPerSample);

    // One block of fftLength frames of interleaved little-endian PCM into spectrum
    // (real parts, imaginary parts 0).
    void convertBlock(const uint8_t* block);

    // Convert, window, transform, note energies, harmony analysis, blockCount + 1, trace.
    void analyseBlock(const uint8_t* block, const MediaTime& position, DetectionResult& result);

    // Ages the note energies, credits bins 0..N/2-1 to their notes and moves the tuning
    // estimate (note_energies.cpp).
    void accumulateNoteEnergies();

    // --- parameters (parameter_loading.cpp) ---

    void loadParameters();
    // Writes the parameter block to the trace stream; nothing without a stream.
    virtual void dumpParameters(const std::string& title);
    // "Parameter source: ...\n".
    std::string describeParameterSource();
    bool readParameterFile(const std::filesystem::path& path);
    bool readParameterRegistry();
    bool writeParameterRegistry();
    bool lookupParameter(const std::string& name, double& value) const;

    // --- harmony analysis (harmony_analysis.cpp) ---

    void analyseHarmony(const MediaTime& position, DetectionResult& result);

    // --- annotation scoring (annotations.cpp) ---

    void readAnnotationFile(const std::filesystem::path& path);
    void checkScorePoint(const MediaTime& position, DetectionResult& result);

    // --- trace output (trace.cpp) ---

    void traceResult(const MediaTime& position, const DetectionResult& result);

    // Members, in this order.
    const RunOptions* runOptions;
    MidiReference noteTable;
    int32_t currentKey = -1;
    bool useKey = true; // use the detected key in chord scoring
    std::vector<double> spectrum;
    double binWidth = 0.0;
    int32_t sampleRate = -1;
    int32_t channels = -1;
    int32_t bitsPerSample = 0;
    int32_t fftLength = 0;
    int32_t blockCount = 0;
    ParameterMap parameterMap;
    std::vector<ScorePoint> scorePoints;
    int32_t currentScorePoint = -1;
    double scoreCount = 0.0;
    double scoreSum = 0.0;
    double lastBlockScore = -1.0;
    double tuningOffset;
    FILE* traceStream = nullptr;                                // not owned
    ParameterSource parameterSource = ParameterSource::Default; // the source that supplied the values
    std::string parameterFileName = "detect.params";
    KeyDetector keyDetector;
    int32_t tuningNote = -1;
    int32_t tuningInterval = 0;
    double tuningThreshold = 0.005;
    double tuningStep = 0.05;
    ChordValue lastChord;

private:
    BlockTransform transform;
};

} // namespace tonalyx
