// The program's text files (parameter and annotation files) are read without waiting and
// within bounds: a FIFO, a device or an absurdly large file is refused with its name, a
// byte-order mark is passed over, and an error in an annotation names its file and line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/errors.h"
#include "engine/parameters.h"
#include "engine/reference/annotations.h"
#include "engine/reference/text_file.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace {

// The steady clock only moves forward, so a change of the system time cannot distort the measured
// span.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(TextFile, OnlyRegularFilesWithinTheLimitOpen) {
    scratch::ScratchFolder folder;
    const std::string fifo = (folder.path() / "pipe").string();
    // No writer ever opens this pipe, so an ordinary blocking open for reading would wait for
    // good.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = (folder.path() / "large.cho").string();
    {
        const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte past the limit is the smallest size that must be refused; a file of exactly the
        // limit is not tried.
        ASSERT_EQ(::ftruncate(fd, maxTextFileBytes + 1), 0); // sparse: no disk space taken
        ::close(fd);
    }
    const std::string plain = folder.write("plain.txt", "x\n").string();
    struct Case {
        std::string path;
        TextFile::Status status;
    };
    const std::vector<Case> cases = {
        {plain, TextFile::Status::Open},
        {(folder.path() / "absent").string(), TextFile::Status::Missing},
        {folder.path().string(), TextFile::Status::NotRegular},
        {fifo, TextFile::Status::NotRegular},
        {"/dev/zero", TextFile::Status::NotRegular},
        {large, TextFile::Status::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        // A new object for each case, so a stream left from an earlier path cannot satisfy the
        // null check below.
        TextFile file;
        EXPECT_EQ(file.open(c.path), c.status);
        // This catches an open that is slow but returns; one that blocks for good would hang the
        // test before reaching this line.
        EXPECT_LT(secondsSince(start), 1.0);
        EXPECT_EQ(file.stream() != nullptr, c.status == TextFile::Status::Open);
    }
    EXPECT_EQ(TextFile::describe(fifo, TextFile::Status::NotRegular), fifo + ": not a regular file");
    // The number is written out (256 * 1024 * 1024) instead of being built from maxTextFileBytes,
    // so a different limit in the message fails here.
    EXPECT_EQ(TextFile::describe(large, TextFile::Status::TooLarge), large + ": larger than 268435456 bytes");
}

// Both readers refuse the same paths but with different exception types, and each catch takes only
// its own type, so a swapped type escapes and fails the test.
TEST(TextFile, ReadersRefuseWhatWouldBlockOrNeverEnd) {
    scratch::ScratchFolder folder;
    const std::string fifo = (folder.path() / "song.cho").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The explicit std::string gives both elements one type, which the braced list needs for its
    // type to be deduced.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        std::vector<ScorePoint> points;
        try {
            readAnnotationPoints(path, points);
            // Reached only if the reader returns without throwing. The failure is not fatal, so
            // the parameter reader and the next path are still tried.
            ADD_FAILURE() << "read";
        } catch (const MultimediaException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "MMException during WAV file reading: invalid parameter to function "
                      "(annotation file " +
                          path + ": not a regular file)");
        }
        ParameterMap map;
        try {
            readParameterFile(path, map);
            ADD_FAILURE() << "read";
        } catch (const TextException& e) {
            EXPECT_EQ(std::string(e.what()), "parameter file " + path + ": not a regular file");
        }
    }
    // A folder or a missing file is still simply no file.
    std::vector<ScorePoint> points;
    // TextFile reports a folder as NotRegular, just like the pipe, yet here the annotation reader
    // returns false instead of throwing.
    EXPECT_FALSE(readAnnotationPoints(folder.path().string(), points));
    ParameterMap map;
    EXPECT_FALSE(readParameterFile((folder.path() / "absent").string(), map));
}

TEST(TextFile, AByteOrderMarkAtTheStartIsPassedOver) {
    scratch::ScratchFolder folder;
    const std::string cho = folder.write("bom.cho", "\xEF\xBB\xBF[100] (C)\n[200] (Am)\n").string();
    std::vector<ScorePoint> points;
    ASSERT_TRUE(readAnnotationPoints(cho, points));
    // One more than the two lines of text.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].sample, 100);
    EXPECT_EQ(points[1].chordText, "Am");
    // A hex escape runs on through every hex digit after it; it ends here because "m" is not one.
    // A name starting with a to f would need the literal split.
    const std::string params = folder.write("detect.params", "\xEF\xBB\xBFmidiref_AgeFactor 0.5\n").string();
    ParameterMap map;
    ASSERT_TRUE(readParameterFile(params, map));
    // 0.5 is exact in binary, so no tolerance is needed.
    EXPECT_EQ(map["midiref_AgeFactor"], 0.5);
    // Only a whole mark at the very start is one.
    const std::string partial = folder.write("partial.cho", "\xEF\xBB[100] (C)\n").string();
    ASSERT_TRUE(readAnnotationPoints(partial, points));
    // The vector still held three points from the first read, so a size of 1 also shows that
    // reading replaces the old contents.
    EXPECT_EQ(points.size(), 1u);
}

TEST(TextFile, AnnotationErrorsNameTheFileAndTheLine) {
    scratch::ScratchFolder folder;
    struct Case {
        const char* text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"[100] (C)\n# comment\n[200] (H)\n", "invalid chord in .CHO file"},
        {"[100] (C)\n\n[x] (C)\n", "invalid sample number in .CHO file"},
        {"[100] (C)\r\n[150] (D)\r\n[200] (C) [Am]\r\n", "invalid minor key specification in .CHO file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Every case reuses this name, so the test relies on write replacing the previous text.
        const std::string cho = folder.write("bad.cho", c.text).string();
        std::vector<ScorePoint> points;
        try {
            readAnnotationPoints(cho, points);
            ADD_FAILURE() << "read";
        } catch (const MultimediaException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "MMException during WAV file reading: invalid parameter to function (" + c.error +
                          ": " + cho + ", line 3)");
        }
    }
}

} // namespace
