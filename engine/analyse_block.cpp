// The per-block analysis: PCM to windowed signal, transform, note energies,
// harmony analysis, block count, trace.
#include "engine/detector.h"
#include "engine/pcm_frames.h"
#include "core/errors.h"

namespace tonalyx {

void Detector::analyseBlock(const uint8_t* block, const MediaTime& position, DetectionResult& result) {
    if (fftLength <= 0 || !block)
        throw TextException("Detector: block analysed before set-up");
    prepareHannWindow(fftLength);
    if (transform.output() != spectrum.data() || transform.length() != fftLength)
        transform.prepare(fftLength, spectrum.data());

    // Conversion and window in one pass, straight into the transform's input: the same
    // values as converting into the spectrum and windowing it there.
    double* in = transform.input();
    const double* window = hannWindow.data();
    pcm_frames::foldBlock(block, fftLength, channels, bitsPerSample, karaokeFold,
                          [in, window](int32_t k, int32_t x) { in[k] = static_cast<double>(x) * window[k]; });
    transform.execute();

    accumulateNoteEnergies();
    analyseHarmony(position, result);
    ++blockCount;
    if (traceStream)
        traceResult(position, result);
}

} // namespace tonalyx
