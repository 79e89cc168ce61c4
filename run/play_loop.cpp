// The play run's block loop.
#include "run/play_loop.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "audio/wave_file.h"
#include "audio/wave_out.h"
#include "core/errors.h"
#include "platform/terminal_keys.h"
#include "run/chord_mark_file.h"
#include "run/run_control.h"
#include "run/stretched_sound.h"
#include "run/wave_player.h"

namespace tonalyx {

namespace {

// A recording run comes back this often to look for keys while the device is busy, so
// that a mark lands within a few milliseconds of the key.
constexpr uint32_t keyPollMs = 20;
// Any run comes back this often to look for a seek while the device is busy.
constexpr uint32_t seekPollMs = 20;
constexpr auto pauseStep = std::chrono::milliseconds(200);
// A device that stopped handing buffers back (a sound server that died or froze) ends
// the run instead of hanging it: once the queued sound should long have played out.
constexpr double stalledDeviceMarginMs = 3000.0;
// Slowed down or sped up, the device's buffers are filled this much less than a block,
// so that a change of speed or pitch is heard soon after it is asked for.
constexpr uint32_t stretchedBuffersPerBlock = 4;

// The sample frame sounding now: what the device has taken, less what still waits in
// the sound system's output latency.
int64_t soundingSample(WavePlayer& player) {
    MediaTime position;
    position.type = timeSamples;
    if (player.getPosition(position) != mmNoError || position.type != timeSamples)
        return 0;
    const double latencyFrames = waveOutLatency(player.deviceHandle) * player.deviceFormat.samplesPerSec;
    const int64_t sounding = static_cast<int64_t>(position.u.sample) - static_cast<int64_t>(latencyFrames);
    return sounding > 0 ? sounding : 0;
}

// The file's sample data as the loop reads it: from any frame on, with a loop that
// goes back to its start when the read reaches its end.
class FrameSource {
public:
    bool open(const std::filesystem::path& path) {
        WaveFormatRecord format;
        if (openWaveFile(path, file, format) != 0 || findDataChunk(file) != 0)
            return false;
        frameBytes = uint64_t{format.format.channels} * format.format.bitsPerSample / 8;
        dataStart = file.dataChunk.dataOffset;
        dataBytes = file.dataChunk.size;
        return frameBytes > 0;
    }

    int64_t frames() const { return static_cast<int64_t>(dataBytes / frameBytes); }
    // Why the last open or read failed; null when the reader did not say.
    const char* problem() const { return file.problem; }
    int64_t cursor() const { return next; }

    // The next read starts at frame (within the data). The reader's window on the
    // data chunk is set as its own seek sets it: a fresh buffer at the new offset.
    void moveTo(int64_t frame) {
        next = std::clamp<int64_t>(frame, 0, frames());
        const uint64_t offset = static_cast<uint64_t>(next) * frameBytes;
        file.bufferStart = dataStart + offset;
        file.bufferBytes = 0;
        file.bufferPos = 0;
        file.dataChunk.size = dataBytes - offset;
    }

    uint32_t frameSize() const { return static_cast<uint32_t>(frameBytes); }

    // Fills up to capacity bytes, going back to the loop's start at its end; pieces say
    // where the frames come from. Gives the reader's failure code, else 0 with the
    // bytes filled (0 at the end of the data).
    int32_t fill(const WavePlayer& player, uint8_t* destination, uint32_t capacity, uint32_t& filled,
                 int64_t& firstFrame, std::vector<FilePiece>& pieces) {
        filled = 0;
        pieces.clear();
        firstFrame = next;
        while (filled + frameBytes <= capacity) {
            int64_t loopStart = 0;
            int64_t loopEnd = 0;
            const bool looping = player.loopRange(loopStart, loopEnd) && loopStart < frames();
            loopEnd = std::min(loopEnd, frames());
            if (looping && next >= loopEnd)
                moveTo(loopStart);
            if (filled == 0)
                firstFrame = next;
            const int64_t limit = looping && next < loopEnd ? loopEnd : frames();
            const uint64_t room = (capacity - filled) / frameBytes * frameBytes;
            const auto want =
                static_cast<uint32_t>(std::min<uint64_t>(room, uint64_t(limit - next) * frameBytes));
            if (want == 0 && !looping)
                break;
            uint32_t got = 0;
            if (want > 0) {
                if (const int32_t read = readWaveData(file, want, destination + filled, got); read != 0)
                    return read;
            }
            if (got == 0 && !(looping && next >= loopEnd))
                break;
            const auto gotFrames = static_cast<int64_t>(got / frameBytes);
            if (gotFrames > 0)
                pieces.push_back(FilePiece{next, gotFrames});
            next += gotFrames;
            filled += got;
            if (got < want)
                break; // the file holds less than its header says
        }
        return 0;
    }

private:
    WaveReadState file;
    uint64_t frameBytes = 0;
    uint64_t dataStart = 0;
    uint64_t dataBytes = 0;
    int64_t next = 0;
};

// Carries out a seek: the queued sound is dropped, the file goes to the new place and
// the run is told, so that nothing heard or shown comes from before the seek.
void seekTo(WavePlayer& player, FrameSource& source, int64_t sample) {
    source.moveTo(sample);
    player.restartStream(source.cursor());
    player.reset();
    player.restart();
    player.restartStream(source.cursor());
    player.seekDone();
}

} // namespace

int32_t playBlocks(WavePlayer& player, const std::filesystem::path& wavePath, int32_t blockFrames,
                   RunControl& control, ChordMarkFile& marks, const BlockAnalysis& analyse,
                   int32_t& blocksDone, const std::function<void()>& afterLast, std::string* problem) {
    control.clearPause();

    int32_t result = 0;
    {
        FrameSource source;
        if (!source.open(wavePath)) {
            result = failureResult;
            if (problem != nullptr && source.problem() != nullptr)
                *problem = source.problem();
        } else {
            MediaTime position;
            position.type = timeSamples;
            position.u.sample = 0;
            const bool recording = marks.isOpen();
            const uint32_t waitTime = recording ? keyPollMs : seekPollMs;
            const double stallLimitMs =
                static_cast<double>(player.bufferCount) * player.bufferMs + stalledDeviceMarginMs;
            // Only a recording run reads the terminal.
            TerminalKeys keys(recording);
            std::vector<FilePiece> pieces;
            // At another speed or pitch the blocks are read into a buffer of their own and
            // the device's buffers take the stretcher's frames; at the song's own speed
            // and pitch the blocks go to the device as they are.
            StretchedSound stretched(player.deviceFormat);
            bool stretching = false;
            std::vector<uint8_t> block;
            const uint32_t frameBytes = source.frameSize();
            const auto blockBytes = static_cast<uint32_t>(player.blockBytes);
            const uint32_t stretchedBytes =
                std::max(frameBytes, blockBytes / stretchedBuffersPerBlock / frameBytes * frameBytes);
            // A seek starts the stretcher's stream afresh, or leaves it once the song's own
            // speed and pitch are back.
            const auto seekAndRestart = [&](int64_t sample) {
                seekTo(player, source, sample);
                if (stretching && player.speedPercent() == 100 && player.pitchSemitones() == 0)
                    stretching = false;
                else if (stretching)
                    stretched.restart();
            };
            player.restartStream(0);
            player.restart();
            auto lastBuffer = std::chrono::steady_clock::now();
            int64_t target = 0;
            bool firstBuffer = true;
            // A stop is looked at before the first block and then once per block (and in the
            // pause wait), not when a wait for a free buffer runs out.
            for (bool more = !control.stopRequested(); more;) {
                char key = 0;
                while (recording && keys.readKey(key))
                    marks.write(stretching ? std::max<int64_t>(player.soundingFrame(), 0)
                                           : soundingSample(player),
                                key, blockFrames);
                if (player.takeSeek(target)) {
                    seekAndRestart(target);
                    lastBuffer = std::chrono::steady_clock::now();
                }
                const int32_t speed = player.speedPercent();
                const int32_t pitch = player.pitchSemitones();
                if (stretching) {
                    stretched.setRatios(speed, pitch);
                } else if (speed != 100 || pitch != 0) {
                    std::string why;
                    if (!stretched.start(speed, pitch, why)) {
                        result = failureResult;
                        if (problem != nullptr)
                            *problem = why;
                        break;
                    }
                    block.resize(blockBytes);
                    stretching = true;
                }
                if (!player.freeBuffers.wait(waitTime)) {
                    const std::chrono::duration<double, std::milli> waited =
                        std::chrono::steady_clock::now() - lastBuffer;
                    if (waited.count() > stallLimitMs) {
                        player.markStalled();
                        result = waveServerNotAnswering;
                        break;
                    }
                    continue;
                }
                lastBuffer = std::chrono::steady_clock::now();
                WaveHeader* header = player.takeFreeBuffer();
                if (!header) {
                    result = failureResult;
                    break;
                }
                bool last = false;
                int32_t analysed = 0;
                if (!stretching) {
                    header->bufferLength = blockBytes;
                    uint32_t got = 0;
                    int64_t firstFrame = 0;
                    const int32_t read =
                        source.fill(player, header->data, header->bufferLength, got, firstFrame, pieces);
                    for (const FilePiece& piece : pieces)
                        player.noteFrames(piece.fileStart, piece.frames);
                    if (read != 0 || got == 0) {
                        // Not written: back to the free buffers, so the drain does not wait for it.
                        player.onBufferDone(header);
                        result = read;
                        if (read != 0 && problem != nullptr && source.problem() != nullptr)
                            *problem = source.problem();
                        break;
                    }
                    last = got < header->bufferLength;
                    if (last)
                        std::memset(header->data + got, 0, header->bufferLength - got);
                    position.u.sample = static_cast<uint32_t>(firstFrame);
                    analyse(header->data, position);
                    analysed = 1;
                } else {
                    // The stretcher's frames until the buffer is full, each block read and
                    // analysed when the stretcher needs it.
                    const uint32_t wanted = stretchedBytes / frameBytes;
                    uint32_t written = 0;
                    int32_t read = 0;
                    while (written < wanted && !stretched.drained()) {
                        written +=
                            stretched.produce(player, header->data + written * frameBytes, wanted - written);
                        if (written == wanted || stretched.drained())
                            break;
                        if (!stretched.needsBlock())
                            break; // cannot happen: the stretcher gives less only for want of input
                        uint32_t got = 0;
                        int64_t firstFrame = 0;
                        read = source.fill(player, block.data(), blockBytes, got, firstFrame, pieces);
                        if (read != 0)
                            break;
                        if (got == 0) {
                            stretched.endInput();
                            continue;
                        }
                        const bool lastBlock = got < blockBytes;
                        if (lastBlock)
                            std::memset(block.data() + got, 0, blockBytes - got);
                        position.u.sample = static_cast<uint32_t>(firstFrame);
                        analyse(block.data(), position);
                        ++analysed;
                        stretched.setBlock(block.data(), got / frameBytes, pieces, lastBlock);
                    }
                    if (read != 0 || written == 0) {
                        blocksDone += analysed;
                        player.onBufferDone(header);
                        result = read;
                        if (read != 0 && problem != nullptr && source.problem() != nullptr)
                            *problem = source.problem();
                        break;
                    }
                    last = stretched.drained();
                    header->bufferLength = stretchedBytes;
                    std::memset(header->data + written * frameBytes, 0,
                                stretchedBytes - written * frameBytes);
                }
                player.writeBuffer(header);
                if (firstBuffer) {
                    firstBuffer = false;
                    if (player.afterFirstBuffer)
                        player.afterFirstBuffer();
                }
                blocksDone += analysed;
                while (!control.stopRequested() && control.isPaused()) {
                    std::this_thread::sleep_for(pauseStep);
                    // A seek while paused moves the place; the sound stays silent until resumed.
                    if (player.takeSeek(target))
                        seekAndRestart(target);
                }
                more = !last && !control.stopRequested();
            }
        }
        control.clearPause();
    }
    // A failure at the end still lets the sound drain and the marks close, as one in the
    // loop's last block would not.
    std::exception_ptr failedAtEnd;
    if (result == 0 && afterLast) {
        try {
            afterLast();
        } catch (...) {
            failedAtEnd = std::current_exception();
        }
    }
    const MmResult finished = player.finishPlayback();
    marks.close();
    if (failedAtEnd)
        std::rethrow_exception(failedAtEnd);
    if (result == 0 && finished == waveServerNotAnswering)
        result = waveServerNotAnswering;
    return result;
}

} // namespace tonalyx
