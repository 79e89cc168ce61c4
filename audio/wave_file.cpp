// The RIFF/WAVE reader. The file is read with pread into the state's fixed I/O buffer
// and copied from there into the caller's memory (reads of a buffer or more go straight
// to the caller's memory); chunk searches skip chunk bodies by
// offset, so neither large nor lying chunk sizes cost time or memory. Offsets are 64-bit
// and saturate, so that no declared size, 32- or 64-bit, can wrap a search backwards.
#include "audio/wave_file.h"

#include "core/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tonalyx {

namespace {

constexpr uint32_t idRiff = fourCC("RIFF");
constexpr uint32_t idRf64 = fourCC("RF64");
constexpr uint32_t idBw64 = fourCC("BW64");
constexpr uint32_t idWave = fourCC("WAVE");
constexpr uint32_t idDs64 = fourCC("ds64");
constexpr uint32_t idFmt = fourCC("fmt ");
constexpr uint32_t idData = fourCC("data");

// A 32-bit size of 0xFFFFFFFF: "see ds64" in RF64/BW64, "unknown" to streaming writers.
constexpr uint32_t sizeNotHere = 0xFFFFFFFFu;
constexpr uint64_t sizeWrap = uint64_t{1} << 32;
// The fixed part of "ds64": RIFF size, data size, sample count (64 bits each), table length.
constexpr uint32_t ds64FixedSize = 28;
constexpr uint32_t ds64EntrySize = 12;
// Chunk headers walked after a data chunk to see whether its declared end is where chunks begin.
constexpr int maxTrailingChunks = 1024;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t le64(const uint8_t* p) {
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

uint64_t addOffset(uint64_t a, uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Where the chunk that starts its data at dataOffset ends, past its pad byte.
uint64_t chunkEnd(uint64_t dataOffset, uint64_t size) {
    return addOffset(addOffset(dataOffset, size), size & 1u);
}

bool isLargeForm(const WaveReadState& s) {
    return s.riffChunk.id == idRf64 || s.riffChunk.id == idBw64;
}

// A chunk's size as its form reads it: in RF64/BW64, 0xFFFFFFFF stands for the ds64 value.
uint64_t chunkSize(const WaveReadState& s, uint32_t id, uint32_t size) {
    if (size != sizeNotHere || !isLargeForm(s))
        return size;
    if (id == idData)
        return s.ds64DataSize;
    for (size_t i = 0; i < s.ds64Entries; ++i)
        if (s.ds64Table[i].id == id)
            return s.ds64Table[i].size;
    return size;
}

uint64_t position(const WaveReadState& s) {
    return s.bufferStart + s.bufferPos;
}

// Moves the read position; bytes already in the buffer are kept when the target lies in it.
void seekTo(WaveReadState& s, uint64_t offset) {
    if (offset >= s.bufferStart && offset <= s.bufferStart + s.bufferBytes) {
        s.bufferPos = static_cast<size_t>(offset - s.bufferStart);
        return;
    }
    s.bufferStart = offset;
    s.bufferBytes = 0;
    s.bufferPos = 0;
}

// Loads the bytes that follow the current buffer contents. False on a read error; at the
// end of the file the buffer is left empty.
bool refill(WaveReadState& s) {
    s.bufferStart += s.bufferBytes;
    s.bufferBytes = 0;
    s.bufferPos = 0;
    if (s.bufferStart > static_cast<uint64_t>(INT64_MAX))
        return true;
    for (;;) {
        const ssize_t got = pread(s.fd, s.buffer.get(), s.ioBufferSize, static_cast<off_t>(s.bufferStart));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        s.bufferBytes = static_cast<size_t>(got);
        return true;
    }
}

// Reads straight into the caller's memory from the end of the buffered bytes on. Gives the number read (0 at
// the end of the file) or -1 on a read error.
int64_t readDirect(WaveReadState& s, uint8_t* destination, uint64_t count) {
    const uint64_t at = s.bufferStart + s.bufferBytes;
    if (at > static_cast<uint64_t>(INT64_MAX))
        return 0;
    const auto want = static_cast<size_t>(std::min<uint64_t>(count, SSIZE_MAX));
    for (;;) {
        const ssize_t got = pread(s.fd, destination, want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        s.bufferStart = at + static_cast<uint64_t>(got);
        s.bufferBytes = 0;
        s.bufferPos = 0;
        return got;
    }
}

// Copies up to count bytes from the current position; gives the number copied (fewer at
// the end of the file) or -1 on a read error.
int64_t readBytes(WaveReadState& s, uint8_t* destination, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        // A large read takes what is buffered, then the rest straight from the file.
        if (s.bufferPos == s.bufferBytes && count >= s.ioBufferSize) {
            const int64_t got = readDirect(s, destination + done, count - done);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += static_cast<uint64_t>(got);
            continue;
        }
        if (s.bufferPos == s.bufferBytes) {
            if (!refill(s))
                return -1;
            if (s.bufferBytes == 0)
                break;
        }
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(s.bufferBytes - s.bufferPos, count - done));
        std::memcpy(destination + done, s.buffer.get() + s.bufferPos, take);
        s.bufferPos += take;
        done += take;
    }
    return static_cast<int64_t>(done);
}

// Searches the RIFF chunk's subchunks, from the current position on, for the identifier.
// A subchunk header must begin inside the RIFF chunk; bodies are skipped by offset.
// Without it, s.problem says whether the chunk list ended or ran off the end of the file.
bool findSubchunk(WaveReadState& s, uint32_t id, RiffChunk& found) {
    const uint64_t riffEnd = addOffset(s.riffChunk.dataOffset, s.riffChunk.size);
    uint64_t at = position(s);
    const bool format = id == idFmt;
    while (at < riffEnd) {
        uint8_t header[8];
        const int64_t got = readBytes(s, header, sizeof header);
        if (got < 0) {
            s.problem = "a read error in its chunk list";
            return false;
        }
        if (got != static_cast<int64_t>(sizeof header)) {
            s.problem = format ? "its chunk list runs past the end of the file before a format (fmt) chunk"
                               : "its chunk list runs past the end of the file before a data chunk";
            return false;
        }
        RiffChunk chunk;
        chunk.id = le32(header);
        chunk.size = chunkSize(s, chunk.id, le32(header + 4));
        chunk.dataOffset = at + 8;
        if (chunk.id == id) {
            found = chunk;
            return true;
        }
        at = chunkEnd(chunk.dataOffset, chunk.size);
        seekTo(s, at);
    }
    if (at > s.fileSize)
        s.problem = format ? "its chunk list runs past the end of the file before a format (fmt) chunk"
                           : "its chunk list runs past the end of the file before a data chunk";
    else
        s.problem = format ? "it has no format (fmt) chunk" : "it has no data chunk";
    return false;
}

// The "ds64" chunk, which RF64 and BW64 put first: the 64-bit sizes that the 32-bit
// fields set to 0xFFFFFFFF stand for. Leaves the position just after the form type.
bool readDs64(WaveReadState& s, uint32_t riffSize) {
    uint8_t ds64[8 + ds64FixedSize];
    s.problem = "its RF64/BW64 header has no complete ds64 chunk first";
    if (readBytes(s, ds64, sizeof ds64) != static_cast<int64_t>(sizeof ds64))
        return false;
    const uint32_t size = le32(ds64 + 4);
    if (le32(ds64) != idDs64 || size < ds64FixedSize)
        return false;
    const uint64_t ds64RiffSize = le64(ds64 + 8);
    s.ds64DataSize = le64(ds64 + 16);
    const uint64_t entries = std::min<uint64_t>(
        {le32(ds64 + 32), (size - ds64FixedSize) / ds64EntrySize, uint64_t{maxDs64Entries}});
    for (s.ds64Entries = 0; s.ds64Entries < entries; ++s.ds64Entries) {
        uint8_t entry[ds64EntrySize];
        if (readBytes(s, entry, sizeof entry) != static_cast<int64_t>(sizeof entry))
            return false;
        s.ds64Table[s.ds64Entries] = Ds64Entry{le32(entry), le64(entry + 4)};
    }
    s.problem = nullptr;
    if (riffSize == sizeNotHere) {
        // A RIFF size of 0 is a writer that could not go back (a pipe): the sizes are unknown.
        s.ds64Unfilled = ds64RiffSize == 0;
        s.riffChunk.size = s.ds64Unfilled ? s.fileSize - 8 : ds64RiffSize;
    }
    seekTo(s, 12);
    return true;
}

// Whether chunk headers with printable identifiers run from offset exactly to the end of
// the file. Then a data size that looks too small is the true one: the rest of the file
// is other chunks, not audio past a wrapped size.
bool chunksReachEnd(WaveReadState& s, uint64_t at) {
    for (int i = 0; i < maxTrailingChunks && at < s.fileSize; ++i) {
        seekTo(s, at);
        uint8_t header[8];
        if (readBytes(s, header, sizeof header) != static_cast<int64_t>(sizeof header))
            return false;
        for (int c = 0; c < 4; ++c)
            if (header[c] < 0x20 || header[c] > 0x7E)
                return false;
        const uint32_t size = le32(header + 4);
        at = chunkEnd(at + 8, size);
        if ((size & 1u) != 0 && at == s.fileSize + 1)
            return true; // the last chunk's pad byte left out
    }
    return at == s.fileSize;
}

// A plain RIFF size that ends before the file does by 2^32 or more can only have wrapped
// around; 0xFFFFFFFF with more bytes than that is a writer that did not know the size.
bool sizeTooSmall(uint32_t size, uint64_t bytesPresent) {
    return bytesPresent > size && (size == sizeNotHere || bytesPresent - size >= sizeWrap);
}

int32_t failOpen(WaveReadState& state, WaveFormatRecord& format, const char* problem = nullptr) {
    closeWaveFile(state);
    if (problem != nullptr)
        state.problem = problem;
    format = WaveFormatRecord{};
    return failureResult;
}

} // namespace

WaveReadState::~WaveReadState() {
    closeWaveFile(*this);
}

int32_t openWaveFile(const std::filesystem::path& path, WaveReadState& state, WaveFormatRecord& format) {
    closeWaveFile(state);
    format = WaveFormatRecord{};
    state.problem = nullptr;

    // Non-blocking open, so that a FIFO cannot stall us before the regular-file check.
    state.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (state.fd < 0)
        return failureResult;
    struct stat info {};
    if (fstat(state.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return failOpen(state, format, "not a regular file");
    state.fileSize = static_cast<uint64_t>(info.st_size);
    state.ioBufferSize = std::max<size_t>(state.ioBufferSize, 1);
    state.buffer.reset(new (std::nothrow) uint8_t[state.ioBufferSize]);
    if (!state.buffer)
        return failOpen(state, format);

    try {
        state.name = path.string();
    } catch (const std::bad_alloc&) {
        return failOpen(state, format);
    }

    uint8_t riff[12];
    if (readBytes(state, riff, sizeof riff) != static_cast<int64_t>(sizeof riff))
        return failOpen(state, format,
                        state.fileSize == 0 ? "the file is empty"
                                            : "the file ends inside its 12-byte RIFF header");
    const uint32_t form = le32(riff);
    if (form == fourCC("RIFX"))
        return failOpen(state, format,
                        "a big-endian (RIFX) file; only little-endian RIFF WAVE files are read");
    if (form != idRiff && form != idRf64 && form != idBw64)
        return failOpen(state, format, waveProblemNotRiff);
    if (le32(riff + 8) != idWave)
        return failOpen(state, format, "a RIFF file, but not of the WAVE form");
    const uint32_t riffSize = le32(riff + 4);
    state.riffChunk = RiffChunk{form, riffSize, idWave, 8, 0};
    if (form != idRiff) {
        if (!readDs64(state, riffSize))
            return failOpen(state, format);
    } else if (sizeTooSmall(riffSize, state.fileSize - 8)) {
        state.riffChunk.size = state.fileSize - 8;
    }

    RiffChunk fmt;
    if (!findSubchunk(state, idFmt, fmt))
        return failOpen(state, format);
    if (fmt.size < 16)
        return failOpen(state, format, "its format (fmt) chunk is shorter than 16 bytes");
    // The format chunk is the file's header: it must lie inside the RIFF chunk and the file.
    const uint64_t fmtEnd = addOffset(fmt.dataOffset, fmt.size);
    if (fmtEnd > state.fileSize)
        return failOpen(state, format, "the file ends inside its format (fmt) chunk");
    if (fmtEnd > addOffset(state.riffChunk.dataOffset, state.riffChunk.size))
        return failOpen(state, format, "its format (fmt) chunk runs past the end of the RIFF chunk");

    uint8_t fields[16];
    if (readBytes(state, fields, sizeof fields) != static_cast<int64_t>(sizeof fields))
        return failOpen(state, format, "the file ends inside its format (fmt) chunk");
    WaveFormatRecord record;
    record.format.formatTag = le16(fields);
    record.format.channels = le16(fields + 2);
    record.format.samplesPerSec = le32(fields + 4);
    record.format.avgBytesPerSec = le32(fields + 8);
    record.format.blockAlign = le16(fields + 12);
    record.format.bitsPerSample = le16(fields + 14);
    record.format.extraSize = 0;
    if (record.format.formatTag != waveFormatPcm) {
        // Read from the file as it stands, as the platform's reader does: an extra size
        // that overruns the chunk takes the following bytes; only the end of the file fails.
        uint8_t extraSize[2];
        if (readBytes(state, extraSize, sizeof extraSize) != static_cast<int64_t>(sizeof extraSize))
            return failOpen(state, format, "the file ends inside its format (fmt) chunk");
        record.format.extraSize = le16(extraSize);
        try {
            record.extra.resize(record.format.extraSize);
        } catch (const std::bad_alloc&) {
            return failOpen(state, format);
        }
        if (readBytes(state, record.extra.data(), record.extra.size()) !=
            static_cast<int64_t>(record.extra.size()))
            return failOpen(state, format, "the file ends inside its format (fmt) chunk");
    }
    // Ascend: to the end of the chunk, past its pad byte.
    seekTo(state, chunkEnd(fmt.dataOffset, fmt.size));
    format = std::move(record);
    return 0;
}

int32_t findDataChunk(WaveReadState& state) {
    state.dataFound = false;
    state.dataChunk = RiffChunk{};
    state.dataToEndOfFile = false;
    if (state.fd < 0)
        return failureResult;
    state.problem = nullptr;
    seekTo(state, state.riffChunk.dataOffset + 4);
    RiffChunk data;
    if (!findSubchunk(state, idData, data))
        return failureResult;
    const uint64_t present = state.fileSize > data.dataOffset ? state.fileSize - data.dataOffset : 0;
    if (isLargeForm(state)) {
        state.dataToEndOfFile = state.ds64Unfilled && data.size == 0 && present > 0;
    } else if (sizeTooSmall(static_cast<uint32_t>(data.size), present)) {
        state.dataToEndOfFile = !chunksReachEnd(state, chunkEnd(data.dataOffset, data.size));
        seekTo(state, data.dataOffset);
    }
    if (state.dataToEndOfFile)
        data.size = present;
    state.dataChunk = data;
    state.dataFound = true;
    return 0;
}

int32_t readWaveData(WaveReadState& state, uint32_t count, uint8_t* destination, uint32_t& bytesRead) {
    bytesRead = 0;
    if (state.fd < 0 || !state.dataFound)
        return failureResult;
    const auto k = static_cast<uint32_t>(std::min<uint64_t>(count, state.dataChunk.size));
    if (k > 0 && destination == nullptr)
        return failureResult;
    if (state.dataToEndOfFile && !state.warned) {
        state.warned = true;
        if (state.warnings != nullptr)
            std::fprintf(state.warnings,
                         "warning: %s: the WAV header's sizes are too small for the file; reading its data "
                         "to the end of the file\n",
                         state.name.c_str());
    }
    state.dataChunk.size -= k;
    if (k > 0) {
        const int64_t got = readBytes(state, destination, k);
        if (got != static_cast<int64_t>(k)) {
            state.problem =
                got < 0 ? "a read error in its data" : "the file ends before the data its header declares";
            return failureResult;
        }
    }
    bytesRead = k;
    return 0;
}

int32_t closeWaveFile(WaveReadState& state) {
    if (state.fd >= 0)
        ::close(state.fd);
    state.fd = -1;
    state.buffer.reset();
    state.bufferStart = 0;
    state.bufferBytes = 0;
    state.bufferPos = 0;
    state.fileSize = 0;
    state.name.clear();
    state.dataChunk = RiffChunk{};
    state.riffChunk = RiffChunk{};
    state.dataFound = false;
    state.ds64DataSize = 0;
    state.ds64Entries = 0;
    state.ds64Unfilled = false;
    state.dataToEndOfFile = false;
    state.warned = false;
    return 0;
}

int64_t waveFrameCount(const std::filesystem::path& path) {
    WaveReadState state;
    WaveFormatRecord record;
    if (openWaveFile(path, state, record) != 0 || findDataChunk(state) != 0) {
        closeWaveFile(state);
        return -1;
    }
    const int64_t frames = waveFrameCount(state, record.format);
    closeWaveFile(state);
    return frames;
}

int64_t waveFrameCount(const WaveReadState& state, const WaveFormat& format) {
    const uint64_t offset = state.dataChunk.dataOffset;
    const uint64_t present = state.fileSize > offset ? state.fileSize - offset : 0;
    const uint64_t bytes = std::min<uint64_t>(state.dataChunk.size, present);
    const uint64_t frameBytes = uint64_t{format.channels} * format.bitsPerSample / 8;
    return frameBytes == 0 ? -1 : static_cast<int64_t>(bytes / frameBytes);
}

} // namespace tonalyx
