// libFuzzer target for the RIFF/WAVE reader: every input is a file; the reader must
// open, search and read it without a crash, a hang or an oversized allocation, and the
// bytes it hands out must be exactly the file's bytes at the data chunk.
#include "audio/wave_file.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// One in-memory file reused for every input, reached through its /proc path.
int memoryFile() {
    static const int fd = memfd_create("fuzz.wav", MFD_CLOEXEC);
    return fd;
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    WaveReadState state;
    WaveFormatRecord format;
    if (openWaveFile(path, state, format) != 0) {
        check(state.fd < 0 && format.extra.empty(), "failed open leaves nothing behind");
        return 0;
    }
    check(format.extra.size() == format.format.cbSize, "extra bytes match the extra size");
    check(format.format.wFormatTag != WAVE_FORMAT_PCM || format.extra.empty(), "PCM has no extra bytes");
    if (findDataChunk(state) != 0)
        return 0;
    const uint64_t offset = state.dataChunk.dwDataOffset;
    check(offset <= size, "data chunk begins inside the file");

    // Read in pieces whose sizes come from the input itself, now and then all at once.
    std::vector<uint8_t> block(size + 16);
    uint64_t handedOut = 0;
    for (size_t step = 0;; ++step) {
        const uint32_t count = step % 5 == 4 ? 0xFFFFFFFFu : (size ? 1u + data[step % size] % 97u : 1u);
        const uint64_t wanted = std::min(count, state.dataChunk.cksize);
        uint32_t n = 0;
        const int32_t result = readWaveData(state, count, block.data(), n);
        if (result != 0) {
            check(result == E_FAIL && n == 0, "a failed read gives E_FAIL and no bytes");
            check(offset + handedOut + wanted > size, "a read fails only at the end of the file");
            break;
        }
        check(n == wanted, "a read gives min(count, bytes left)");
        if (n == 0)
            break;
        check(offset + handedOut + n <= size, "bytes handed out lie inside the file");
        check(std::memcmp(block.data(), data + offset + handedOut, n) == 0,
              "bytes handed out are the file's");
        handedOut += n;
    }
    closeWaveFile(state);
    return 0;
}
