// Writes the bundled demo recording and its chord annotation file into a folder.
// Usage: make_demo <output folder> [--lab]  -> <folder>/demo.wav and <folder>/demo.cho
// (with --lab also <folder>/demo.lab, the same chords as a .lab reference)
// Each file is written under a temporary name and renamed, so a failed run leaves no
// half-written file behind.
#include "tools/demo_song.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace wavtest = tonalyx::wavtest;

namespace {

bool writeAtomically(const fs::path& target, const std::string& bytes) {
    const fs::path temporary = target.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            out.close();
            fs::remove(temporary);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    return !error;
}

} // namespace

int main(int argc, char** argv) {
    const bool withLab = argc == 3 && std::string(argv[2]) == "--lab";
    if (argc != 2 && !withLab) {
        std::fprintf(stderr, "usage: make_demo <output folder> [--lab]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "make_demo: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    const wavtest::Bytes wave = demo::waveFile();
    std::vector<std::pair<const char*, std::string>> files = {
        {"demo.wav", std::string(wave.begin(), wave.end())}, {"demo.cho", demo::annotationText()}};
    if (withLab)
        files.emplace_back("demo.lab", demo::labText());
    for (const auto& [name, bytes] : files) {
        if (!writeAtomically(folder / name, bytes)) {
            std::fprintf(stderr, "make_demo: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    std::printf("make_demo: wrote %s and demo.cho%s (%.1f s)\n", (folder / "demo.wav").c_str(),
                withLab ? " and demo.lab" : "", demo::totalSeconds());
    return 0;
}
