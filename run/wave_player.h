// The output device of a play run: a wave output device with a fixed set of block
// buffers and two semaphores, one counting the buffers free to fill (so reading and
// analysis stay at most bufferCount blocks ahead of what is heard) and one signalled
// when the device has drained after the last block. The device's threads call
// onBufferDone and onClose; the play thread does everything else.
// It also carries what other threads ask of the sound (a seek, a loop) and tells them
// which sample of the file is sounding now: the play loop notes where in the file the
// frames of each written buffer come from, and the device's played-frame count less
// its output latency says which of them is heard. Slowed down or sped up, a stretch of
// the file takes more or fewer of the device's frames than it has, and the heard frame
// is found in proportion inside it: always a frame of the file, in the song's own time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "audio/wave_device.h"
#include "core/wave_format.h"
#include "platform/sync_holders.h"

namespace tonalyx {

class WavePlayer : public WaveOutDevice {
public:
    WavePlayer() = default;
    ~WavePlayer() override;

    // Opens the device for the format and prepares bufferCount buffers of blockBytes; false
    // for more than 2 channels; MultimediaException on device failures.
    bool openForPlayback(int32_t deviceIndex, const WaveFormat& format, int32_t blockBytes,
                         int32_t bufferCount);
    // Lets the queued buffers play out, then closes the device. A device that stalled is
    // not waited for: it is reset and closed at once. waveServerNotAnswering when the sound
    // server did not answer the close; mmNoError otherwise.
    MmResult finishPlayback();
    // The device stopped taking buffers: the sound server is taken to be gone.
    void markStalled() { stalled = true; }
    void onBufferDone(WaveHeader* header) override;
    void onClose() override;

    // Any thread: play on from this sample frame of the file (the latest request wins).
    void requestSeek(int64_t sample);
    // Any thread: play [start, end) over and over, without a gap; end <= start clears it.
    void setLoop(int64_t start, int64_t end);
    // Any thread: the sample frame of the file heard now; -1 before the first buffer.
    int64_t soundingFrame();
    // Any thread: the frames the device has taken from its buffers since it last started
    // counting; -1 when it is not counting (closed, or not yet open).
    int64_t deviceFrames();
    // Any thread: play at speedPercent of the song's speed and semitones higher, from the
    // next buffer on (the loop takes the values as they are when it fills one).
    void setStretch(int32_t speedPercent, int32_t semitones);
    int32_t speedPercent() const { return speed.load(); }
    int32_t pitchSemitones() const { return pitch.load(); }
    // Any thread: seeks requested so far, and the number of them the play loop carried out.
    uint32_t seeksRequested() const { return seekRequests.load(); }
    uint32_t seeksDone() const { return seeksHandled.load(); }

    // Play loop: the latest seek not yet carried out, or false.
    bool takeSeek(int64_t& sample);
    // Play loop: the loop in force, or false.
    bool loopRange(int64_t& start, int64_t& end) const;
    // Play loop: the device starts counting frames again (opened, or reset for a seek
    // to sample); until the next buffer sounds, that sample is what is heard.
    void restartStream(int64_t sample);
    // Play loop: the next frames written to the device come from the file at fileStart,
    // before the buffer is written.
    void noteFrames(int64_t fileStart, int64_t frames);
    // Play loop: the next deviceFrames frames of the device's stream play fileFrames frames
    // of the file from fileStart (stretched); a stretch that goes on where the last one
    // ended at the same proportion extends it.
    void noteStretchedFrames(int64_t fileStart, int64_t fileFrames, int64_t deviceFrames);
    // Play loop: a seek was carried out (the device reset, the file and the analysis
    // repositioned); afterSeek is called first.
    void seekDone();
    // Set by the owner of the run before it starts: called on the play thread after
    // each seek, before the next block is analysed (the run restarts the detector's
    // history there; the window's queue drops what came before).
    std::function<void()> afterSeek;
    // Set by the owner before the run starts: called once on the play thread, after the
    // first buffer went to the device (the sound has started; work that must not delay
    // it may begin).
    std::function<void()> afterFirstBuffer;

    CountingSemaphore freeBuffers;
    CountingSemaphore playDone;
    int32_t blockBytes = 0;
    int32_t bufferCount = 0;

private:
    // Frames of the device's stream that come from one stretch of the file.
    struct Piece {
        int64_t streamStart = 0;
        int64_t fileStart = 0;
        int64_t frames = 0;       // of the file
        int64_t streamLength = 0; // of the device's stream: frames, unless stretched
    };
    void addPiece(const Piece& piece);
    static constexpr size_t pieceCount = 32; // 4 buffers of at most 2 pieces, with room
    // The stream is not counted while the device closes or resets.
    void stopCounting();

    bool stalled = false;

    std::atomic<int64_t> seekTarget{-1};
    std::atomic<uint32_t> seekRequests{0};
    std::atomic<uint32_t> seeksTaken{0};
    std::atomic<uint32_t> seeksHandled{0};
    std::atomic<int64_t> loopStart{0};
    std::atomic<int64_t> loopEnd{0};
    std::atomic<int32_t> speed{100};
    std::atomic<int32_t> pitch{0};

    std::mutex positionLock; // guards what follows
    bool counting = false;   // the device is open and its frame count is this stream's
    int64_t streamFrames = 0;
    int64_t lastSounding = -1;
    std::array<Piece, pieceCount> pieces{};
    size_t firstPiece = 0;
    size_t piecesInUse = 0;
};

} // namespace tonalyx
