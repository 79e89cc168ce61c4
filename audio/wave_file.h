// Streaming RIFF/WAVE reader: opens a file, checks the RIFF/WAVE form, gives the
// format record of the "fmt " chunk, finds the "data" chunk and hands out its raw bytes
// in pieces of any size. Reads go through one fixed I/O buffer per open file; the
// whole file is never loaded. Every routine returns 0 or failureResult and never throws.
#pragma once

#include "core/wave_format.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace tonalyx {

// Four-character chunk identifier as stored in the file (first character lowest).
constexpr uint32_t fourCC(const char (&id)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
}

// One chunk as found in the file.
struct RiffChunk {
    uint32_t id = 0;         // identifier
    uint32_t size = 0;       // data bytes (for "data" after findDataChunk: bytes not yet handed out)
    uint32_t formType = 0;      // form type, for "RIFF" chunks
    uint64_t dataOffset = 0; // file offset of the chunk's data (of the form type for "RIFF")
    uint32_t flags = 0;
};

// The "fmt " record: the 18-byte WaveFormat and the extraSize extra bytes after it.
struct WaveFormatRecord {
    WaveFormat format{};
    std::vector<uint8_t> extra;
};

// Size of the I/O buffer of an open file.
inline constexpr size_t waveIoBufferSize = 64 * 1024;

// One open file. Owned by the caller; closed by closeWaveFile (or when destroyed).
struct WaveReadState {
    WaveReadState() = default;
    WaveReadState(const WaveReadState&) = delete;
    WaveReadState& operator=(const WaveReadState&) = delete;
    ~WaveReadState();

    // handle: the file and its I/O buffer, bufferBytes valid bytes that start at file
    // offset bufferStart, the next byte to hand out at bufferPos.
    int fd = -1;
    size_t ioBufferSize = waveIoBufferSize; // kept across opens; tests use small sizes
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t bufferStart = 0;
    size_t bufferBytes = 0;
    size_t bufferPos = 0;
    uint64_t fileSize = 0;

    RiffChunk dataChunk;
    RiffChunk riffChunk;
    bool dataFound = false;
};

// Opens path, checks the RIFF/WAVE form and reads the "fmt " chunk into format. On
// failure the file is closed again and format is left empty.
int32_t openWaveFile(const std::filesystem::path& path, WaveReadState& state, WaveFormatRecord& format);

// Positions the file at the first byte of the "data" chunk and fills state.dataChunk.
int32_t findDataChunk(WaveReadState& state);

// Copies min(count, bytes left in the data chunk) bytes into destination and gives that
// number in bytesRead (0 at the end of the data). A file that ends before the data
// chunk does fails once the read reaches its end.
int32_t readWaveData(WaveReadState& state, uint32_t count, uint8_t* destination, uint32_t& bytesRead);

int32_t closeWaveFile(WaveReadState& state);

} // namespace tonalyx
