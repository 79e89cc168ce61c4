// The block loop of a scan: reads the wave file's data a block at a time, as fast as
// the analysis goes, and hands every block with its position to the analysis. The
// short read at the end is padded with zeros, so a data chunk that is a whole number
// of blocks long ends with one block of silence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/wave_format.h"

namespace tonalyx {

using BlockAnalysis = std::function<void(const uint8_t* block, const MediaTime& position)>;

// 0 when the whole file was read; the reader's failure code otherwise (failureResult when
// the file does not open as wave data), with the reader's reason in problem when given.
// blocksDone counts the blocks analysed.
int32_t scanBlocks(const std::filesystem::path& wavePath, int32_t blockBytes, int32_t blockFrames,
                   const BlockAnalysis& analyse, int32_t& blocksDone, std::string* problem = nullptr);

} // namespace tonalyx
