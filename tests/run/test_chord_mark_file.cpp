// The chord-mark recording file: every mark it writes is one the annotation reader
// takes, and the file it replaces is kept as a backup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/reference/annotations.h"
#include "run/chord_mark_file.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

// Works in a scratch folder made anew for each test, and judges ChordMarkFile by what is on the
// disk rather than by its own state. A test opens a recording, writes marks, ends it with close or
// by letting the object go, and then looks at the folder as a whole, so that a stray working file
// shows up too.
class ChordMarks : public ::testing::Test {
protected:
    // Reads in binary so that line ends are compared as written. A missing file and an empty one
    // both give an empty string, so a test that must tell them apart also asks fs::exists.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Sorted because directory_iterator promises no order, while the tests compare the list or
    // index into it.
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    scratch::ScratchFolder scratchFolder{"marks"};
    // Refers into scratchFolder, which has to stay declared above it: members are initialised in
    // the order of their declaration.
    const fs::path& folder = scratchFolder.path();
};

struct Key {
    int64_t sample;
    char key;
};

TEST_F(ChordMarks, WrittenMarksAreAllReadBack) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::string file;
    };
    // With blocks of 16384 samples, 17000 and 17500 both lie in the block from 16384 to 32767, and
    // 40000 and 40001 in the one from 32768 to 49151. That is why only the second key of each pair
    // is left.
    const int32_t block = 16384;
    // Pressing D at 39000 after C at 40000 changes the chord but not the place, giving [40000]
    // (D). A mark at sample 0 is written as 1.
    const std::vector<Case> cases = {
        {"plain marks, upper case", {{20000, 'c'}, {50000, 'G'}}, "[20000] (C)\n[50000] (G)\n"},
        {"before any sound", {{0, 'a'}, {40000, 'd'}}, "[1] (A)\n[40000] (D)\n"},
        {"control keys and space write nothing",
         {{20000, '\r'}, {20100, '\n'}, {20200, '\t'}, {20300, 27}, {20400, ' '}, {20500, 'f'}},
         "[20500] (F)\n"},
        {"a later mark in the same block replaces the earlier one",
         {{17000, 'c'}, {17500, 'a'}, {40000, 'e'}, {40001, 'b'}},
         "[17500] (A)\n[40001] (B)\n"},
        {"a mark never goes back in time",
         {{40000, 'c'}, {39000, 'd'}, {70000, 'e'}},
         "[40000] (D)\n[70000] (E)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path cho = folder / "take.cho";
        // The path is used again by each case, so the last result goes first and no case has a
        // file to replace.
        fs::remove(cho);
        {
            // Nothing calls close here: the end of this inner scope must finish the file through
            // the destructor before it is read below.
            ChordMarkFile marks;
            std::string reason;
            ASSERT_TRUE(marks.open(cho, reason)) << reason;
            for (const Key& k : c.keys)
                marks.write(k.sample, k.key, block);
        }
        EXPECT_EQ(contents(cho), c.file);
        std::vector<ScorePoint> points;
        ASSERT_TRUE(readAnnotationPoints(cho.string(), points));
        const size_t lines = static_cast<size_t>(std::count(c.file.begin(), c.file.end(), '\n'));
        // The reader gives one point more than there are lines, so two marks make three points.
        EXPECT_EQ(points.size(), lines + 1) << "every mark and the closing record";
    }
}

// Follows the names through one recording: the old song.cho becomes song.cho~, the backup that was
// there before is dropped, and the new marks take the name song.cho.
TEST_F(ChordMarks, ARecordingKeepsTheFileItReplacesAsABackup) {
    const fs::path cho = folder / "song.cho";
    const fs::path backup = folder / "song.cho~";
    // The unnamed stream dies at the end of the statement, which flushes and closes the file
    // before the recording looks at it.
    std::ofstream(backup) << "older backup\n";
    std::ofstream(cho) << "[100] (C)\n";
    ChordMarkFile marks;
    std::string reason;
    ASSERT_TRUE(marks.open(cho, reason)) << reason;
    marks.write(30000, 'g', 16384);
    // Until the recording ends the files stay as they were.
    EXPECT_EQ(contents(cho), "[100] (C)\n");
    EXPECT_EQ(contents(backup), "older backup\n");
    EXPECT_TRUE(marks.close());
    EXPECT_EQ(contents(cho), "[30000] (G)\n");
    EXPECT_EQ(contents(backup), "[100] (C)\n");
    // The tilde goes after the extension instead of replacing it. Only the name is worked out, so
    // the path need not exist.
    EXPECT_EQ(ChordMarkFile::backupPathFor("/m/a.cho"), fs::path("/m/a.cho~"));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"song.cho", "song.cho~"}));
}

// Opening and closing without an accepted key must have no effect on the folder. Keys that write
// nothing count as no mark, so write has to return false for each of them.
TEST_F(ChordMarks, ARecordingWithoutAMarkLeavesTheFileAndItsBackupAsTheyWere) {
    struct Case {
        const char* what;
        std::optional<std::string> cho, backup; // before and after; none: no file
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"no files", std::nullopt, std::nullopt, ""},
        {"an annotation file", "[100] (C)\n", std::nullopt, ""},
        {"a file and its backup", "[100] (C)\n", "[200] (D)\n", ""},
        {"an empty file and backup", "", "", ""},
        {"control keys and space only", "[100] (C)\n", "[200] (D)\n", "\r\n\t\x1b "},
    };
    const fs::path cho = folder / "song.cho";
    const fs::path backup = ChordMarkFile::backupPathFor(cho);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, so that the existence checks speak for this case
        // alone.
        fs::remove(cho);
        fs::remove(backup);
        if (c.cho)
            std::ofstream(cho) << *c.cho;
        if (c.backup)
            std::ofstream(backup) << *c.backup;
        // Twice in a row, as two runs would.
        for (int run = 0; run < 2; ++run) {
            ChordMarkFile marks;
            std::string reason;
            ASSERT_TRUE(marks.open(cho, reason)) << reason;
            for (const char key : c.keys)
                EXPECT_FALSE(marks.write(30000, key, 16384));
            EXPECT_TRUE(marks.close());
            EXPECT_EQ(marks.failure(), "");
        }
        EXPECT_EQ(fs::exists(cho), c.cho.has_value());
        EXPECT_EQ(fs::exists(backup), c.backup.has_value());
        EXPECT_EQ(c.cho ? contents(cho) : "", c.cho.value_or(""));
        EXPECT_EQ(c.backup ? contents(backup) : "", c.backup.value_or(""));
        // Each has_value counts as 0 or 1, so the sum is the number of files the case began with.
        // A working file left by either run would raise the count.
        EXPECT_EQ(namesIn(folder).size(), size_t{c.cho.has_value()} + size_t{c.backup.has_value()})
            << "nothing else is left behind";
    }
}

// The failure comes at the last step, when the marks are already taken. They must not be lost:
// they stay in the working file, and failure tells where that is.
TEST_F(ChordMarks, MarksThatCannotTakeTheFilesPlaceStayWhereTheFailureSays) {
    const fs::path cho = folder / "song.cho";
    ChordMarkFile marks;
    std::string reason;
    ASSERT_TRUE(marks.open(cho, reason)) << reason;
    marks.write(30000, 'a', 16384);
    // Done after open, because open itself refuses a directory and only close can meet this one.
    fs::create_directory(cho); // something that is not a file took the place meanwhile
    EXPECT_FALSE(marks.close());
    const std::vector<std::string> names = namesIn(folder);
    ASSERT_EQ(names.size(), 2u);
    // With exactly two names in the folder, the one that is not song.cho holds the marks, whatever
    // it is called.
    const fs::path kept = folder / (names[0] == "song.cho" ? names[1] : names[0]);
    EXPECT_EQ(marks.failure(),
              cho.string() + ": not a regular file (the marks are in " + kept.string() + ")");
    EXPECT_EQ(contents(kept), "[30000] (A)\n");
    EXPECT_FALSE(fs::exists(ChordMarkFile::backupPathFor(cho)));
}

// The parent folder is missing, so the reason is the path followed by the system's own text. After
// a failed open, write just returns false.
TEST_F(ChordMarks, AFileThatCannotBeCreatedNamesItAndTheReason) {
    ChordMarkFile marks;
    std::string reason;
    const fs::path cho = folder / "absent" / "song.cho";
    EXPECT_FALSE(marks.open(cho, reason));
    EXPECT_EQ(reason, cho.string() + ": No such file or directory");
    EXPECT_FALSE(marks.isOpen());
    EXPECT_FALSE(marks.write(30000, 'c', 16384));
}

// The link itself is moved to the backup name and a regular file takes its place. Following it
// would overwrite victim.txt in the first case and create the missing target in the second.
TEST_F(ChordMarks, ALinkNamedLikeTheRecordingIsMovedAsideAndItsTargetNeverWritten) {
    const fs::path victim = folder / "victim.txt";
    std::ofstream(victim) << "someone else's text\n";
    const fs::path cho = folder / "song.cho";
    fs::create_symlink(victim, cho);
    const fs::path dangling = folder / "other.cho";
    const fs::path nowhere = folder / "created-through-the-link.txt";
    fs::create_symlink(nowhere, dangling);
    for (const fs::path& path : {cho, dangling}) {
        SCOPED_TRACE(path.string());
        ChordMarkFile marks;
        std::string reason;
        ASSERT_TRUE(marks.open(path, reason)) << reason;
        marks.write(30000, 'c', 16384);
        marks.close();
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(contents(path), "[30000] (C)\n");
        EXPECT_TRUE(fs::is_symlink(ChordMarkFile::backupPathFor(path)));
    }
    EXPECT_EQ(contents(victim), "someone else's text\n");
    EXPECT_FALSE(fs::exists(nowhere));
}

// A pipe and a directory are turned down by open, before any mark is taken, and neither is moved
// to the backup name.
TEST_F(ChordMarks, SomethingOtherThanAFileInTheRecordingsPlaceIsRefused) {
    const fs::path fifo = folder / "pipe.cho";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path directory = folder / "folder.cho";
    fs::create_directory(directory);
    for (const fs::path& path : {fifo, directory}) {
        ChordMarkFile marks;
        std::string reason;
        EXPECT_FALSE(marks.open(path, reason));
        EXPECT_EQ(reason, path.string() + ": not a regular file");
        EXPECT_FALSE(fs::exists(ChordMarkFile::backupPathFor(path)));
    }
}

} // namespace
