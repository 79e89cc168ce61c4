// The object that performs one run: a wave output device that embeds the run's
// Detector and carries the run state (file, trace and recording streams, pause and
// stop flags, results waiting for the detection window). Its two semaphores keep
// reading and analysis at most bufferCount blocks ahead of what is heard.
// The run operations are defined in run/run_driver.cpp and run/play_loop.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>

#include "audio/wave_device.h"
#include "core/wave_format.h"
#include "engine/detection_result.h"
#include "engine/detector.h"
#include "platform/sync_holders.h"
#include "run/run_options.h"

namespace tonalyx {

class WavePlayer : public WaveOutDevice {
public:
    explicit WavePlayer(RunOptions* options);
    ~WavePlayer() override;

    // Device side (audio/wave_player.cpp).
    // Opens the device for waveFormat and prepares bufferCount buffers of blockBytes;
    // false for more than 2 channels; MultimediaException on device failures.
    bool openForPlayback(int32_t deviceIndex);
    // Lets the queued buffers play out, then closes the device.
    void finishPlayback();
    void onBufferDone(WaveHeader* header) override;
    void onClose() override;

    // Run driver (run/run_driver.cpp). runAndCapture never throws.
    void runAndCapture();
    void playWaveFile();
    void prepareForFile();
    int32_t scanWaveFile();
    void publishResult(const DetectionResult& result);
    // Analyses one block with the detector, traces it and publishes the result.
    void analyseBlock(const uint8_t* block, const MediaTime& position);

    // Play run (run/play_loop.cpp): the output-device checks, then playAndAnalyse.
    // Gives 0 on success, negative on failure; raises detector errors for the checks.
    int32_t playRun(int32_t deviceIndex);
    int32_t playAndAnalyse(int32_t deviceIndex);

    // Pause toggle and reading for the detection window and the command line.
    void togglePause();
    bool isPaused();

    RunOptions* runOptions = nullptr;
    std::filesystem::path wavePath;
    WaveFormat waveFormat{};
    CountingSemaphore freeBuffers;
    CountingSemaphore playDone;
    int32_t blockBytes = 0;
    Detector detector;
    int32_t bufferCount = 0;
    int32_t blocksDone = 0;
    std::deque<DetectionResult> displayQueue;
    std::mutex displayMutex;
    FILE* traceStream = stdout;    // nullptr = no trace
    FILE* recordingFile = nullptr; // nullptr = no chord recording
    std::filesystem::path annotationPath;
    std::atomic<bool> stopRequested{false};
    std::mutex playerLock;
    bool paused = false; // guarded by playerLock
    bool saveParams = false;
};

} // namespace tonalyx
