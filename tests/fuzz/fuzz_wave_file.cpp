// libFuzzer target for the RIFF/WAVE reader: every input is a file; the reader must
// open, search and read it without a crash, a hang or an oversized allocation, and the
// bytes it hands out must be exactly the file's bytes at the data chunk. Inputs are far
// below 4 GiB, so of the size repairs only the RF64 one (ds64 left at zero) can occur.
#include "audio/wave_file.h"
#include "core/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tonalyx;

namespace {

// One in-memory file reused for every input, reached through its /proc path.
int memoryFile() {
    // A failed memfd_create is kept as -1 for the whole process, and the caller then skips each
    // input.
    static const int fd = memfd_create("fuzz.wav", MFD_CLOEXEC);
    return fd;
}

void check(bool condition, const char* what) {
    // Reached for a broken expectation only; the abort is what turns a wrong answer, not just a
    // crash, into a finding.
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The same chunk rules walked over the bytes in memory: what the reader must report.
struct Expected {
    bool opens = false;
    WaveFormat format{};
    std::vector<uint8_t> extra;
    bool findsData = false;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;
    // Set when the data size was replaced by the bytes up to the end of the file.
    bool toEndOfFile = false;
};

// The RF64/BW64 sizes: ds64 first, 0xFFFFFFFF meaning "see ds64".
struct LargeForm {
    bool used = false;
    uint64_t dataSize = 0;
    // Chunk ids are kept as little-endian numbers, so that they compare directly with at32 of a
    // chunk header.
    std::vector<std::pair<uint32_t, uint64_t>> table;
};

uint32_t at32(const uint8_t* p) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow
    // int. Reading byte by byte also needs no alignment.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t at64(const uint8_t* p) {
    return at32(p) | static_cast<uint64_t>(at32(p + 4)) << 32;
}
uint16_t at16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint64_t saturated(unsigned __int128 value) {
    // Sums are formed in 128 bits and capped. In 64 bits, offset 20 plus length 2^64 - 1 would
    // wrap to 19 and send the chunk walk backwards.
    return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value);
}

bool findChunk(const uint8_t* data, size_t size, uint64_t riffEnd, const LargeForm& large, const char* id,
               uint64_t& offset, uint64_t& length) {
    // The walk begins after the 12-byte RIFF header. Offset and length are overwritten for each
    // chunk passed, so a caller may use them only when the result is true.
    for (uint64_t at = 12; at < riffEnd;) {
        // The first test keeps size - at from wrapping below zero.
        if (at > size || size - at < 8) // 64-bit sizes saturate at the largest offset
            return false;
        const bool match = std::memcmp(data + at, id, 4) == 0;
        length = at32(data + at + 4);
        // The data chunk takes its size from the ds64 field, another chunk from the first table
        // entry with its id. With no such entry the length stays 0xFFFFFFFF.
        if (large.used && length == 0xFFFFFFFFu) {
            if (std::memcmp(data + at, "data", 4) == 0)
                length = large.dataSize;
            else
                for (const auto& [entryId, entrySize] : large.table)
                    if (entryId == at32(data + at)) {
                        length = entrySize;
                        break;
                    }
        }
        offset = at + 8;
        // A match counts even when its declared length runs past the file; the caller has to test
        // the end.
        if (match)
            return true;
        // Chunks of odd length are followed by a pad byte: a chunk at 12 with length 5 has its
        // body at 20 and the next header at 26.
        at = saturated(static_cast<unsigned __int128>(offset) + length + (length & 1u));
    }
    return false;
}

Expected expectedFor(const uint8_t* data, size_t size) {
    Expected e;
    if (size < 12 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return e;
    LargeForm large;
    large.used = std::memcmp(data, "RF64", 4) == 0 || std::memcmp(data, "BW64", 4) == 0;
    if (!large.used && std::memcmp(data, "RIFF", 4) != 0)
        return e;
    // The stored size leaves out the first 8 bytes, so a value of 36 puts the end at 44.
    uint64_t riffEnd = 8 + static_cast<uint64_t>(at32(data + 4));
    bool unfilled = false;
    if (large.used) {
        // 48 bytes are the 12-byte header, the 8-byte chunk header and the smallest ds64 body of
        // 28. Testing the size first keeps the fixed offsets below in bounds.
        if (size < 48 || std::memcmp(data + 12, "ds64", 4) != 0 || at32(data + 16) < 28)
            return e;
        large.dataSize = at64(data + 28);
        // The entry count is limited by the stored count, by what fits in the chunk and by 16. A
        // chunk length of 52 has room for (52 - 28) / 12 = 2 entries, even if the count says 1000.
        const uint64_t entries = std::min<uint64_t>({at32(data + 44), (at32(data + 16) - 28) / 12, 16});
        for (uint64_t i = 0; i < entries; ++i) {
            if (48 + 12 * (i + 1) > size)
                return e;
            large.table.emplace_back(at32(data + 48 + 12 * i), at64(data + 52 + 12 * i));
        }
        // The 64-bit RIFF size is used only when the 32-bit field holds the marker; otherwise that
        // field stands.
        if (at32(data + 4) == 0xFFFFFFFFu) {
            unfilled = at64(data + 20) == 0;
            riffEnd = unfilled ? size : saturated(static_cast<unsigned __int128>(8) + at64(data + 20));
        }
    }
    uint64_t offset = 0;
    uint64_t length = 0;
    if (!findChunk(data, size, riffEnd, large, "fmt ", offset, length) || length < 16)
        return e;
    // The body must end within both the RIFF size and the real file.
    const uint64_t fmtEnd = saturated(static_cast<unsigned __int128>(offset) + length);
    if (fmtEnd > riffEnd || fmtEnd > size)
        return e;
    const uint8_t* f = data + offset;
    e.format = WaveFormat{at16(f), at16(f + 2), at32(f + 4), at32(f + 8), at16(f + 12), at16(f + 14), 0};
    if (e.format.formatTag != waveFormatPcm) {
        // These bounds are those of the file, not of the chunk: a 16-byte fmt chunk with a non-PCM
        // tag takes its extra size from the two bytes after it.
        if (offset + 18 > size)
            return e;
        e.format.extraSize = at16(f + 16);
        if (offset + 18 + e.format.extraSize > size)
            return e;
        e.extra.assign(f + 18, f + 18 + e.format.extraSize);
    }
    e.opens = true;
    // The search starts again at the first chunk, so a data chunk placed before fmt is found too.
    e.findsData = findChunk(data, size, riffEnd, large, "data", e.dataOffset, e.dataSize);
    // With both sizes left at zero, a 1000-byte file whose data begins at 80 is expected to give
    // 920 bytes.
    if (e.findsData && unfilled && e.dataSize == 0 && size > e.dataOffset) {
        e.dataSize = size - e.dataOffset;
        e.toEndOfFile = true;
    }
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    const Expected expected = expectedFor(data, size);
    WaveReadState state;
    state.warnings = nullptr;
    // Small I/O buffers too, so that refills and seeks outside the buffer are exercised.
    state.ioBufferSize = size > 0 && data[size - 1] < 128 ? 1u + data[size - 1] % 64u : waveIoBufferSize;
    WaveFormatRecord format;
    const int32_t opened = openWaveFile(path, state, format);
    check(opened == (expected.opens ? 0 : failureResult), "open succeeds exactly when the chunk rules allow");
    if (opened != 0) {
        check(state.fd < 0 && format.extra.empty(), "failed open leaves nothing behind");
        return 0;
    }
    check(std::memcmp(&format.format, &expected.format, sizeof(WaveFormat)) == 0, "format fields as stored");
    check(format.extra == expected.extra, "extra bytes as stored");
    const int32_t found = findDataChunk(state);
    check(found == (expected.findsData ? 0 : failureResult),
          "the data chunk is found exactly when it exists");
    if (found != 0)
        return 0;
    check(state.dataChunk.dataOffset == expected.dataOffset && state.dataChunk.size == expected.dataSize,
          "data chunk offset and size as stored");
    check(state.dataToEndOfFile == expected.toEndOfFile,
          "data taken to the end of the file only when unfilled");
    const uint64_t offset = state.dataChunk.dataOffset;
    check(offset <= size, "data chunk begins inside the file");

    // Read in pieces whose sizes come from the input itself, now and then all at once.
    std::vector<uint8_t> block(size + 16);
    uint64_t handedOut = 0;
    for (size_t step = 0;; ++step) {
        const uint32_t count = step % 5 == 4 ? 0xFFFFFFFFu : (size ? 1u + data[step % size] % 97u : 1u);
        // Taken before the call, since dataChunk.size stands for the bytes still left at that
        // moment.
        const uint64_t wanted = std::min<uint64_t>(count, state.dataChunk.size);
        uint32_t n = 0;
        const int32_t result = readWaveData(state, count, block.data(), n);
        if (result != 0) {
            check(result == failureResult && n == 0, "a failed read gives E_FAIL and no bytes");
            // With 100 bytes in the file, data at 44 and 50 handed out, a request for 10 may fail
            // (104 > 100), but one for 6 may not.
            check(offset + handedOut + wanted > size, "a read fails only at the end of the file");
            break;
        }
        check(n == wanted, "a read gives min(count, bytes left)");
        // The count is at least 1, so zero bytes without an error means the data is used up.
        if (n == 0)
            break;
        // This comes before the comparison, which would otherwise read past the input.
        check(offset + handedOut + n <= size, "bytes handed out lie inside the file");
        check(std::memcmp(block.data(), data + offset + handedOut, n) == 0,
              "bytes handed out are the file's");
        handedOut += n;
    }
    closeWaveFile(state);
    return 0;
}
