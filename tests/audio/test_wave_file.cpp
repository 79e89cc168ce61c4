// Tests of the RIFF/WAVE reader: the form checks, the format record, chunk order and
// padding, lying sizes, truncation and reads of every size, on files built here.
#include "audio/wave_file.h"
#include "core/errors.h"
#include "tests/support/wav_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace tonalyx;

namespace fs = std::filesystem;
using namespace wavtest;

namespace {

class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tonalyx_wave_file_" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const Bytes& bytes) {
        const fs::path path = folder / name;
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    fs::path folder;
};

Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

Chunk fmtBody(const Bytes& body) {
    return Chunk{"fmt ", body, std::nullopt, true};
}

Bytes pcmFmtBody(size_t size) {
    Bytes b = fmtChunk(1, 2, 44100, 16).body;
    b.resize(size, 0x5A);
    return b;
}

struct OpenCase {
    const char* name;
    Bytes file;
    bool opens;
    bool findsData;
    uint16_t tag;
    Bytes extra;
};

std::vector<OpenCase> openCases() {
    const Bytes data = counting(40);
    const Bytes ext = counting(22);
    Bytes pcm18 = pcmFmtBody(16);
    putLE(pcm18, 0x1234, 2); // an extra size a PCM record must ignore
    Bytes fmt14 = pcmFmtBody(14);
    Bytes shortHeader = riffFile({fmtChunk(1, 1, 8000, 8), dataChunk(data)});
    shortHeader.resize(24); // cut inside the format fields
    Bytes cutRiff = riffFile({});
    cutRiff.resize(11);
    Bytes notRiff = riffFile({fmtChunk(1, 1, 8000, 8), dataChunk(data)}, "WAVE", std::nullopt, "RIFX");
    Bytes hugeFmt = riffFile({Chunk{"fmt ", pcmFmtBody(16), 0xFFFFFFFFu, true}, dataChunk(data)});
    Bytes hugeFmtLast = riffFile({dataChunk(data), Chunk{"fmt ", pcmFmtBody(16), 0xFFFFFFFFu, true}});
    Bytes hugeJunk =
        riffFile({Chunk{"JUNK", {1, 2, 3, 4}, 0xFFFFFFFFu, true}, fmtChunk(1, 1, 8000, 8), dataChunk(data)});
    Bytes fmtOutsideRiff =
        riffFile({Chunk{"JUNK", counting(30), std::nullopt, true}, fmtChunk(1, 1, 8000, 8)}, "WAVE", 4 + 38);
    Bytes bigExtra = riffFile({fmtChunk(0xFFFE, 2, 48000, 24, {}, 65535)});

    return {
        {"plain PCM", pcmWave(std::vector<int32_t>(20, 1000), 2, 44100, 16), true, true, 1, {}},
        {"8-bit mono", pcmWave(std::vector<int32_t>(20, -5), 1, 8000, 8), true, true, 1, {}},
        {"form type not WAVE",
         riffFile({fmtChunk(1, 1, 8000, 8), dataChunk(data)}, "AVI "),
         false,
         false,
         0,
         {}},
        {"first chunk not RIFF", notRiff, false, false, 0, {}},
        {"empty file", {}, false, false, 0, {}},
        {"RIFF header cut", cutRiff, false, false, 0, {}},
        {"no chunks", riffFile({}), false, false, 0, {}},
        {"no fmt chunk", riffFile({dataChunk(data)}), false, false, 0, {}},
        {"fmt of 14 bytes", riffFile({fmtBody(fmt14), dataChunk(data)}), false, false, 0, {}},
        {"fmt of 16 bytes", riffFile({fmtBody(pcmFmtBody(16)), dataChunk(data)}), true, true, 1, {}},
        {"PCM fmt of 18 bytes", riffFile({fmtBody(pcm18), dataChunk(data)}), true, true, 1, {}},
        {"PCM fmt of 40 bytes", riffFile({fmtBody(pcmFmtBody(40)), dataChunk(data)}), true, true, 1, {}},
        {"float format", riffFile({fmtChunk(3, 2, 44100, 32), dataChunk(data)}), true, true, 3, {}},
        {"extensible format", riffFile({fmtChunk(0xFFFE, 2, 48000, 24, ext), dataChunk(data)}), true, true,
         0xFFFE, ext},
        {"odd fmt chunk then data",
         riffFile({fmtChunk(2, 1, 22050, 4, {9}), dataChunk(data)}),
         true,
         true,
         2,
         {9}},
        {"data before fmt", riffFile({dataChunk(data), fmtChunk(1, 2, 44100, 16)}), true, true, 1, {}},
        {"odd chunks first",
         riffFile({Chunk{"LIST", {1, 2, 3}, std::nullopt, true}, Chunk{"bext", {7}, std::nullopt, true},
                   fmtChunk(1, 2, 44100, 16), dataChunk(data)}),
         true,
         true,
         1,
         {}},
        {"no data chunk", riffFile({fmtChunk(1, 2, 44100, 16)}), true, false, 1, {}},
        {"format fields cut", shortHeader, false, false, 0, {}},
        {"fmt chunk claiming 4 GB", hugeFmt, false, false, 0, {}},
        {"fmt chunk claiming 4 GB after data", hugeFmtLast, false, false, 0, {}},
        {"chunk claiming 4 GB before fmt", hugeJunk, false, false, 0, {}},
        {"fmt outside the RIFF chunk", fmtOutsideRiff, false, false, 0, {}},
        {"extra size past end of file", bigExtra, false, false, 0, {}},
        {"lower-case identifier",
         riffFile({Chunk{"FMT ", pcmFmtBody(16), std::nullopt, true}, dataChunk(data)}),
         false,
         false,
         0,
         {}},
    };
}

} // namespace

TEST_F(WaveFileTest, OpensAndFindsAsTheFormRequires) {
    int index = 0;
    for (const OpenCase& c : openCases())
        for (size_t bufferSize : {waveIoBufferSize, size_t{5}}) {
            SCOPED_TRACE(std::string(c.name) + ", I/O buffer " + std::to_string(bufferSize));
            const fs::path path = write("case" + std::to_string(index++) + ".wav", c.file);
            WaveReadState state;
            state.ioBufferSize = bufferSize;
            WaveFormatRecord format;
            format.extra = {1, 2, 3};
            const int32_t opened = openWaveFile(path, state, format);
            EXPECT_EQ(opened, c.opens ? 0 : failureResult);
            if (!c.opens) {
                EXPECT_LT(state.fd, 0) << "the file stays open after a failed open";
                EXPECT_EQ(format.format.formatTag, 0);
                EXPECT_TRUE(format.extra.empty());
                continue;
            }
            EXPECT_EQ(format.format.formatTag, c.tag);
            EXPECT_EQ(format.format.extraSize, c.extra.size());
            EXPECT_EQ(format.extra, c.extra);
            EXPECT_EQ(findDataChunk(state), c.findsData ? 0 : failureResult);
            EXPECT_EQ(closeWaveFile(state), 0);
        }
}

TEST_F(WaveFileTest, SmallIoBuffersGiveTheSameBytes) {
    const Bytes data = counting(5001);
    const fs::path path = write("small.wav", riffFile({Chunk{"LIST", counting(7), std::nullopt, true},
                                                       dataChunk(data), fmtChunk(1, 1, 44100, 8)}));
    for (size_t bufferSize : {size_t{1}, size_t{7}, size_t{64}})
        for (uint32_t piece : {1u, 3u, 100u, 6000u}) {
            SCOPED_TRACE(std::to_string(bufferSize) + " / " + std::to_string(piece));
            WaveReadState state;
            state.ioBufferSize = bufferSize;
            WaveFormatRecord format;
            ASSERT_EQ(openWaveFile(path, state, format), 0);
            ASSERT_EQ(findDataChunk(state), 0);
            Bytes got, block(piece);
            uint32_t n = 0;
            while (readWaveData(state, piece, block.data(), n) == 0 && n > 0)
                got.insert(got.end(), block.begin(), block.begin() + n);
            EXPECT_EQ(got, data);
        }
}

TEST_F(WaveFileTest, FormatRecordCarriesTheFields) {
    const fs::path path = write("fields.wav", pcmWave(std::vector<int32_t>(30, 0), 3, 96000, 24));
    WaveReadState state;
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    EXPECT_EQ(format.format.formatTag, 1);
    EXPECT_EQ(format.format.channels, 3);
    EXPECT_EQ(format.format.samplesPerSec, 96000u);
    EXPECT_EQ(format.format.avgBytesPerSec, 96000u * 9);
    EXPECT_EQ(format.format.blockAlign, 9);
    EXPECT_EQ(format.format.bitsPerSample, 24);
    ASSERT_EQ(findDataChunk(state), 0);
    EXPECT_EQ(state.dataChunk.size, 90u);
    EXPECT_EQ(state.dataChunk.dataOffset, 44u);
}

TEST_F(WaveFileTest, ReadsInPiecesOfEverySize) {
    // A data chunk longer than the I/O buffer, odd in length, followed by another chunk.
    const Bytes data = counting(3 * waveIoBufferSize + 12345);
    const fs::path path = write(
        "pieces.wav", riffFile({Chunk{"LIST", counting(5), std::nullopt, true}, fmtChunk(1, 1, 44100, 8),
                                dataChunk(data), Chunk{"cue ", counting(9), std::nullopt, true}}));
    for (uint32_t piece : {1u, 3u, 4096u, 65536u, 65537u, 200001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(piece);
        WaveReadState state;
        WaveFormatRecord format;
        ASSERT_EQ(openWaveFile(path, state, format), 0);
        ASSERT_EQ(findDataChunk(state), 0);
        Bytes got;
        Bytes block(std::min<size_t>(piece, data.size() + 10));
        for (;;) {
            uint32_t n = 99;
            ASSERT_EQ(readWaveData(state, piece, block.data(), n), 0);
            if (n == 0)
                break;
            ASSERT_LE(n, piece);
            got.insert(got.end(), block.begin(), block.begin() + n);
        }
        EXPECT_EQ(got, data);
        uint32_t n = 99;
        EXPECT_EQ(readWaveData(state, 10, block.data(), n), 0) << "after the end: 0 bytes and success";
        EXPECT_EQ(n, 0u);
    }
}

TEST_F(WaveFileTest, DataBeforeFmtAndOddChunksReadTheRightBytes) {
    const Bytes data = counting(777);
    const fs::path path = write(
        "order.wav", riffFile({Chunk{"junk", counting(1), std::nullopt, true}, dataChunk(data),
                               Chunk{"odd ", counting(3), std::nullopt, true}, fmtChunk(1, 1, 44100, 8)}));
    WaveReadState state;
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    ASSERT_EQ(findDataChunk(state), 0);
    Bytes got(800);
    uint32_t n = 0;
    ASSERT_EQ(readWaveData(state, 800, got.data(), n), 0);
    ASSERT_EQ(n, 777u);
    got.resize(n);
    EXPECT_EQ(got, data);
}

TEST_F(WaveFileTest, DataRunningPastTheEndGivesWhatIsThereThenFails) {
    struct Case {
        uint32_t declared;
        size_t present;
        uint32_t piece;
    };
    for (const Case& c : {Case{1000, 600, 256}, Case{1000, 600, 600}, Case{0xFFFFFFFFu, 100, 50},
                          Case{0x80000001u, 70000, 65536}}) {
        SCOPED_TRACE(c.declared);
        const Bytes data = counting(c.present);
        const fs::path path =
            write("past.wav", riffFile({fmtChunk(1, 2, 44100, 16), Chunk{"data", data, c.declared, false}}));
        WaveReadState state;
        WaveFormatRecord format;
        ASSERT_EQ(openWaveFile(path, state, format), 0);
        ASSERT_EQ(findDataChunk(state), 0);
        EXPECT_EQ(state.dataChunk.size, c.declared);
        Bytes block(c.piece);
        size_t handedOut = 0;
        int32_t result = 0;
        uint32_t n = 0;
        while ((result = readWaveData(state, c.piece, block.data(), n)) == 0) {
            ASSERT_EQ(n, c.piece) << "a whole piece while the data lasts";
            ASSERT_TRUE(std::equal(block.begin(), block.end(), data.begin() + handedOut));
            handedOut += n;
        }
        EXPECT_EQ(result, failureResult);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(handedOut, c.present / c.piece * c.piece);
    }
}

TEST_F(WaveFileTest, LargeDeclaredSizeIsComparedUnsigned) {
    const fs::path path = write(
        "big.wav", riffFile({fmtChunk(1, 2, 44100, 16), Chunk{"data", counting(64), 0xC0000000u, true}}));
    WaveReadState state;
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    ASSERT_EQ(findDataChunk(state), 0);
    Bytes block(64);
    uint32_t n = 0;
    ASSERT_EQ(readWaveData(state, 64, block.data(), n), 0);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(state.dataChunk.size, 0xC0000000u - 64);
}

TEST_F(WaveFileTest, EmptyDataAndMisuseOfTheCallingOrder) {
    const fs::path path = write("empty.wav", riffFile({fmtChunk(1, 2, 44100, 16), dataChunk({})}));
    WaveReadState state;
    WaveFormatRecord format;
    uint8_t byte = 0;
    uint32_t n = 5;
    EXPECT_EQ(readWaveData(state, 1, &byte, n), failureResult) << "nothing open";
    EXPECT_EQ(findDataChunk(state), failureResult) << "nothing open";
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    EXPECT_EQ(readWaveData(state, 1, &byte, n), failureResult) << "no data chunk found yet";
    ASSERT_EQ(findDataChunk(state), 0);
    EXPECT_EQ(readWaveData(state, 1, &byte, n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(closeWaveFile(state), 0);
    EXPECT_EQ(readWaveData(state, 1, &byte, n), failureResult) << "closed";
}

TEST_F(WaveFileTest, ReopenReadsTheSameBytes) {
    const std::vector<int32_t> samples = toSamples(chord(8000, {60, 64, 67}, 0.5), 16);
    const fs::path path = write("twice.wav", pcmWave(samples, 1, 8000, 16));
    const Bytes expected = pcmBytes(samples, 16);
    WaveReadState state;
    for (int pass = 0; pass < 2; ++pass) {
        WaveFormatRecord format;
        ASSERT_EQ(openWaveFile(path, state, format), 0);
        ASSERT_EQ(findDataChunk(state), 0);
        Bytes got(expected.size());
        uint32_t n = 0;
        ASSERT_EQ(readWaveData(state, static_cast<uint32_t>(got.size()), got.data(), n), 0);
        EXPECT_EQ(n, got.size());
        EXPECT_EQ(got, expected);
        closeWaveFile(state);
    }
    // Opening again without closing first does not leak the earlier file.
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    const int firstFd = state.fd;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    EXPECT_EQ(state.fd, firstFd);
}

TEST_F(WaveFileTest, PathsThatAreNotReadableFiles) {
    WaveReadState state;
    WaveFormatRecord format;
    EXPECT_EQ(openWaveFile(folder / "missing.wav", state, format), failureResult);
    EXPECT_EQ(openWaveFile(folder, state, format), failureResult);
    const fs::path fifo = folder / "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(openWaveFile(fifo, state, format), failureResult)
        << "a pipe is refused without waiting for a writer";
    EXPECT_LT(state.fd, 0);
}

TEST_F(WaveFileTest, NonAsciiFileName) {
    const fs::path path = write("Größe – ハ長調.wav", pcmWave(std::vector<int32_t>(8, 3), 2, 44100, 16));
    WaveReadState state;
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    EXPECT_EQ(findDataChunk(state), 0);
    EXPECT_EQ(state.dataChunk.size, 16u);
}

TEST_F(WaveFileTest, LongChainsOfTinyChunksEndQuickly) {
    std::vector<Chunk> chunks(200000, Chunk{"tiny", {}, std::nullopt, true});
    const fs::path withoutFmt = write("chain.wav", riffFile(chunks));
    chunks.push_back(fmtChunk(1, 1, 8000, 8));
    chunks.push_back(dataChunk(counting(3)));
    const fs::path withFmt = write("chain2.wav", riffFile(chunks));
    const auto start = std::chrono::steady_clock::now();
    WaveReadState state;
    WaveFormatRecord format;
    EXPECT_EQ(openWaveFile(withoutFmt, state, format), failureResult);
    ASSERT_EQ(openWaveFile(withFmt, state, format), 0);
    ASSERT_EQ(findDataChunk(state), 0);
    EXPECT_EQ(state.dataChunk.size, 3u);
    // A loose bound, only to catch a search that does not advance.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
