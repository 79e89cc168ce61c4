// The chord-mark recording file: every mark it writes is one the annotation reader
// takes, and the file it replaces is kept as a backup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/reference/annotations.h"
#include "run/chord_mark_file.h"
#include "support/scratch_folder.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

class ChordMarks : public ::testing::Test {
protected:
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    scratch::ScratchFolder scratchFolder{"marks"};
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
    const int32_t block = 16384;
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
        fs::remove(cho);
        {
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
        EXPECT_EQ(points.size(), lines + 1) << "every mark and the closing record";
    }
}

TEST_F(ChordMarks, ARecordingKeepsTheFileItReplacesAsABackup) {
    const fs::path cho = folder / "song.cho";
    const fs::path backup = folder / "song.cho~";
    std::ofstream(backup) << "older backup\n";
    std::ofstream(cho) << "[100] (C)\n";
    ChordMarkFile marks;
    std::string reason;
    ASSERT_TRUE(marks.open(cho, reason)) << reason;
    marks.write(30000, 'g', 16384);
    marks.close();
    EXPECT_EQ(contents(cho), "[30000] (G)\n");
    EXPECT_EQ(contents(backup), "[100] (C)\n");
    EXPECT_EQ(ChordMarkFile::backupPathFor("/m/a.cho"), fs::path("/m/a.cho~"));
}

TEST_F(ChordMarks, AFileThatCannotBeCreatedNamesItAndTheReason) {
    ChordMarkFile marks;
    std::string reason;
    const fs::path cho = folder / "absent" / "song.cho";
    EXPECT_FALSE(marks.open(cho, reason));
    EXPECT_EQ(reason, cho.string() + ": No such file or directory");
    EXPECT_FALSE(marks.isOpen());
    EXPECT_FALSE(marks.write(30000, 'c', 16384));
}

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
