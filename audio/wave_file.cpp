// The RIFF/WAVE reader. The file is read with pread into the state's fixed I/O buffer
// and copied from there into the caller's memory; chunk searches skip chunk bodies by
// offset, so neither large nor lying chunk sizes cost time or memory.
#include "audio/wave_file.h"

#include "core/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tonalyx {

namespace {

constexpr uint32_t idRiff = fourCC("RIFF");
constexpr uint32_t idWave = fourCC("WAVE");
constexpr uint32_t idFmt = fourCC("fmt ");
constexpr uint32_t idData = fourCC("data");

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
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

// Copies up to count bytes from the current position; gives the number copied (fewer at
// the end of the file) or -1 on a read error.
int64_t readBytes(WaveReadState& s, uint8_t* destination, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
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
bool findSubchunk(WaveReadState& s, uint32_t id, RiffChunk& found) {
    const uint64_t riffEnd = s.riffChunk.dataOffset + s.riffChunk.size;
    uint64_t at = position(s);
    while (at < riffEnd) {
        uint8_t header[8];
        if (readBytes(s, header, sizeof header) != static_cast<int64_t>(sizeof header))
            return false;
        RiffChunk chunk;
        chunk.id = le32(header);
        chunk.size = le32(header + 4);
        chunk.dataOffset = at + 8;
        if (chunk.id == id) {
            found = chunk;
            return true;
        }
        at = chunk.dataOffset + chunk.size + (chunk.size & 1u);
        seekTo(s, at);
    }
    return false;
}

int32_t failOpen(WaveReadState& state, WaveFormatRecord& format) {
    closeWaveFile(state);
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

    // Non-blocking open, so that a FIFO cannot stall us before the regular-file check.
    state.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (state.fd < 0)
        return failureResult;
    struct stat info {};
    if (fstat(state.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return failOpen(state, format);
    state.fileSize = static_cast<uint64_t>(info.st_size);
    state.ioBufferSize = std::max<size_t>(state.ioBufferSize, 1);
    state.buffer.reset(new (std::nothrow) uint8_t[state.ioBufferSize]);
    if (!state.buffer)
        return failOpen(state, format);

    uint8_t riff[12];
    if (readBytes(state, riff, sizeof riff) != static_cast<int64_t>(sizeof riff))
        return failOpen(state, format);
    if (le32(riff) != idRiff || le32(riff + 8) != idWave)
        return failOpen(state, format);
    state.riffChunk = RiffChunk{idRiff, le32(riff + 4), idWave, 8, 0};

    RiffChunk fmt;
    if (!findSubchunk(state, idFmt, fmt) || fmt.size < 16)
        return failOpen(state, format);
    // The format chunk is the file's header: it must lie inside the RIFF chunk and the file.
    const uint64_t fmtEnd = fmt.dataOffset + fmt.size;
    if (fmtEnd > state.riffChunk.dataOffset + state.riffChunk.size || fmtEnd > state.fileSize)
        return failOpen(state, format);

    uint8_t fields[16];
    if (readBytes(state, fields, sizeof fields) != static_cast<int64_t>(sizeof fields))
        return failOpen(state, format);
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
            return failOpen(state, format);
        record.format.extraSize = le16(extraSize);
        try {
            record.extra.resize(record.format.extraSize);
        } catch (const std::bad_alloc&) {
            return failOpen(state, format);
        }
        if (readBytes(state, record.extra.data(), record.extra.size()) !=
            static_cast<int64_t>(record.extra.size()))
            return failOpen(state, format);
    }
    // Ascend: to the end of the chunk, past its pad byte.
    seekTo(state, fmtEnd + (fmt.size & 1u));
    format = std::move(record);
    return 0;
}

int32_t findDataChunk(WaveReadState& state) {
    state.dataFound = false;
    state.dataChunk = RiffChunk{};
    if (state.fd < 0)
        return failureResult;
    seekTo(state, state.riffChunk.dataOffset + 4);
    RiffChunk data;
    if (!findSubchunk(state, idData, data))
        return failureResult;
    state.dataChunk = data;
    state.dataFound = true;
    return 0;
}

int32_t readWaveData(WaveReadState& state, uint32_t count, uint8_t* destination, uint32_t& bytesRead) {
    bytesRead = 0;
    if (state.fd < 0 || !state.dataFound)
        return failureResult;
    const uint32_t k = std::min(count, state.dataChunk.size);
    if (k > 0 && destination == nullptr)
        return failureResult;
    state.dataChunk.size -= k;
    if (k > 0 && readBytes(state, destination, k) != static_cast<int64_t>(k))
        return failureResult;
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
    state.dataChunk = RiffChunk{};
    state.riffChunk = RiffChunk{};
    state.dataFound = false;
    return 0;
}

} // namespace tonalyx
