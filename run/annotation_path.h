// Where a recording's chord annotation file lives: beside the recording, with the
// same name and the extension ".cho" (song.wav gives song.cho in the same folder).
#pragma once

#include <filesystem>

namespace tonalyx {

std::filesystem::path annotationPathFor(const std::filesystem::path& wavePath);

} // namespace tonalyx
