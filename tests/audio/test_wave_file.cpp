// Tests of the RIFF/WAVE reader: the form checks, the format record, chunk order and
// padding, lying sizes, truncation and reads of every size, on files built here.
#include "audio/wave_file.h"
#include "audio/wave_writer.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tonalyx;

namespace fs = std::filesystem;
using namespace wavtest;

namespace {

// Fixture that gives a test its own scratch folder: made in SetUp, removed with all its content in
// TearDown. The tests write their inputs there through write(), so nothing has to be checked in
// and nothing stays behind.
class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        // Tests in one process run one after another and can share the name, as TearDown empties
        // it between them.
        folder = fs::temp_directory_path() / ("tonalyx_wave_file_" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A failed write is recorded with EXPECT because ASSERT macros need a function that returns
    // void. The test goes on with the path and then fails at opening as well.
    fs::path write(const std::string& name, const Bytes& bytes) {
        const fs::path path = folder / name;
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    fs::path folder;
};

// A fixed byte pattern that shows misplaced reads. i * 7 alone repeats after 256 bytes; the i /
// 251 term shifts it, so byte 0 is 0 but byte 256 is 1, and data read 256 bytes off does not
// compare equal. A shorter run is the beginning of a longer one.
Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

// Wraps raw bytes as a format chunk, so a test can give it lengths that fmtChunk does not build.
// With nullopt the chunk declares the length its body has.
Chunk fmtBody(const Bytes& body) {
    return Chunk{"fmt ", body, std::nullopt, true};
}

// Cuts or stretches the 16 bytes of a PCM format body. Below 16 the last fields are lost; above,
// the filler 0x5A comes in, so at 40 bytes the two bytes after the fields would read as an extra
// size of 0x5A5A if a reader did not ignore them.
Bytes pcmFmtBody(size_t size) {
    Bytes b = fmtChunk(1, 2, 44100, 16).body;
    b.resize(size, 0x5A);
    return b;
}

// One input file and what the reader must make of it. findsData, tag and extra are looked at after
// a successful open; for a file that must be refused they are placeholders.
struct OpenCase {
    const char* name;
    Bytes file;
    bool opens;
    bool findsData;
    uint16_t tag;
    Bytes extra;
};

// Builds the table of files for the open test. The damaged ones are made first: a valid file is
// built, then cut or given a size that does not fit, so that one property decides whether it
// opens.
std::vector<OpenCase> openCases() {
    const Bytes data = counting(40);
    const Bytes ext = counting(22);
    Bytes pcm18 = pcmFmtBody(16);
    putLE(pcm18, 0x1234, 2); // an extra size a PCM record must ignore
    // 14 bytes end just before the bits-per-sample field, two bytes less than a format record
    // needs at least.
    Bytes fmt14 = pcmFmtBody(14);
    Bytes shortHeader = riffFile({fmtChunk(1, 1, 8000, 8), dataChunk(data)});
    // The RIFF header takes 12 bytes and the chunk header 8, so 24 leaves 4 bytes of the fields:
    // the format tag and the channel count.
    shortHeader.resize(24); // cut inside the format fields
    Bytes cutRiff = riffFile({});
    // One byte less than the 12 of the RIFF identifier, size and form type.
    cutRiff.resize(11);
    Bytes notRiff = riffFile({fmtChunk(1, 1, 8000, 8), dataChunk(data)}, "WAVE", std::nullopt, "RIFX");
    // All 16 bytes of the fields are there, yet the file must be refused, since the chunk claims
    // to run far past the end. The next file puts the same chunk last, where no other chunk
    // follows it.
    Bytes hugeFmt = riffFile({Chunk{"fmt ", pcmFmtBody(16), 0xFFFFFFFFu, true}, dataChunk(data)});
    Bytes hugeFmtLast = riffFile({dataChunk(data), Chunk{"fmt ", pcmFmtBody(16), 0xFFFFFFFFu, true}});
    // Skipping the first chunk must lead past the end. In 32-bit arithmetic it would not: its body
    // starts at 20, and 20 + 0xFFFFFFFF + 1 pad byte wraps back to 20, inside the file.
    Bytes hugeJunk =
        riffFile({Chunk{"JUNK", {1, 2, 3, 4}, 0xFFFFFFFFu, true}, fmtChunk(1, 1, 8000, 8), dataChunk(data)});
    // The RIFF size covers the form type (4) and the JUNK chunk (8 + 30 = 38), so the RIFF chunk
    // ends exactly where the fmt header begins. A search bounded by the file's length instead
    // would find it.
    Bytes fmtOutsideRiff =
        riffFile({Chunk{"JUNK", counting(30), std::nullopt, true}, fmtChunk(1, 1, 8000, 8)}, "WAVE", 4 + 38);
    // The record claims 65535 extra bytes and carries none, so reading them would run off the end
    // of the file.
    Bytes bigExtra = riffFile({fmtChunk(0xFFFE, 2, 48000, 24, {}, 65535)});

    // Columns: name, file, opens, has a data chunk, format tag, extra bytes. A file without a data
    // chunk still opens; findDataChunk is the call that reports it. The odd fmt chunk has 16 + 2 +
    // 1 = 19 bytes, so the data is found only if the pad byte is skipped.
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

// Runs each file of the table with the normal I/O buffer and with one of 5 bytes. That is shorter
// than a chunk header of 8, so headers are split over several fills of the buffer and the result
// must not change.
TEST_F(WaveFileTest, OpensAndFindsAsTheFormRequires) {
    int index = 0;
    for (const OpenCase& c : openCases())
        for (size_t bufferSize : {waveIoBufferSize, size_t{5}}) {
            SCOPED_TRACE(std::string(c.name) + ", I/O buffer " + std::to_string(bufferSize));
            const fs::path path = write("case" + std::to_string(index++) + ".wav", c.file);
            WaveReadState state;
            state.ioBufferSize = bufferSize;
            WaveFormatRecord format;
            // Stale content put there on purpose: a failed open must clear it and a successful one
            // must replace it, so a record used twice never mixes two files.
            format.extra = {1, 2, 3};
            const int32_t opened = openWaveFile(path, state, format);
            EXPECT_EQ(opened, c.opens ? 0 : failureResult);
            if (!c.opens) {
                // A negative descriptor marks a state with no file open.
                EXPECT_LT(state.fd, 0) << "the file stays open after a failed open";
                EXPECT_EQ(format.format.formatTag, 0);
                EXPECT_TRUE(format.extra.empty());
                continue;
            }
            EXPECT_EQ(format.format.formatTag, c.tag);
            // For the PCM records of 18 and 40 bytes this must be 0, although the file has 0x1234
            // and 0x5A5A at that place.
            EXPECT_EQ(format.format.extraSize, c.extra.size());
            EXPECT_EQ(format.extra, c.extra);
            EXPECT_EQ(findDataChunk(state), c.findsData ? 0 : failureResult);
            EXPECT_EQ(closeWaveFile(state), 0);
        }
}

// Reads one file with many pairs of buffer size and piece size and compares the joined bytes. The
// data chunk stands before the format chunk, so opening goes past it and findDataChunk has to go
// back.
TEST_F(WaveFileTest, SmallIoBuffersGiveTheSameBytes) {
    const Bytes data = counting(5001);
    const fs::path path = write("small.wav", riffFile({Chunk{"LIST", counting(7), std::nullopt, true},
                                                       dataChunk(data), fmtChunk(1, 1, 44100, 8)}));
    // With a buffer of 1 byte each header takes many fills; a piece of 6000 is more than the 5001
    // bytes of data and gets them in one short read.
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
            // Success with n at 0 is the end of the data. A failure ends the loop too, and then
            // the comparison below shows what was not delivered.
            while (readWaveData(state, piece, block.data(), n) == 0 && n > 0)
                got.insert(got.end(), block.begin(), block.begin() + n);
            EXPECT_EQ(got, data);
        }
    // Reads of a buffer or more go straight to the caller after what is buffered: small
    // and large reads mixed must still give every byte once, in order.
    for (size_t bufferSize : {size_t{7}, size_t{64}}) {
        SCOPED_TRACE("mixed pieces, I/O buffer " + std::to_string(bufferSize));
        WaveReadState state;
        state.ioBufferSize = bufferSize;
        WaveFormatRecord format;
        ASSERT_EQ(openWaveFile(path, state, format), 0);
        ASSERT_EQ(findDataChunk(state), 0);
        // The sizes lie just below, at and above 64, and on both sides of 7, so reads switch
        // between the buffered and the direct way. One round is 1401 bytes; three rounds give
        // 4203, the next seven pieces 401, and the last read asks for 1000 and gets the remaining
        // 397.
        const uint32_t pieces[] = {3, 64, 1, 65, 200, 5, 63, 1000};
        Bytes got, block(1000);
        uint32_t n = 0;
        for (size_t i = 0; readWaveData(state, pieces[i % 8], block.data(), n) == 0 && n > 0; ++i)
            got.insert(got.end(), block.begin(), block.begin() + n);
        EXPECT_EQ(got, data);
    }
}

// Checks the fields against numbers worked out by hand. Three channels of 24 bits make a frame of
// 3 * 3 = 9 bytes, and 30 samples are 10 frames, so 90 bytes of data. The data starts at 12 + 8 +
// 16 + 8 = 44.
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

// Piece sizes from one byte to the largest 32-bit number must all give the same data. The chunk
// after the data must not leak into it, nor the pad byte that follows its odd length.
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
        // The block is capped a little above the data size, so the 0xFFFFFFFF case needs no 4 GiB
        // of memory. This relies on readWaveData writing no more than the data that is left,
        // whatever was asked for.
        Bytes block(std::min<size_t>(piece, data.size() + 10));
        for (;;) {
            // Set to a value that is not 0, so the 0 that ends the loop has to come from the
            // reader.
            uint32_t n = 99;
            ASSERT_EQ(readWaveData(state, piece, block.data(), n), 0);
            if (n == 0)
                break;
            ASSERT_LE(n, piece);
            got.insert(got.end(), block.begin(), block.begin() + n);
        }
        EXPECT_EQ(got, data);
        // A read after the end must be repeatable: success and 0 bytes again, not a failure and
        // not bytes of the "cue " chunk.
        uint32_t n = 99;
        EXPECT_EQ(readWaveData(state, 10, block.data(), n), 0) << "after the end: 0 bytes and success";
        EXPECT_EQ(n, 0u);
    }
}

// Chunks of 1, 777 and 3 bytes are each followed by a pad byte. If one pad were not skipped, the
// next header would be read one byte early and the format chunk would not be found.
TEST_F(WaveFileTest, DataBeforeFmtAndOddChunksReadTheRightBytes) {
    const Bytes data = counting(777);
    const fs::path path = write(
        "order.wav", riffFile({Chunk{"junk", counting(1), std::nullopt, true}, dataChunk(data),
                               Chunk{"odd ", counting(3), std::nullopt, true}, fmtChunk(1, 1, 44100, 8)}));
    WaveReadState state;
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    ASSERT_EQ(findDataChunk(state), 0);
    // Asks for 800 bytes where the chunk holds 777: the read is cut at the end of the chunk and
    // reports what it gave.
    Bytes got(800);
    uint32_t n = 0;
    ASSERT_EQ(readWaveData(state, 800, got.data(), n), 0);
    ASSERT_EQ(n, 777u);
    got.resize(n);
    EXPECT_EQ(got, data);
}

// When the header promises more data than the file has, whole pieces are delivered while they
// last, and the first piece that cannot be filled fails with n at 0. This differs from the proper
// end of a chunk, where a short last piece is a success.
TEST_F(WaveFileTest, DataRunningPastTheEndGivesWhatIsThereThenFails) {
    struct Case {
        uint32_t declared;
        size_t present;
        uint32_t piece;
    };
    // With 600 bytes in pieces of 256, two pieces come and the third finds only 88 bytes.
    // 0x80000001 would be negative as a signed number. None of these files is near 4 GiB, so the
    // declared size is kept and not taken for a wrapped one.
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
        // Integer division rounds down to whole pieces: 600 / 256 * 256 = 512, and 70000 / 65536 *
        // 65536 = 65536.
        EXPECT_EQ(handedOut, c.present / c.piece * c.piece);
    }
}

// 0xC0000000 is negative as a signed 32-bit number, so a signed comparison with the 64 bytes asked
// for would find nothing left to read.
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
    // dataChunk.size is a running count: findDataChunk sets it to the chunk's size and each read
    // takes off what it handed out.
    EXPECT_EQ(state.dataChunk.size, 0xC0000000u - 64);
}

// The calls must come in the order open, find data, read, close. Out of that order they return
// failureResult, while an empty data chunk read in the right order is a success with 0 bytes.
TEST_F(WaveFileTest, EmptyDataAndMisuseOfTheCallingOrder) {
    const fs::path path = write("empty.wav", riffFile({fmtChunk(1, 2, 44100, 16), dataChunk({})}));
    WaveReadState state;
    WaveFormatRecord format;
    uint8_t byte = 0;
    uint32_t n = 5;
    EXPECT_EQ(readWaveData(state, 1, &byte, n), failureResult) << "nothing open";
    EXPECT_EQ(findDataChunk(state), failureResult) << "nothing open";
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    // Opening reads the format only. Until findDataChunk has run there is no data position to read
    // from.
    EXPECT_EQ(readWaveData(state, 1, &byte, n), failureResult) << "no data chunk found yet";
    ASSERT_EQ(findDataChunk(state), 0);
    EXPECT_EQ(readWaveData(state, 1, &byte, n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(closeWaveFile(state), 0);
    EXPECT_EQ(readWaveData(state, 1, &byte, n), failureResult) << "closed";
}

// One state is used for several files in turn. Position, buffered bytes and remaining size of the
// first pass must not reach the second, or its bytes would start in the wrong place.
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
    // POSIX hands out the lowest free descriptor number. The same number again means the first
    // file was closed before the second was opened; had it still been open, the number would be
    // another one.
    EXPECT_EQ(state.fd, firstFd);
}

TEST_F(WaveFileTest, PathsThatAreNotReadableFiles) {
    WaveReadState state;
    WaveFormatRecord format;
    EXPECT_EQ(openWaveFile(folder / "missing.wav", state, format), failureResult);
    // A folder can be opened for reading on Linux like a file, so a successful open call alone
    // does not tell them apart.
    EXPECT_EQ(openWaveFile(folder, state, format), failureResult);
    const fs::path fifo = folder / "pipe.wav";
    // Opening a pipe for reading normally blocks until a writer comes, and here none ever does: a
    // reader that waited would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(openWaveFile(fifo, state, format), failureResult)
        << "a pipe is refused without waiting for a writer";
    EXPECT_LT(state.fd, 0);
}

// The name mixes Latin letters with umlauts, a dash and Japanese characters, so it must reach the
// system unchanged. The 8 samples of 2 bytes make the 16 bytes of data.
TEST_F(WaveFileTest, NonAsciiFileName) {
    const fs::path path = write("Größe – ハ長調.wav", pcmWave(std::vector<int32_t>(8, 3), 2, 44100, 16));
    WaveReadState state;
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    EXPECT_EQ(findDataChunk(state), 0);
    EXPECT_EQ(state.dataChunk.size, 16u);
}

// An empty chunk moves the search on by its 8 header bytes alone. With 200000 of them, a step
// taken from the size without the header would never end.
TEST_F(WaveFileTest, LongChainsOfTinyChunksEndQuickly) {
    std::vector<Chunk> chunks(200000, Chunk{"tiny", {}, std::nullopt, true});
    const fs::path withoutFmt = write("chain.wav", riffFile(chunks));
    chunks.push_back(fmtChunk(1, 1, 8000, 8));
    chunks.push_back(dataChunk(counting(3)));
    const fs::path withFmt = write("chain2.wav", riffFile(chunks));
    // The clock starts after both files are written, so the bound covers the searches and not the
    // building of the files.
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

// ---------------------------------------------------------------- RF64, BW64 and files over 4 GiB

namespace {

constexpr uint64_t gib1 = uint64_t{1} << 30;
// The first value a 32-bit size cannot hold; a size that is cut to 32 bits loses a multiple of
// this.
constexpr uint64_t gib4 = uint64_t{1} << 32;

// The warning lines a state wrote, caught in a temporary file.
class WarningCatcher {
public:
    // Points the state's warnings at a temporary file that this object owns. The state keeps a
    // plain pointer to it, so no read that may warn should follow once the catcher is gone.
    explicit WarningCatcher(WaveReadState& state) : stream(std::tmpfile()) { state.warnings = stream; }
    ~WarningCatcher() {
        if (stream != nullptr)
            std::fclose(stream);
    }
    // Two copies would close the same stream twice.
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;

    // Gives all that was written since the catcher was made, not just what is new. Reading on to
    // the end of the file leaves the position there, so later warnings are appended and a second
    // call returns the old and the new lines.
    std::string text() const {
        std::fflush(stream);
        std::rewind(stream);
        std::string all;
        char piece[256];
        while (std::fgets(piece, sizeof piece, stream) != nullptr)
            all += piece;
        return all;
    }

private:
    std::FILE* stream;
};

// The complete line with its newline. Tests compare the whole text with it, so a second warning or
// different wording fails as well.
std::string warningFor(const fs::path& path) {
    return "warning: " + path.string() +
           ": the WAV header's sizes are too small for the file; reading its data to the end of the file\n";
}

// Reads the whole data chunk in pieces of `piece` bytes: the result that ended it, the
// number of bytes handed out and the bytes seen at the watched data offsets.
struct ReadThrough {
    int32_t result = 0;
    uint64_t bytes = 0;
    std::vector<int> seen; // -1: not reached
};

// Stops at the first failure or at success with 0 bytes and leaves that result in r.result, which
// tells the caller a clean end from a cut file. Watched offsets count from the start of the data,
// so chosen bytes can be checked without keeping gigabytes.
ReadThrough readThrough(WaveReadState& state, uint32_t piece, const std::vector<uint64_t>& watch = {}) {
    ReadThrough r;
    r.seen.assign(watch.size(), -1);
    Bytes block(piece);
    for (;;) {
        uint32_t n = 0;
        r.result = readWaveData(state, piece, block.data(), n);
        if (r.result != 0 || n == 0)
            break;
        // r.bytes is still the data offset of this block's first byte here, so it may be raised
        // only after the loop. With pieces of 1 MiB, offset 4095 is index 4095 of the first block,
        // and offset 4 GiB is index 0 of block 4096.
        for (size_t i = 0; i < watch.size(); ++i)
            if (watch[i] >= r.bytes && watch[i] < r.bytes + n)
                r.seen[i] = block[static_cast<size_t>(watch[i] - r.bytes)];
        r.bytes += n;
    }
    return r;
}

// A plain RIFF header ("fmt " then the data chunk header) for a file of 44 + dataBytes
// bytes, with the 32-bit sizes a writer that does not check for overflow puts there.
Bytes wrappedHeader(uint64_t dataBytes, std::optional<uint32_t> dataSize = std::nullopt,
                    std::optional<uint32_t> riffSize = std::nullopt) {
    // The casts drop the upper bits as an unchecked writer would: 4 GiB + 4096 bytes of data are
    // declared as 4096, and the RIFF size as 36 + 4096 = 4132. The 36 are the form type (4), the
    // fmt chunk (24) and the data header (8). No data is added; the caller places this header in a
    // larger file.
    return riffFile({fmtChunk(1, 2, 44100, 16),
                     Chunk{"data", {}, dataSize ? *dataSize : static_cast<uint32_t>(dataBytes), false}},
                    "WAVE", riffSize ? *riffSize : static_cast<uint32_t>(36 + dataBytes));
}

// A sparse in-memory file, for reading many GiB through: holes in memory read about
// twenty times faster than holes on disk.
class MemoryFile {
public:
    // Sets the full length first and then writes the given pieces at their offsets; what lies
    // between them reads as zeros. After a first failure the later writes are skipped, and ok()
    // tells the test.
    MemoryFile(uint64_t size, const std::vector<std::pair<uint64_t, Bytes>>& pieces)
        : fd(memfd_create("tonalyx-test.wav", MFD_CLOEXEC)) {
        bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
        for (const auto& [offset, bytes] : pieces)
            ok = ok && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                           static_cast<ssize_t>(bytes.size());
        written = ok;
    }
    ~MemoryFile() {
        if (fd >= 0)
            close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool ok() const { return written; }
    // Lets code that wants a path open the memory file. The path leads to this process's own
    // descriptor, so it works as long as this object lives.
    fs::path path() const { return "/proc/self/fd/" + std::to_string(fd); }

private:
    int fd;
    bool written = false;
};

// A header without its body, for chunks whose content is left as a hole in a sparse file.
Bytes chunkHeader(const std::string& id, uint32_t size) {
    Bytes b;
    putId(b, id);
    putLE(b, size, 4);
    return b;
}

} // namespace

// In these forms the 64-bit sizes stand in a ds64 chunk and the 32-bit fields can hold 0xFFFFFFFF
// instead. The cases vary which sizes are given and where; the data size must come out right each
// time, without a warning.
TEST_F(WaveFileTest, Rf64AndBw64ReadTheirDataWithTheDs64Sizes) {
    const Bytes data = counting(3001);
    const Chunk fmt = fmtChunk(1, 2, 44100, 16);
    const Chunk list{"LIST", counting(9), std::nullopt, true};
    Ds64 lying; // a RIFF size that covers the file, a data size less than the chunk holds
    lying.riffSize = 100000;
    lying.dataSize = 1000;
    Ds64 longTable; // a table length past the chunk: only the entries it holds count
    longTable.tableLength = 1000;
    // Form type 4, ds64 chunk 8 + 28, fmt chunk 8 + body, data chunk 8 + 3001 + 1 pad byte. The
    // 1000 table entries are claimed in the length field alone and take no room.
    longTable.riffSize = 4 + 8 + 28 + 8 + fmt.body.size() + 8 + 3002;
    longTable.dataSize = 3001;
    Ds64 withTable;
    withTable.table = {{"LIST", 9}};
    // As above, with 12 bytes more in ds64 for one table entry (a 4-byte identifier and an 8-byte
    // size) and a LIST chunk of 8 + 9 + 1 pad byte.
    withTable.riffSize = 4 + 8 + 28 + 12 + 8 + 10 + 8 + fmt.body.size() + 8 + 3002;
    withTable.dataSize = 3001;
    struct Case {
        const char* name;
        Bytes file;
        uint64_t dataBytes;
    };
    // The 32-bit RIFF size in the fourth case is 4 + 36 for ds64 + 24 for fmt + 3010 for the data
    // with its header and pad. Where ds64 says 1000 bytes, that value wins, even though the chunk
    // holds 3001.
    const Case cases[] = {
        {"RF64", rf64File({fmt, rf64DataChunk(data)}), 3001},
        {"BW64", rf64File({fmt, rf64DataChunk(data)}, std::nullopt, "BW64"), 3001},
        {"data before fmt, then LIST", rf64File({rf64DataChunk(data), list, fmt}), 3001},
        {"32-bit RIFF size given",
         rf64File({fmt, rf64DataChunk(data)}, std::nullopt, "RF64", 4 + 36 + 24 + 3010), 3001},
        {"32-bit data size given", rf64File({fmt, dataChunk(data)}), 3001},
        {"ds64 data size shorter than the chunk", rf64File({fmt, rf64DataChunk(data)}, lying), 1000},
        {"LIST size from the ds64 table",
         rf64File({Chunk{"LIST", counting(9), 0xFFFFFFFFu, true}, fmt, rf64DataChunk(data)}, withTable),
         3001},
        {"table length past the chunk", rf64File({fmt, rf64DataChunk(data)}, longTable), 3001},
    };
    for (const Case& c : cases)
        for (size_t bufferSize : {waveIoBufferSize, size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", I/O buffer " + std::to_string(bufferSize));
            const fs::path path = write("large-form.wav", c.file);
            WaveReadState state;
            state.ioBufferSize = bufferSize;
            WarningCatcher warnings(state);
            WaveFormatRecord format;
            ASSERT_EQ(openWaveFile(path, state, format), 0);
            EXPECT_EQ(format.format.channels, 2);
            EXPECT_EQ(format.format.samplesPerSec, 44100u);
            EXPECT_EQ(format.format.bitsPerSample, 16);
            ASSERT_EQ(findDataChunk(state), 0);
            EXPECT_EQ(state.dataChunk.size, c.dataBytes);
            // Room for more than any case holds, so the count that comes back is set by the data
            // size and not by the request.
            Bytes got(4000);
            uint32_t n = 0;
            ASSERT_EQ(readWaveData(state, 4000, got.data(), n), 0);
            got.resize(n);
            EXPECT_EQ(got, Bytes(data.begin(), data.begin() + static_cast<long>(c.dataBytes)));
            EXPECT_EQ(warnings.text(), "");
        }
}

// Each file lacks something the large form depends on, and opening it must fail and leave no file
// open. Falling back to the 32-bit fields would mean working with sizes of 0xFFFFFFFF.
TEST_F(WaveFileTest, Rf64HeadersThatDoNotHoldFailToOpen) {
    const Bytes data = counting(40);
    const Chunk fmt = fmtChunk(1, 2, 44100, 16);
    Bytes cutDs64 = rf64File({});
    // Keeps 20 of the 28 fixed bytes of ds64: the RIFF and data sizes are whole and the third
    // 64-bit field is cut.
    cutDs64.resize(12 + 8 + 20);
    Ds64 tiny; // a RIFF size that ends before the format chunk
    // The RIFF size counts from offset 8, so the form ends at 48. The ds64 chunk ends at 12 + 36 =
    // 48 too, which puts the fmt chunk just outside.
    tiny.riffSize = 40;
    tiny.dataSize = 40;
    Chunk ds64Short = ds64Chunk(Ds64{});
    // 24 bytes hold the three 64-bit fields but not the table length that follows them.
    ds64Short.body.resize(24);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"no ds64 chunk", riffFile({fmt, rf64DataChunk(data)}, "WAVE", 0xFFFFFFFFu, "RF64")},
        {"ds64 not first", riffFile({fmt, ds64Chunk(Ds64{1000, 40, 0, {}, {}}), rf64DataChunk(data)}, "WAVE",
                                    0xFFFFFFFFu, "RF64")},
        {"ds64 of 24 bytes", riffFile({ds64Short, fmt, rf64DataChunk(data)}, "WAVE", 0xFFFFFFFFu, "RF64")},
        {"ds64 cut by the end of the file", cutDs64},
        {"ds64 RIFF size ends before fmt", rf64File({fmt, rf64DataChunk(data)}, tiny)},
        {"form type not WAVE", riffFile({ds64Chunk(Ds64{1000, 40, 0, {}, {}}), fmt, rf64DataChunk(data)},
                                        "AVI ", 0xFFFFFFFFu, "RF64")},
        {"lower-case form", rf64File({fmt, rf64DataChunk(data)}, std::nullopt, "rf64")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = write("bad-large-form.wav", c.file);
        WaveReadState state;
        WaveFormatRecord format;
        EXPECT_EQ(openWaveFile(path, state, format), failureResult);
        EXPECT_LT(state.fd, 0);
    }
}

// A size that came from ds64 is kept as it is, even if the file is much shorter. Cut to 32 bits it
// would be 10, and the read would end after 10 bytes with success.
TEST_F(WaveFileTest, Rf64DataRunningPastTheEndGivesWhatIsThereThenFails) {
    Ds64 sizes;
    sizes.riffSize = 1 << 20;
    sizes.dataSize = gib4 + 10; // more than a 32-bit size could say
    const fs::path path =
        write("rf64-past.wav", rf64File({fmtChunk(1, 2, 44100, 16), rf64DataChunk(counting(600))}, sizes));
    WaveReadState state;
    WarningCatcher warnings(state);
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    ASSERT_EQ(findDataChunk(state), 0);
    EXPECT_EQ(state.dataChunk.size, gib4 + 10);
    const ReadThrough r = readThrough(state, 256);
    EXPECT_EQ(r.result, failureResult);
    // Two whole pieces of 256 out of 600 bytes; the third finds 88 and fails.
    EXPECT_EQ(r.bytes, 512u);
    EXPECT_EQ(warnings.text(), "");
}

TEST_F(WaveFileTest, Rf64WhoseWriterNeverFilledInTheSizesIsReadToTheEnd) {
    // What a writer that cannot seek back (a pipe) leaves: ds64 all zeros.
    const Bytes data = counting(5000);
    const fs::path path =
        write("rf64-pipe.wav", rf64File({fmtChunk(1, 2, 44100, 16), rf64DataChunk(data)}, Ds64{}));
    WaveReadState state;
    WarningCatcher warnings(state);
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    ASSERT_EQ(findDataChunk(state), 0);
    // With no size given, the data runs from its offset to the end of the file. The length is
    // even, so no pad byte stands behind it that would be counted in.
    EXPECT_EQ(state.dataChunk.size, 5000u);
    Bytes got(6000);
    uint32_t n = 0;
    ASSERT_EQ(readWaveData(state, 6000, got.data(), n), 0);
    got.resize(n);
    EXPECT_EQ(got, data);
    // This end was inferred from the file's length, so the warning is due here, unlike for a ds64
    // that is filled in.
    EXPECT_EQ(warnings.text(), warningFor(path));
}

TEST_F(WaveFileTest, Rf64OffsetsAndSizesBeyondFourGiB) {
    // A JUNK chunk of 4.5 GiB whose size only the ds64 table holds, then fmt and 4 GiB +
    // 4100 bytes of data: every offset and size past 32 bits. Sparse, so no disk is used.
    const uint64_t junk = gib4 + gib4 / 8;
    const uint64_t dataBytes = gib4 + 4100;
    Ds64 sizes;
    sizes.table = {{"JUNK", junk}};
    // Measures the headers before the JUNK body by building them once. The table must be set by
    // now, as its entry adds 12 bytes; the sizes still to come have fixed width and change
    // nothing. The body starts at 12 + 48 + 8 = 68, and its even length needs no pad byte.
    const uint64_t fmtAt = rf64File({Chunk{"JUNK", {}, 0xFFFFFFFFu, false}}, sizes).size() + junk;
    Bytes middle;
    putChunk(middle, fmtChunk(1, 2, 48000, 24));
    putChunk(middle, Chunk{"data", {}, 0xFFFFFFFFu, false});
    const uint64_t dataAt = fmtAt + middle.size();
    const uint64_t fileSize = dataAt + dataBytes;
    // The RIFF size leaves out the 8 bytes of the identifier and the size field itself.
    sizes.riffSize = fileSize - 8;
    sizes.dataSize = dataBytes;
    // Built a second time with the final sizes and the other identifier, which is as long as the
    // first, so the offsets worked out above still hold.
    const Bytes head = rf64File({Chunk{"JUNK", {}, 0xFFFFFFFFu, false}}, sizes, "BW64");
    const fs::path path = folder / "bw64-big.wav";
    ASSERT_TRUE(writeSparse(path, fileSize, {{0, head}, {fmtAt, middle}, {dataAt, counting(8192)}}));
    WaveReadState state;
    WarningCatcher warnings(state);
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    EXPECT_EQ(format.format.samplesPerSec, 48000u);
    EXPECT_EQ(state.riffChunk.size, fileSize - 8);
    ASSERT_EQ(findDataChunk(state), 0);
    // About 4.5 GiB into the file. An offset cut to 32 bits would land inside the zeros of the
    // JUNK chunk.
    EXPECT_EQ(state.dataChunk.dataOffset, dataAt);
    EXPECT_EQ(state.dataChunk.size, dataBytes);
    Bytes got(8192);
    uint32_t n = 0;
    ASSERT_EQ(readWaveData(state, 8192, got.data(), n), 0);
    EXPECT_EQ(n, 8192u);
    EXPECT_EQ(got, counting(8192));
    EXPECT_EQ(state.dataChunk.size, dataBytes - 8192);
    EXPECT_EQ(warnings.text(), "");
}

// A size that wrapped lost a multiple of 4 GiB. The declared data size is given up when at least
// that much follows it and no chain of chunks explains the rest up to the end of the file;
// otherwise it stands.
TEST_F(WaveFileTest, PlainSizesThatCanOnlyHaveWrappedAreTakenToTheEndOfTheFile) {
    // Sparse files: the header, zeros, and in some a chunk chain after the declared data.
    struct Case {
        const char* name;
        uint64_t dataBytes; // from the data offset (44) to the end of the file
        // Left empty, both sizes are the true ones cut to 32 bits, as wrappedHeader writes them.
        std::optional<uint32_t> dataSize;
        std::optional<uint32_t> riffSize;
        std::vector<std::pair<uint64_t, Bytes>> after; // pieces at data offsets
        uint64_t expected;                             // data size after findDataChunk
    };
    // 4445280000 bytes of 16-bit stereo at 44100 Hz. Cut to 32 bits that is 150312704, which would
    // pass for a recording of about 14 minutes.
    const uint64_t sevenHours = uint64_t{7} * 3600 * 44100 * 4;
    // With one JUNK chunk behind the declared 1000 bytes, the chain breaks in the zeros after 3
    // GiB, so the size is not believed. With a LIST chunk behind it that ends at the end of the
    // file, it is. For 3 GiB declared in 4.5 GiB only 1.5 GiB are left over, which no wrap can
    // produce.
    const std::vector<Case> cases = {
        {"seven hours, both sizes wrapped", sevenHours, {}, {}, {}, sevenHours},
        {"4 GiB and 4 KiB", gib4 + 4096, {}, {}, {}, gib4 + 4096},
        {"odd size, wrapped", gib4 + 4097, {}, {}, {}, gib4 + 4097},
        {"wrapped twice", 2 * gib4 + 10, {}, {}, {}, 2 * gib4 + 10},
        {"sizes 0xFFFFFFFF", gib4 + 1000, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, gib4 + 1000},
        {"data wrapped, RIFF 0xFFFFFFFF", gib4 + 1000, {}, 0xFFFFFFFFu, {}, gib4 + 1000},
        {"a chunk after the declared data, then no more chunks",
         gib4 + 1000,
         {},
         {},
         {{1000, chunkHeader("JUNK", 3 * gib1)}},
         gib4 + 1000},
        // Declared sizes that can be right stay as they are.
        {"two chunks after the data reach the end",
         1000 + 8 + 3 * gib1 + 8 + 2 * gib1,
         1000,
         {},
         {{1000, chunkHeader("JUNK", 3 * gib1)}, {1000 + 8 + 3 * gib1, chunkHeader("LIST", 2 * gib1)}},
         1000},
        {"the last chunk's pad byte left out",
         1000 + 8 + 3 * gib1 + 8 + 2 * gib1 + 1,
         1000,
         {},
         {{1000, chunkHeader("JUNK", 3 * gib1)}, {1000 + 8 + 3 * gib1, chunkHeader("LIST", 2 * gib1 + 1)}},
         1000},
        {"less than 4 GiB past the data", 3 * gib1 + 3 * gib1 / 2, 3 * gib1, {}, {}, 3 * gib1},
        {"0xFFFFFFFF and a file shorter than that", 10000, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "wrapped.wav";
        // The header goes to offset 0, and since it is 44 bytes long, pieces given by data offset
        // are moved up by 44.
        std::vector<std::pair<uint64_t, Bytes>> pieces = {
            {0, wrappedHeader(c.dataBytes, c.dataSize, c.riffSize)}};
        for (const auto& [at, bytes] : c.after)
            pieces.emplace_back(44 + at, bytes);
        ASSERT_TRUE(writeSparse(path, 44 + c.dataBytes, pieces));
        WaveReadState state;
        WarningCatcher warnings(state);
        WaveFormatRecord format;
        ASSERT_EQ(openWaveFile(path, state, format), 0);
        ASSERT_EQ(findDataChunk(state), 0);
        EXPECT_EQ(state.dataChunk.dataOffset, 44u);
        EXPECT_EQ(state.dataChunk.size, c.expected);
        // The data was taken to the end of the file exactly when the expected size differs from
        // the one written in the header, either the given one or the cut one.
        const bool toTheEnd = c.expected != c.dataSize.value_or(static_cast<uint32_t>(c.dataBytes));
        EXPECT_EQ(state.dataToEndOfFile, toTheEnd);
        Bytes block(4096);
        uint32_t n = 0;
        ASSERT_EQ(readWaveData(state, 4096, block.data(), n), 0);
        // Where 1000 bytes are expected the first read gives them all and the second gives none.
        // In the file of 10000 bytes two reads of 4096 stay inside what is there, so neither
        // fails.
        EXPECT_EQ(n, std::min<uint64_t>(4096, c.expected));
        ASSERT_EQ(readWaveData(state, 4096, block.data(), n), 0);
        EXPECT_EQ(warnings.text(), toTheEnd ? warningFor(path) : "") << "once per open";
    }
}

TEST_F(WaveFileTest, WrappedDataIsReadPastTheOldEndToTheLastByte) {
    // 4 GiB + 4096 bytes of data declared as 4096: before, the read ended after 4096 bytes
    // with success; now every byte comes, with one warning.
    const uint64_t dataBytes = gib4 + 4096;
    // Marks are placed where a wrong size or counter would show: 1 and 2 on both sides of the
    // declared end at 4096, 3 at data offset 4 GiB where a 32-bit count starts again at 0, and 4
    // on the last byte.
    const MemoryFile file(
        44 + dataBytes,
        {{0, wrappedHeader(dataBytes)}, {44 + 4095, {1, 2}}, {44 + gib4, {3}}, {44 + dataBytes - 1, {4}}});
    ASSERT_TRUE(file.ok());
    const fs::path path = file.path();
    WaveReadState state;
    WarningCatcher warnings(state);
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    ASSERT_EQ(findDataChunk(state), 0);
    const ReadThrough r = readThrough(state, 1 << 20, {4095, 4096, gib4, dataBytes - 1});
    // Success at the end, as the size now matches the file; a size even one byte too large would
    // end in a failure.
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.bytes, dataBytes);
    EXPECT_EQ(r.seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(warnings.text(), warningFor(path));
}

// The warning belongs to the first read after an open. Finding the data gives none, nor do later
// reads, nor does a second search followed by a read; a new open makes it due again.
TEST_F(WaveFileTest, TheWarningComesOncePerOpenAndOnlyWhereAsked) {
    const uint64_t dataBytes = gib4 + 64;
    const fs::path path = folder / "warned.wav";
    ASSERT_TRUE(writeSparse(path, 44 + dataBytes, {{0, wrappedHeader(dataBytes)}}));
    WaveReadState state;
    WarningCatcher warnings(state);
    Bytes block(16);
    uint32_t n = 0;
    for (int open = 0; open < 2; ++open) {
        WaveFormatRecord format;
        ASSERT_EQ(openWaveFile(path, state, format), 0);
        ASSERT_EQ(findDataChunk(state), 0);
        // In the second round the text holds the one line of the first, because the catcher
        // collects over both opens.
        EXPECT_EQ(warnings.text(), open == 0 ? "" : warningFor(path)) << "finding the data does not warn";
        for (int read = 0; read < 3; ++read)
            ASSERT_EQ(readWaveData(state, 16, block.data(), n), 0);
        ASSERT_EQ(findDataChunk(state), 0);
        ASSERT_EQ(readWaveData(state, 16, block.data(), n), 0);
    }
    EXPECT_EQ(warnings.text(), warningFor(path) + warningFor(path));
    // Without a stream nothing is reported, but the data is still taken to the end of the file, as
    // the size below shows.
    state.warnings = nullptr;
    WaveFormatRecord format;
    ASSERT_EQ(openWaveFile(path, state, format), 0);
    ASSERT_EQ(findDataChunk(state), 0);
    ASSERT_EQ(readWaveData(state, 16, block.data(), n), 0);
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(state.dataChunk.size, dataBytes - 16);
}

// waveFrameCount goes by the bytes the file really has and not by the header alone, rounds down to
// whole frames, and returns -1 for a file it can find no data in.
TEST_F(WaveFileTest, TheFrameCountIsWhatTheDataChunkReallyHolds) {
    // 16-bit stereo: 4 bytes a frame.
    const std::vector<int32_t> samples(2 * 1000, 0);
    EXPECT_EQ(waveFrameCount(write("whole.wav", pcmWave(samples, 2, 44100, 16))), 1000);
    // A chunk after the data does not count.
    const Bytes followed = riffFile({fmtChunk(1, 2, 44100, 16), dataChunk(Bytes(40, 0)),
                                     Chunk{"LIST", Bytes(100, 0), std::nullopt, true}});
    // 40 bytes of data are 10 frames; with the 100 bytes of LIST counted in, the answer would be
    // wrong.
    EXPECT_EQ(waveFrameCount(write("followed.wav", followed)), 10);
    // Cut short: only the whole frames the file holds.
    Bytes cut = pcmWave(samples, 2, 44100, 16);
    // Takes off 42 bytes: 10 frames and half of another. The 3958 bytes left hold 989 whole
    // frames, which is 1000 - 11, while the header still claims 1000.
    cut.resize(cut.size() - 4 * 10 - 2);
    EXPECT_EQ(waveFrameCount(write("cut.wav", cut)), 1000 - 11);
    // No data chunk, not a wave file, no file.
    EXPECT_EQ(waveFrameCount(write("nodata.wav", riffFile({fmtChunk(1, 2, 44100, 16)}))), -1);
    EXPECT_EQ(waveFrameCount(write("text.wav", Bytes{'h', 'i'})), -1);
    EXPECT_EQ(waveFrameCount(folder / "missing.wav"), -1);
}

// Checks the reader against files from an independent writer. The plain file is the reference, and
// the warning is expected solely for the twin whose sizes were left at zero.
TEST_F(WaveFileTest, FfmpegRf64FilesGiveTheBytesOfTheirPlainTwin) {
    // ffmpeg (installed by scripts/setup.sh) writes each file from the same generated
    // sound: the plain WAV and its RF64 twins must give the same format and data bytes.
    struct Source {
        const char* input;
        const char* codec;
    };
    struct Twin {
        const char* name;
        const char* options;
        // Writing to a pipe keeps ffmpeg from going back to fill in the sizes, even though the
        // shell sends the output to a file.
        bool toPipe;
        bool warns;
    };
    const Source sources[] = {{"sine=d=5", "pcm_s16le"}, {"sine=f=220:d=3:r=48000", "pcm_s24le"}};
    const Twin twins[] = {
        {"rf64 always", "-rf64 always", false, false},
        {"rf64 auto (small: plain RIFF with a JUNK chunk)", "-rf64 auto", false, false},
        {"rf64 always to a pipe (ds64 left at zero)", "-rf64 always -f wav", true, true},
    };
    // Runs ffmpeg through the shell and is true when it exits with 0. -y lets it replace the twin
    // of the round before without asking, and the pipe variant names the format because there is
    // no file extension to take it from.
    const auto makeWave = [&](const Source& s, const std::string& options, bool toPipe, const fs::path& out) {
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i " + std::string(s.input) +
                                    " -ac 2 -c:a " + s.codec + " " + options + " " +
                                    (toPipe ? "pipe:1 > '" + out.string() + "'" : "'" + out.string() + "'");
        return std::system(command.c_str()) == 0;
    };
    // Reads a whole file with a state of its own and is true when the data ended with success. The
    // warnings are copied out before the return, since the catcher's file goes away with it.
    const auto readWave = [](const fs::path& path, WaveFormatRecord& format, Bytes& data,
                             std::string& warning) {
        WaveReadState state;
        WarningCatcher warnings(state);
        if (openWaveFile(path, state, format) != 0 || findDataChunk(state) != 0)
            return false;
        Bytes block(4096);
        uint32_t n = 0;
        int32_t result = 0;
        while ((result = readWaveData(state, 4096, block.data(), n)) == 0 && n > 0)
            data.insert(data.end(), block.begin(), block.begin() + n);
        warning = warnings.text();
        return result == 0;
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.codec);
        const fs::path plainPath = folder / "plain.wav";
        ASSERT_TRUE(makeWave(s, "", false, plainPath));
        WaveFormatRecord plainFormat;
        Bytes plainData;
        std::string plainWarning;
        ASSERT_TRUE(readWave(plainPath, plainFormat, plainData, plainWarning));
        EXPECT_EQ(plainWarning, "");
        EXPECT_EQ(plainFormat.format.channels, 2);
        // Keeps an almost empty reference from passing. Five seconds at 44100 Hz and 4 bytes a
        // frame are 882000 bytes; three seconds at 48000 Hz and 6 bytes are 864000.
        ASSERT_GT(plainData.size(), 400000u);
        for (const Twin& t : twins) {
            SCOPED_TRACE(t.name);
            const fs::path path = folder / "twin.wav";
            ASSERT_TRUE(makeWave(s, t.options, t.toPipe, path));
            WaveFormatRecord format;
            Bytes data;
            std::string warning;
            ASSERT_TRUE(readWave(path, format, data, warning));
            // Compares the whole structure at once, so a field that differs between the two forms
            // is noticed without being named here.
            EXPECT_EQ(std::memcmp(&format.format, &plainFormat.format, sizeof(WaveFormat)), 0);
            EXPECT_EQ(format.extra, plainFormat.extra);
            EXPECT_EQ(data.size(), plainData.size());
            EXPECT_TRUE(data == plainData);
            EXPECT_EQ(warning, t.warns ? warningFor(path) : "");
        }
    }
}
