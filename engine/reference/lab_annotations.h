// Chord annotations in the .lab form ("start end label" per line, seconds, Harte labels),
// as chord-recognition corpora ship them: the reader, and the score points a scored run
// follows, with each label mapped onto the chord types of the chord map.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/reference/annotations.h"

namespace tonalyx {

// One line of a .lab file.
struct LabSegment {
    double start = 0.0; // seconds
    double end = 0.0;
    std::string label;
    int32_t line = 0; // 1-based line in its file
};

// Reads a .lab file with the rules of the other text files (regular files only, bounded,
// any line end, a byte-order mark passed over). Empty lines and lines starting with '#'
// are skipped; every other line holds a start, an end not before it (at most 1000000 s)
// and a label, separated by blanks or tabs, and starts no earlier than the line before it
// ends (give or take a millisecond of rounding). False when the file cannot be opened;
// MultimediaException 25 naming the file and line, and why, for a line of another form,
// one holding a NUL byte, or one that overlaps the line before it.
bool readLabSegments(const std::string& path, std::vector<LabSegment>& segments);

// The same lines from an open stream; name is the file named in errors.
void readLabStream(FILE* stream, const std::string& name, std::vector<LabSegment>& segments);

// Score points for a recording at sampleRate: one per segment from its start, holding
// its chord type; "N", a gap between segments, the end of the last segment and a label
// outside the chord types give a point without a chord, whose blocks are not scored.
// An outside label adds a warning naming the file and line, or raises MultimediaException
// 25 with that text when strict. The list ends with the terminal record.
void labScorePoints(const std::vector<LabSegment>& segments, const std::string& path, int32_t sampleRate,
                    bool strict, std::vector<ScorePoint>& points, std::vector<std::string>& warnings);

} // namespace tonalyx
