// The block loop of a play run on an open output device: each block is read and
// analysed just before it is queued, at most the device's buffer count ahead of the
// sound. Pause and stop requests are honoured between blocks; in a recording run every
// key typed on the terminal becomes a chord mark at the current block's position.
// Drains and closes the device at the end.
#pragma once

#include <cstdint>
#include <filesystem>

#include "run/scan_loop.h"

namespace tonalyx {

class ChordMarkFile;
class RunControl;
class WavePlayer;

// 0 when the file played to its end or the run was stopped; the reader's failure code,
// or failureResult when the device stopped handing buffers back, otherwise. marks: an
// open file makes this a recording run; it is closed at the end of the loop.
int32_t playBlocks(WavePlayer& player, const std::filesystem::path& wavePath, int32_t blockFrames,
                   RunControl& control, ChordMarkFile& marks, const BlockAnalysis& analyse, int32_t& blocksDone);

} // namespace tonalyx
