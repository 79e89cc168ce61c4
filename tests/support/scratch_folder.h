// Test helper: a private folder of its own under the temporary folder (mkdtemp), with
// its files written byte for byte, removed with everything in it when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace scratch {

class ScratchFolder {
public:
    // tag becomes part of the folder name, so that a left-over folder says whose it was.
    explicit ScratchFolder(const std::string& tag = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("tonalyx-" + tag + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch folder from " + pattern);
        folder = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path operator/(const std::string& name) const { return folder / name; }

    // Writes the bytes as the file `name` in the folder (replacing it) and gives its path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path file = folder / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush())
            throw std::runtime_error("cannot write " + file.string());
        return file;
    }

private:
    std::filesystem::path folder;
};

} // namespace scratch
