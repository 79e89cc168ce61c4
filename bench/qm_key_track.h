// Queen Mary's key detector (qm-dsp's GetKeyMode, the key detector of the field's Vamp
// plugins) run over a recording, as the key baseline of bench_chord_recall: its key per
// block and, for the recording's global key, the most frequent of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "run/key_score.h"

namespace tonalyx {

struct QmKeyTrack {
    std::vector<KeySpan> spans; // one per block, from its first frame to the next block's
    MusicalKey global;          // the most frequent block key; ties to the lower key number
};

// The channels are averaged and the samples scaled to -1..1, as a Vamp host hands a
// one-channel plugin its input; the last block is padded with silence. Tuning 440 Hz and
// the averaging and median lengths of the plugin's defaults (10 blocks each). False with
// why not when the file cannot be read.
bool qmKeyTrack(const std::filesystem::path& wav, QmKeyTrack& track, std::string& why);

} // namespace tonalyx
