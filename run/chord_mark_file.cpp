// The chord-mark recording file.
#include "run/chord_mark_file.h"

#include <cctype>

namespace tonalyx {

ChordMarkFile::~ChordMarkFile() {
    close();
}

bool ChordMarkFile::open(const std::filesystem::path& path) {
    close();
    file = std::fopen(path.c_str(), "w");
    return file != nullptr;
}

void ChordMarkFile::write(int32_t sample, char key) {
    if (file == nullptr)
        return;
    std::fprintf(file, "[%d] (%c)\n", sample, std::toupper(static_cast<unsigned char>(key)));
    std::fflush(file);
}

void ChordMarkFile::close() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
}

} // namespace tonalyx
