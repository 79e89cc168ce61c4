// libFuzzer target for the whole scan path: one input is split into a parameter file,
// an annotation file and a WAV file, written to a private folder, and a scored scan
// with the parameter file (-x FILE FOLDER -rf -s -o TRACE) runs through the real run
// code into an in-memory trace. The run must not crash or hang; it either succeeds or
// leaves an error text; a file whose data ends early never succeeds; the trace holds
// exactly the blocks the run analysed, each whole and in order.
//
// Input: PARAMETERS sep ANNOTATION sep WAV, sep = "\n%%%%\n". With one separator there
// is no annotation file; with none the whole input is the WAV and the parameter file is
// empty. Inputs whose WAV is larger than maxWaveBytes, or whose block is larger than
// maxBlockFrames frames or maxBlockBytes bytes, are refused, so that a run stays small.
//
// A run writes its score or its "no score" warning to standard error: run this target
// with -close_fd_mask=3 (scripts/fuzz.sh does), which keeps libFuzzer's and the
// sanitizers' reports.
#include "audio/wave_file.h"
#include "engine/parameters.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/run_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view separator = "\n%%%%\n";
constexpr size_t maxWaveBytes = 64 * 1024;
// Put before the input's parameter file, whose own line, if any, wins: small blocks by
// default keep a run short.
constexpr std::string_view smallBlockLine = "detector_SamplesPerBuffer 2048\n";
constexpr int32_t maxBlockFrames = 16384; // the built-in block
constexpr int64_t maxBlockBytes = 256 * 1024;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// TMPDIR when set, else /dev/shm: files rewritten thousands of times a second cost
// disk writes on a disk file system (ext4 flushes a file truncated and written again).
fs::path scratchRoot() {
    std::error_code error;
    if (std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm", error) &&
        access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

// The private folder and the in-memory trace file, made once per process and removed at
// its end, and the process's own working folder, to come back to after the option
// parse (-rf looks for detect.params in the working folder).
struct Workspace {
    Workspace() {
        std::string pattern = (scratchRoot() / "tonalyx-fuzz-scan-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("tonalyx fuzz_scan: private folder");
            std::abort();
        }
        folder = pattern;
        workingFolderFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(workingFolderFd >= 0, "the working folder opens");
        traceFd = memfd_create("trace", MFD_CLOEXEC);
        check(traceFd >= 0, "an in-memory trace file");
        tracePath = "/proc/self/fd/" + std::to_string(traceFd);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    fs::path folder;
    int workingFolderFd = -1;
    int traceFd = -1;
    std::string tracePath;
};

const Workspace& workspace() {
    static const Workspace instance;
    return instance;
}

bool writeFile(const fs::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

std::string readTrace(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return {};
    std::string text(static_cast<size_t>(info.st_size), '\0');
    const ssize_t got = pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// What the reader says of the WAV file before the run, and the block the run will use.
struct Prediction {
    bool readable = false;  // opens and has a data chunk
    bool dataWhole = false; // every declared data byte is in the file
    uint64_t dataBytes = 0;
    bool analysable = false; // a format the Detector sets up for
    int32_t blockFrames = 0;
    int64_t blockBytes = 0;
};

// The block length as the run's parameter load will leave it (Detector::setUp's rule).
int32_t blockFramesFor(const fs::path& parameterFile, int32_t sampleRate) {
    ParameterMap map;
    for (const ParameterDefinition& row : parameterDefinitions)
        map[row.name] = row.builtIn;
    readParameterFile(parameterFile.string(), map);
    SessionState session;
    try {
        session.applyParameterMap(map, sampleRate);
    } catch (const std::exception&) {
        return 0; // the run refuses the file
    }
    if (session.blockSizeSetting <= 0)
        return 16384;
    int32_t n = 1;
    while (n <= session.blockSizeSetting / 2)
        n *= 2;
    return n;
}

Prediction predict(const fs::path& wave, const fs::path& parameterFile) {
    Prediction p;
    WaveReadState state;
    state.warnings = nullptr;
    state.ioBufferSize = 4096; // the files are small; a large buffer only costs its allocation
    WaveFormatRecord record;
    if (openWaveFile(wave, state, record) != 0 || findDataChunk(state) != 0)
        return p;
    p.readable = true;
    p.dataBytes = state.dataChunk.size;
    p.dataWhole = state.dataChunk.dataOffset + state.dataChunk.size <= state.fileSize;
    const WaveFormat& f = record.format;
    const auto rate = static_cast<int32_t>(f.samplesPerSec);
    p.analysable = (f.bitsPerSample == 16 || f.bitsPerSample == 24) && f.channels >= 1 && rate >= 1;
    if (p.analysable) {
        p.blockFrames = blockFramesFor(parameterFile, rate);
        p.blockBytes = int64_t{f.bitsPerSample} / 8 * f.channels * p.blockFrames;
    }
    return p;
}

// The block sections of a trace: each begins with its header line, is whole (its notes
// line and the line end of its last line are there) and follows the one before.
void checkSections(const std::string& trace, int32_t blocks, int32_t blockFrames) {
    constexpr std::string_view header = "\nSample ";
    constexpr std::string_view revised = "\n>>>>REVISED SCORE POINT: ";
    size_t at = trace.find(header);
    int32_t count = 0;
    while (at != std::string::npos) {
        const size_t next = trace.find(header, at + 1);
        std::string_view section(trace.data() + at, (next == std::string::npos ? trace.size() : next) - at);
        // A revised score point line is written just before the next block's header.
        const size_t revisedAt = section.find(revised);
        if (revisedAt != std::string_view::npos) {
            check(next != std::string::npos, "a revised score point line is followed by a block");
            section = section.substr(0, revisedAt);
        }
        long sample = -1;
        int block = -1;
        const std::string text(section);
        check(std::sscanf(text.c_str(), "\nSample %ld, time %*d:%*d:%*d.%*d, block # %d", &sample, &block) ==
                  2,
              "a block section begins with its header line");
        check(block == count, "blocks are numbered in order");
        check(sample == static_cast<long>(count) * blockFrames, "a block's sample is its first frame");
        check(section.find("\nNotes: ") != std::string_view::npos, "a block section has its notes line");
        check(section.back() == '\n', "a block section ends with a whole line");
        ++count;
        at = next;
    }
    check(count == blocks, "the trace holds every analysed block");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Workspace& space = workspace();
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::vector<std::string_view> parts;
    size_t from = 0;
    for (size_t found; parts.size() < 2 && (found = input.find(separator, from)) != std::string_view::npos;
         from = found + separator.size())
        parts.push_back(input.substr(from, found - from));
    parts.push_back(input.substr(from));
    const std::string_view parameters = parts.size() > 1 ? parts[0] : std::string_view();
    const bool withAnnotation = parts.size() == 3;
    const std::string_view wave = parts.back();
    if (wave.size() > maxWaveBytes)
        return -1;

    const fs::path parameterFile = space.folder / "detect.params";
    const fs::path annotationFile = space.folder / "song.cho";
    const fs::path waveFile = space.folder / "song.wav";
    std::error_code ignored;
    fs::remove(annotationFile, ignored);
    if (!writeFile(parameterFile, std::string(smallBlockLine).append(parameters)) ||
        !writeFile(waveFile, wave) || (withAnnotation && !writeFile(annotationFile, parts[1])))
        return 0;

    const Prediction expected = predict(waveFile, parameterFile);
    if (expected.analysable && (expected.blockFrames > maxBlockFrames || expected.blockBytes > maxBlockBytes))
        return -1;

    check(ftruncate(space.traceFd, 0) == 0, "the trace file is emptied");
    RunOptions* parsed = nullptr;
    check(chdir(space.folder.c_str()) == 0, "into the private folder");
    const int32_t parse = parseRunOptions(
        {"-x", waveFile.string(), space.folder.string(), "-rf", "-s", "-o", space.tracePath}, parsed);
    check(fchdir(space.workingFolderFd) == 0, "back to the working folder");
    std::unique_ptr<RunOptions> options(parsed);
    check(parse == 0 && options != nullptr, "the fixed option vector parses");

    SessionState session;
    int32_t blocks = 0;
    int32_t blockFrames = 0;
    {
        AnalysisRun run(*options, session);
        run.runAndCapture();
        blocks = run.blocksDone();
        blockFrames = run.shape().blockLength;
    }
    const bool succeeded = options->errorText.empty();

    if (!expected.readable)
        check(!succeeded && options->errorText.find("Detector error: unable to locate or read wave file (") !=
                                std::string::npos,
              "a file the reader refuses fails the run with its text");
    if (succeeded) {
        check(expected.analysable, "only a format the Detector takes gives a run");
        check(expected.dataWhole, "a file whose data ends early never gives a finished run");
        check(blockFrames == expected.blockFrames, "the block length of the parameter file");
        check(blocks ==
                  static_cast<int64_t>(expected.dataBytes / static_cast<uint64_t>(expected.blockBytes)) + 1,
              "every block of the data and one padded one");
    }
    checkSections(readTrace(space.traceFd), blocks, blockFrames);
    return 0;
}
