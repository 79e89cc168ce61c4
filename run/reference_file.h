// Which chord reference a scored run follows: the file named for it (--reference), else
// the annotation file beside the recording, song.cho, else song.lab beside it. The .cho
// file comes first: it is the program's own form, with exact sample positions, and what
// the chord-mark recording writes.
#pragma once

#include <filesystem>

namespace tonalyx {

// The reference of the recording: song.cho when it exists, else song.lab when that
// exists, else song.cho (which a run then reports as not found).
std::filesystem::path referenceBeside(const std::filesystem::path& recording);

// True for a file read as .lab (by its extension, in any case).
bool isLabFile(const std::filesystem::path& path);

} // namespace tonalyx
