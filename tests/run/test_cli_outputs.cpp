// Where tonalyx-cli's outputs may go: never onto the recording, a reference of the run or
// another output (by name, symbolic link or hard link; single runs and batches), refused
// before anything is written; and a single run's .lab, JSON and CSV reports replace their
// file only when whole, so a failed run or a full disk leaves the old file as it was, while
// devices, FIFOs and links are written where they lead.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "run/scan_fixture.h"
#include "support/program_run.h"

using namespace scantest;

namespace {

const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

const char handMadeLab[] = "0.0 1.0 C:maj\n1.0 2.0 A:min\n";

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry below a folder: a file's bytes, a link's target, a folder's mark.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "<folder>";
        else
            entries[name] = readFile(entry.path());
    }
    return entries;
}

class CliOutputs : public ScanFolder {
protected:
    void SetUp() override {
        ScanFolder::SetUp();
        if (!fs::exists(cliPath))
            GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
        work = file("work");
        fs::create_directories(work);
    }

    // The call's files live in work/, its standard output and error beside it.
    programtest::ProgramRun cli(std::vector<std::string> args) {
        args.push_back("-rb");
        return programtest::runProgram(cliPath, args, file("stdout.txt"), file("stderr.txt"));
    }

    fs::path at(const std::string& name) const { return work / name; }
    std::string path(const std::string& name) const { return at(name).string(); }

    // A chord per second, C, Am, F and G in turn: every second a new .lab line.
    fs::path progression(const std::string& name, int chords) const {
        wavtest::Signal all;
        const std::vector<std::vector<double>> cycle = {cMajor, aMinor, {65, 69, 72}, {67, 71, 74}};
        for (int i = 0; i < chords; ++i)
            wavtest::append(all, steadyChord(44100, cycle[static_cast<size_t>(i) % cycle.size()], 1.0));
        const fs::path wav = at(name);
        EXPECT_TRUE(wavtest::writeWav(wav, wavtest::toSamples(all, 16), 1, 44100, 16));
        return wav;
    }

    fs::path work;
};

struct RefusedCase {
    std::vector<std::string> args;
    std::string error; // standard error, whole
};

} // namespace

TEST_F(CliOutputs, AnOutputOnTheRunsInputReferenceOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
    progression("song.wav", 3);
    writeText(at("song.lab"), handMadeLab);
    writeText(at("named.lab"), handMadeLab);
    fs::create_symlink("song.lab", at("link.lab"));
    fs::create_hard_link(at("song.lab"), at("hard.lab"));
    fs::create_symlink("song.wav", at("link.wav"));
    fs::create_hard_link(at("song.wav"), at("hard.wav"));
    fs::create_directories(at("sub"));
    fs::create_symlink("sub", at("folder-link"));
    fs::create_symlink("sub/later.lab", at("dangling.lab"));
    const std::string song = path("song.wav");
    const std::vector<RefusedCase> cases = {
        // The reference of --eval, of the scored run beside the recording, of --reference.
        {{"-x", song, "-n", "--eval", path("song.lab"), "--lab", path("song.lab")},
         "--lab " + path("song.lab") + " is the same file as the reference (" + path("song.lab") +
             ", --eval): writing it would replace the reference\n"},
        {{"-e", "run1", song, "-v", "", "--lab", path("song.lab")},
         "--lab " + path("song.lab") + " is the same file as the reference (" + path("song.lab") +
             ", beside the recording): writing it would replace the reference\n"},
        {{"-x", song, "-s", "-n", "--reference", path("named.lab"), "--json", path("named.lab")},
         "--json " + path("named.lab") + " is the same file as the reference (" + path("named.lab") +
             ", --reference): writing it would replace the reference\n"},
        {{"-x", song, "-s", "-o", path("song.lab")},
         "-o " + path("song.lab") + " is the same file as the reference (" + path("song.lab") +
             ", beside the recording): writing it would replace the reference\n"},
        // Through a symbolic link and a hard link.
        {{"-x", song, "-n", "--eval", path("link.lab"), "--csv", path("hard.lab")},
         "--csv " + path("hard.lab") + " is the same file as the reference (" + path("link.lab") +
             ", --eval): writing it would replace the reference\n"},
        // A reference not there yet: the same path once resolved.
        {{"-x", song, "-n", "--eval", path("new.lab"), "--lab", path("sub/../new.lab")},
         "--lab " + path("sub/../new.lab") + " is the same file as the reference (" + path("new.lab") +
             ", --eval): writing it would replace the reference\n"},
        {{"-x", song, "-n", "--eval", path("sub/later.lab"), "--lab", path("dangling.lab")},
         "--lab " + path("dangling.lab") + " is the same file as the reference (" + path("sub/later.lab") +
             ", --eval): writing it would replace the reference\n"},
        // The recording itself, by every output.
        {{"-x", song, "-n", "--lab", song},
         "--lab " + song + " is the same file as the input (" + song +
             "): writing it would destroy the recording\n"},
        {{"-x", song, "-n", "--json", path("link.wav")},
         "--json " + path("link.wav") + " is the same file as the input (" + song +
             "): writing it would destroy the recording\n"},
        {{"-x", song, "-n", "--csv", path("hard.wav")},
         "--csv " + path("hard.wav") + " is the same file as the input (" + song +
             "): writing it would destroy the recording\n"},
        {{"-x", song, "-o", song},
         "-o " + song + " is the same file as the input (" + song +
             "): writing it would destroy the recording\n"},
        {{"-x", path("link.wav"), "-o", path("hard.wav")},
         "-o " + path("hard.wav") + " is the same file as the input (" + path("link.wav") +
             "): writing it would destroy the recording\n"},
        // Two outputs in one file, named alike, through a link, through a linked folder.
        {{"-x", song, "-n", "--lab", path("x.lab"), "--json", path("x.lab")},
         "--json " + path("x.lab") + " is the same file as --lab " + path("x.lab") +
             ": two outputs cannot share one file\n"},
        {{"-x", song, "-o", path("same.txt"), "--csv", path("same.txt")},
         "--csv " + path("same.txt") + " is the same file as -o " + path("same.txt") +
             ": two outputs cannot share one file\n"},
        {{"-x", song, "-n", "--lab", path("sub/x.lab"), "--csv", path("folder-link/x.lab")},
         "--csv " + path("folder-link/x.lab") + " is the same file as --lab " + path("sub/x.lab") +
             ": two outputs cannot share one file\n"},
        {{"-x", song, "-n", "--json", path("named.lab"), "--csv", path("named.lab")},
         "--csv " + path("named.lab") + " is the same file as --json " + path("named.lab") +
             ": two outputs cannot share one file\n"},
    };
    const auto before = snapshot(work);
    for (const RefusedCase& c : cases) {
        const auto run = cli(c.args);
        EXPECT_EQ(run.exitCode, 3) << c.error;
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "") << c.error;
        EXPECT_EQ(snapshot(work), before) << c.error;
    }
    // Any number of outputs may go to the null device.
    const auto discarded = cli({"-x", song, "-o", "/dev/null", "--lab", "/dev/null", "--json", "/dev/null"});
    EXPECT_EQ(discarded.exitCode, 0) << discarded.err;
    EXPECT_EQ(snapshot(work), before);
}

TEST_F(CliOutputs, ABatchWhoseOutputsWouldLandOnItsRecordingsOrReferencesIsRefused) {
    const fs::path corpus = at("corpus");
    fs::create_directories(corpus);
    progression("corpus/a.wav", 3);
    progression("corpus/b.wav", 3);
    writeText(corpus / "a.lab", handMadeLab);
    // A recording whose name ends as an output's would.
    progression("corpus/take.csv", 3);
    const std::string folder = corpus.string();
    const std::vector<RefusedCase> cases = {
        {{"-x", folder, "--output-dir", folder, "--eval", folder},
         "--output-dir " + folder + ": the output " + folder + "/a.lab is the same file as the reference (" +
             folder + "/a.lab, --eval, of " + folder + "/a.wav): writing it would replace the reference\n"},
        {{"-e", "run1", folder + "/a.wav", folder + "/b.wav", "-v", "", "--output-dir", folder},
         "--output-dir " + folder + ": the output " + folder + "/a.lab is the same file as the reference (" +
             folder + "/a.lab, beside " + folder + "/a.wav): writing it would replace the reference\n"},
        {{"-x", folder + "/b.wav", folder + "/take.csv", "--output-dir", folder, "--outputs", "lab,csv"},
         "--output-dir " + folder + ": the output " + folder + "/take.csv is the same file as the input (" +
             folder + "/take.csv): writing it would destroy the recording\n"},
    };
    const auto before = snapshot(work);
    for (const RefusedCase& c : cases) {
        const auto run = cli(c.args);
        EXPECT_EQ(run.exitCode, 3) << c.error;
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(snapshot(work), before) << c.error;
    }
    // Into another folder the same batch goes ahead.
    const auto run = cli({"-x", folder, "--output-dir", path("labs"), "--eval", folder});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(at("labs/a.lab")));
    EXPECT_EQ(readFile(corpus / "a.lab"), handMadeLab);
}

TEST_F(CliOutputs, AFailedRunLeavesTheOldReportsAsTheyWereAndMakesNoNewOnes) {
    writeText(at("x.lab"), "old lab\n");
    writeText(at("x.json"), "{\"old\": true}\n");
    const auto before = snapshot(work);
    // The old files, and reports not there before, for a run whose input cannot be read.
    const auto run = cli({"-x", path("missing.wav"), "-n", "--lab", path("x.lab"), "--json", path("x.json"),
                          "--csv", path("x.csv")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("unable to locate or read wave file (" + path("missing.wav") + ")"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(snapshot(work), before);
}

TEST_F(CliOutputs, AReportReplacesTheFileItsNameLeadsToOnlyWhenWhole) {
    const fs::path wav = progression("song.wav", 3);
    fs::create_directories(at("real"));
    writeText(at("real/x.lab"), "old lab\n");
    ::chmod(at("real/x.lab").c_str(), 0640);
    fs::create_symlink("real/x.lab", at("x.lab"));
    const auto run = cli({"-x", wav.string(), "-n", "--lab", path("x.lab"), "--json", path("fresh.json")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The link stays a link; the file it leads to holds the whole report, with its mode.
    EXPECT_TRUE(fs::is_symlink(at("x.lab")));
    const std::string lab = readFile(at("real/x.lab"));
    EXPECT_NE(lab.find(" C:maj\n"), std::string::npos) << lab;
    EXPECT_EQ(fs::status(at("real/x.lab")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(readFile(at("fresh.json")).back(), '\n');
    // No temporary is left beside either.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(work))
        names.push_back(entry.path().lexically_relative(work).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fresh.json", "real", "real/x.lab", "song.wav", "x.lab"}));
}

TEST_F(CliOutputs, DevicesAndFifosAreWrittenDirectly) {
    const fs::path wav = progression("song.wav", 3);
    // A FIFO is read while it is written: its reader gets the whole report.
    const fs::path fifo = at("reports.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readFile(fifo); });
    const auto run = cli({"-x", wav.string(), "-n", "--csv", fifo.string(), "--lab", path("song.lab")});
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(received.rfind("# ", 0), 0u) << received;
    EXPECT_EQ(received.back(), '\n');
    if (fs::exists("/dev/full")) {
        // A full device reached through a link fails the run under the name given.
        fs::create_symlink("/dev/full", at("full"));
        for (const char* option : {"--lab", "--json", "--csv"}) {
            const auto full = cli({"-x", wav.string(), "-n", option, path("full")});
            EXPECT_EQ(full.exitCode, 1) << option;
            EXPECT_EQ(full.err, std::string("unable to write ") + option + " file (" + path("full") +
                                    ": No space left on device)\n");
        }
    }
}

// A full disk: a small tmpfs of its own, filled up beside the old report.
TEST_F(CliOutputs, ADiskFullLeavesTheOldReportWholeAndNoTemporary) {
    const fs::path disk = file("disk");
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    struct Unmount {
        fs::path where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{disk};
    // More than a page of every report, so that the old file's freed page cannot take it.
    const fs::path wav = progression("long.wav", 240);
    const std::string old = "{\"old report\": true}\n";
    for (const char* option : {"--lab", "--json", "--csv"}) {
        const fs::path report = disk / "report";
        writeText(report, old);
        {
            std::ofstream fill(disk / "fill", std::ios::binary);
            const std::string page(4096, 'x');
            while (fill.write(page.data(), static_cast<std::streamsize>(page.size())))
                ;
        }
        const auto run = cli({"-x", wav.string(), "-n", option, report.string()});
        EXPECT_EQ(run.exitCode, 1) << option;
        EXPECT_EQ(run.err, std::string("unable to write ") + option + " file (" + report.string() +
                               ": No space left on device)\n");
        EXPECT_EQ(readFile(report), old) << option;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"fill", "report"})) << option;
        fs::remove(disk / "fill");
    }
}
