// The beats file (NAME.beats, --beats): one line per beat, "seconds<TAB>beat-in-bar", the
// seconds with six decimals as the .lab files have them, beat-in-bar from 1 (the bar's
// first beat). The evaluation set's generator writes its references in the same form.
#pragma once

#include <filesystem>
#include <string>

#include "core/beat.h"

namespace tonalyx {

std::string beatFileText(const BeatTrack& track);

// Reads a beats file; "\n", "\r\n" and "\r" end a line, blank lines are skipped. Throws
// TextException naming the file and the line when a line is not "seconds beat-in-bar"
// (tab or spaces between), a time goes back, or a beat-in-bar is below 1.
BeatTrack readBeatFile(const std::filesystem::path& path);

} // namespace tonalyx
