// Streaming RIFF/WAVE reader: opens a file, checks the RIFF/WAVE form, gives the
// format record of the "fmt " chunk, finds the "data" chunk and hands out its raw bytes
// in pieces of any size. Reads go through one fixed I/O buffer per open file; the
// whole file is never loaded. Every routine returns 0 or failureResult and never throws.
//
// Files over 4 GiB: the RF64 and BW64 forms are read with the 64-bit sizes of their
// "ds64" chunk. A plain RIFF file whose 32-bit sizes can only have wrapped around (or
// say 0xFFFFFFFF) for the bytes it holds is read to the end of the file, with a warning.
#pragma once

#include "core/wave_format.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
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
    uint64_t size = 0;       // data bytes (for "data" after findDataChunk: bytes not yet handed out)
    uint32_t formType = 0;   // form type, for "RIFF" chunks
    uint64_t dataOffset = 0; // file offset of the chunk's data (of the form type for "RIFF")
    uint32_t flags = 0;
};

// The "fmt " record: the 18-byte WaveFormat and the extraSize extra bytes after it.
struct WaveFormatRecord {
    WaveFormat format{};
    std::vector<uint8_t> extra;
};

// A 64-bit chunk size from the table of an RF64/BW64 file's "ds64" chunk.
struct Ds64Entry {
    uint32_t id = 0;
    uint64_t size = 0;
};

// Table entries kept from a "ds64" chunk; real files have none or one or two.
inline constexpr size_t maxDs64Entries = 16;

// WaveReadState::problem of a file that is no RIFF file at all (another format, most likely).
inline constexpr const char* waveProblemNotRiff = "not a RIFF file";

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

    // Where the warning about a data size taken to the end of the file goes (null: nowhere);
    // kept across opens.
    std::FILE* warnings = stderr;
    std::string name; // the path as opened, for the warning

    RiffChunk dataChunk;
    RiffChunk riffChunk; // for RF64/BW64 with the 64-bit size; id says which form
    bool dataFound = false;

    // RF64/BW64 only: the "ds64" chunk's data size and size table, and whether its RIFF
    // size is 0, as a writer leaves it when it cannot go back to fill the sizes in.
    uint64_t ds64DataSize = 0;
    std::array<Ds64Entry, maxDs64Entries> ds64Table{};
    size_t ds64Entries = 0;
    bool ds64Unfilled = false;
    // The header's sizes could not be right for the file (wrapped, 0xFFFFFFFF, or an RF64
    // writer that never filled them in): set by findDataChunk when the data is taken to
    // the end of the file; the first readWaveData after it gives the warning.
    bool dataToEndOfFile = false;
    bool warned = false;

    // Why the last openWaveFile, findDataChunk or readWaveData failed, in words for the
    // user ("the file ends inside its format chunk"); null after a success, and when the
    // file did not open at all (errno says why then). Kept when the file is closed.
    const char* problem = nullptr;
};

// Opens path, checks the RIFF/WAVE form (or RF64/BW64, whose first chunk must be a
// "ds64" of at least 28 bytes) and reads the "fmt " chunk into format. On failure the
// file is closed again and format is left empty.
int32_t openWaveFile(const std::filesystem::path& path, WaveReadState& state, WaveFormatRecord& format);

// Positions the file at the first byte of the "data" chunk and fills state.dataChunk.
// A data size that cannot be right for the file is taken to the end of the file
// (dataToEndOfFile); one that runs past the end is kept as declared.
int32_t findDataChunk(WaveReadState& state);

// Copies min(count, bytes left in the data chunk) bytes into destination and gives that
// number in bytesRead (0 at the end of the data). A file that ends before the data
// chunk does fails once the read reaches its end. The first call after a data size was
// taken to the end of the file writes one warning line to state.warnings.
int32_t readWaveData(WaveReadState& state, uint32_t count, uint8_t* destination, uint32_t& bytesRead);

int32_t closeWaveFile(WaveReadState& state);

// Frames of the data chunk that the file really holds (the declared size, cut at the end
// of the file); -1 when it does not open or has no data chunk.
int64_t waveFrameCount(const std::filesystem::path& path);
// The same of a file already open with its data chunk found (before any data is read).
int64_t waveFrameCount(const WaveReadState& state, const WaveFormat& format);

} // namespace tonalyx
