// The block loop of a play run on an open output device: each block is read and
// analysed just before it is queued, at most the device's buffer count ahead of the
// sound. Pause and stop requests are honoured between blocks; in a recording run every
// key typed on the terminal becomes a chord mark at the sample that was sounding.
// Drains and closes the device at the end. At another speed or pitch than the song's
// (the player's setStretch) the sound goes through a time stretcher (run/stretched_sound);
// the blocks analysed are the file's own either way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "run/scan_loop.h"

namespace tonalyx {

class ChordMarkFile;
class RunControl;
class WavePlayer;

// 0 when the file played to its end or the run was stopped; waveServerNotAnswering when
// the device stopped taking buffers or the sound server did not answer; the reader's
// failure code otherwise (with the reader's reason in problem when given). marks: an
// open file makes this a recording run; it is closed at the end of the loop. afterLast,
// when given, runs once the last block is analysed and before the sound drains (what the
// analysis decides at the end is then shown while its sound still plays); not after a
// failure.
int32_t playBlocks(WavePlayer& player, const std::filesystem::path& wavePath, int32_t blockFrames,
                   RunControl& control, ChordMarkFile& marks, const BlockAnalysis& analyse,
                   int32_t& blocksDone, const std::function<void()>& afterLast = {},
                   std::string* problem = nullptr);

} // namespace tonalyx
