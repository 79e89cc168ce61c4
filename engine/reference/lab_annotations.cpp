// Reading .lab chord annotations and turning them into score points.
#include "engine/reference/lab_annotations.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

#include "core/errors.h"
#include "engine/reference/harte_chord.h"
#include "engine/reference/text_file.h"
#include "engine/reference/text_lines.h"

namespace tonalyx {

namespace {

// A line longer than this is no .lab line.
constexpr size_t labReadLimit = 4096;

// No recording comes near this (over eleven days): a time beyond it is a broken line, whose
// span would swamp the recall of a corpus.
constexpr double labMaxSeconds = 1e6;

// Rounding of the times written in two lines may leave adjacent segments this far apart
// in either direction; more than that is an overlap.
constexpr double labOverlapTolerance = 0.001;

std::string secondsText(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

bool readSeconds(const std::string& text, double& seconds) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(seconds);
}

int32_t sampleAt(double seconds, int32_t sampleRate) {
    const double frames = std::floor(seconds * sampleRate + 0.5);
    if (frames <= 0)
        return 0;
    if (frames >= static_cast<double>(terminalSample - 1))
        return terminalSample - 1;
    return static_cast<int32_t>(frames);
}

} // namespace

bool readLabSegments(const std::string& path, std::vector<LabSegment>& segments) {
    TextFile file;
    const TextFile::Status status = file.open(path);
    if (status == TextFile::Status::Missing)
        return false;
    if (status != TextFile::Status::Open)
        throw TextException("annotation file " + TextFile::describe(path, status));
    readLabStream(file.stream(), path, segments);
    return true;
}

void readLabStream(FILE* stream, const std::string& path, std::vector<LabSegment>& segments) {
    segments.clear();
    std::string line;
    int32_t number = 0;
    bool nul = false;
    while (readTextLine(stream, line, labReadLimit, &nul)) {
        ++number;
        const std::string invalid = "invalid line in .lab file (start end label expected): " + path +
                                    ", line " + std::to_string(number);
        // A NUL byte cuts the text it is in: the line would read as blank or as less than it holds.
        if (nul)
            throw TextException(invalid + ": it holds a NUL byte");
        std::istringstream fields(line);
        std::string start;
        std::string end;
        std::string label;
        std::string extra;
        if (!(fields >> start))
            continue; // blank
        if (start[0] == '#')
            continue;
        LabSegment segment;
        fields >> end >> label;
        if (label.empty() || (fields >> extra) || !readSeconds(start, segment.start) ||
            !readSeconds(end, segment.end) || segment.end < segment.start || segment.start < 0)
            throw TextException(invalid);
        if (segment.end > labMaxSeconds)
            throw TextException(invalid + ": its end " + end + " lies beyond " + secondsText(labMaxSeconds) +
                                " s");
        // Overlapping chords (or lines out of order) give no one chord at a time to score
        // or evaluate against.
        if (!segments.empty() && segment.start < segments.back().end - labOverlapTolerance)
            throw TextException(invalid + ": it starts at " + start + " s, before line " +
                                std::to_string(segments.back().line) + " ends (" +
                                secondsText(segments.back().end) + " s)");
        segment.label = label;
        segment.line = number;
        segments.push_back(std::move(segment));
    }
}

void labScorePoints(const std::vector<LabSegment>& segments, const std::string& path, int32_t sampleRate,
                    bool strict, std::vector<ScorePoint>& points, std::vector<std::string>& warnings) {
    points.clear();
    // A later point at the same sample replaces the earlier one: samples increase strictly.
    const auto add = [&points](int32_t sample, ChordValue chord, const std::string& text) {
        while (!points.empty() && points.back().sample >= sample)
            points.pop_back();
        ScorePoint point;
        point.sample = sample;
        point.chord = chord;
        point.chordText = text;
        points.push_back(std::move(point));
    };
    double reached = 0.0;
    for (const LabSegment& segment : segments) {
        if (segment.end <= segment.start)
            continue;
        if (!points.empty() && segment.start > reached)
            add(sampleAt(reached, sampleRate), ChordValue{}, "N");
        HarteChord harte;
        std::string why;
        ChordValue chord;
        if (!parseHarteChord(segment.label, harte, why)) {
            why = "chord label \"" + segment.label + "\" is not in Harte's notation (" + why + ")";
        } else if (harte.kind == HarteChord::Kind::Chord) {
            chord = chordTypeOf(harte);
            if (chord.root < 0)
                why = "chord label \"" + segment.label + "\" is none of the 15 chord types";
        } else if (harte.kind == HarteChord::Kind::Unknown) {
            why = "chord label \"X\" names no chord type";
        }
        if (!why.empty()) {
            const std::string text = why + ": " + path + ", line " + std::to_string(segment.line);
            if (strict)
                throw TextException(text);
            warnings.push_back(text + " (not scored)");
        }
        add(sampleAt(segment.start, sampleRate), chord, segment.label);
        reached = segment.end;
    }
    if (!points.empty())
        add(sampleAt(reached, sampleRate), ChordValue{}, "N");
    ScorePoint terminal;
    terminal.sample = terminalSample;
    points.push_back(terminal);
}

} // namespace tonalyx
