// The block loop of a live run: the capture device's chunks are gathered into a
// window of the newest blockFrames frames, and every hopFrames frames that window is
// handed to the analysis as one block, its position the frame (counted from the start
// of the capture) of the window's first sample. So a result comes out at most a hop
// after the sound it ends with, whatever the block length. A reader that fell behind
// skips blocks rather than let the delay grow. Pause holds the analysis (the capture
// goes on, so that a resumed run starts from the sound of the moment); stop ends the
// loop within one wait.
#pragma once

#include <cstdint>

#include "run/scan_loop.h"

namespace tonalyx {

class RunControl;
class WaveIn;

// The capture delivered nothing for this long: the device or the server went away.
inline constexpr uint32_t captureStallMs = 3000;
// The loop's result when the capture stalled or the stream ended by itself.
inline constexpr int32_t captureStalled = -2;

// The started device is read until a stop request; 0 then. captureStalled or
// waveServerNotAnswering when the sound stopped coming. blocksDone counts the blocks
// analysed, blocksSkipped those left out to catch up.
int32_t listenBlocks(WaveIn& input, int32_t blockFrames, int32_t hopFrames, RunControl& control,
                     const BlockAnalysis& analyse, int32_t& blocksDone, int32_t& blocksSkipped);

} // namespace tonalyx
