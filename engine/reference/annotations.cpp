// Reading chord annotation files and finding the point in force for a block.
#include "engine/reference/annotations.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "core/errors.h"
#include "engine/int_math.h"
#include "engine/reference/text_file.h"
#include "engine/reference/text_lines.h"

namespace tonalyx {

namespace {

// No valid chord or key text is longer than 6 characters.
constexpr size_t longestChordText = 15;

int32_t wrappingSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

ChordValue parseChordText(const ChordMap& map, const std::string& text) {
    if (text.size() > longestChordText)
        return ChordValue{};
    return map.parseChord(text);
}

} // namespace

AnnotationLineKind parseAnnotationLine(const std::string& line, ScorePoint& point) {
    size_t pos = 0;
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
        ++pos;
    if (pos == line.size())
        return AnnotationLineKind::Skip;
    if (line[pos] == '#' || line[pos] == '/')
        return AnnotationLineKind::Skip;
    if (line[pos] != '[')
        return AnnotationLineKind::End;

    int sample = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str() + pos + 1, "%d%n", &sample, &consumed) != 1)
        return AnnotationLineKind::BadSample;
    point = ScorePoint{};
    point.sample = sample;

    size_t close = line.find(']', pos + 1 + static_cast<size_t>(consumed));
    if (close == std::string::npos)
        return AnnotationLineKind::End;
    size_t open = line.find('(', close + 1);
    if (open == std::string::npos)
        return AnnotationLineKind::End;
    size_t end = line.find(')', open + 1);
    if (end == std::string::npos)
        return AnnotationLineKind::End;
    point.chordText = line.substr(open + 1, end - open - 1);

    // After ')': the first '[' opens the key and the next ']' closes it; everything else
    // but '[' is comment, whose leading spaces (not tabs) are dropped. A key left open at
    // the end of the line keeps what it gathered.
    enum { BeforeKey, InKey, AfterKey } state = BeforeKey;
    for (size_t i = end + 1; i < line.size(); ++i) {
        char c = line[i];
        if (state == InKey) {
            if (c == ']')
                state = AfterKey;
            else
                point.keyText += c;
            continue;
        }
        if (c == '[') {
            if (state == BeforeKey)
                state = InKey;
            continue;
        }
        if (c == ' ' && point.comment.empty())
            continue;
        point.comment += c;
    }
    return AnnotationLineKind::ScorePoint;
}

bool readAnnotationPoints(const std::string& path, std::vector<ScorePoint>& points) {
    TextFile file;
    const TextFile::Status status = file.open(path);
    if (status == TextFile::Status::Missing)
        return false;
    // A folder reads as no file, as it always did; anything else that is not a plain file
    // (a FIFO would block, a device never end) or is absurdly large is refused.
    if (status == TextFile::Status::NotRegular && std::filesystem::is_directory(path))
        return false;
    if (status != TextFile::Status::Open)
        throw MultimediaException(25, "annotation file " + TextFile::describe(path, status));

    points.clear();
    const ChordMap chordMap;
    int32_t previous = 0;
    std::string line;
    line.reserve(annotationReadLimit);
    ScorePoint point;
    int32_t lineNumber = 0;
    // Which line of which file an error is in.
    const auto where = [&path, &lineNumber] { return ": " + path + ", line " + std::to_string(lineNumber); };
    while (readTextLine(file.stream(), line, annotationReadLimit)) {
        ++lineNumber;
        AnnotationLineKind kind = parseAnnotationLine(line, point);
        if (kind == AnnotationLineKind::Skip)
            continue;
        if (kind == AnnotationLineKind::End)
            break;
        if (kind == AnnotationLineKind::BadSample)
            throw MultimediaException(25, "invalid sample number in .CHO file" + where());
        if (point.sample <= previous)
            break;
        point.chord = parseChordText(chordMap, point.chordText);
        if (!point.keyText.empty()) {
            ChordValue key = parseChordText(chordMap, point.keyText);
            if (key.root != -1 && (key.mask & 1) != 0 && (key.mask & 8) != 0)
                throw MultimediaException(25, "invalid minor key specification in .CHO file" + where());
        }
        if (point.chord.root == -1)
            throw MultimediaException(25, "invalid chord in .CHO file" + where());
        previous = point.sample;
        points.push_back(std::move(point));
    }
    ScorePoint terminal;
    terminal.sample = terminalSample;
    points.push_back(terminal);
    return true;
}

int32_t findScorePointWithin(const std::vector<ScorePoint>& points, int32_t blockLength, int32_t window,
                             int32_t sample) {
    const int32_t p = wrapAdd(sample, blockLength);
    const int32_t reach = wrapAdd(p, window);
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        if (wrappingSub(points[i].sample, window) > p)
            return -1;
        const int32_t next = i + 1 < n ? points[i + 1].sample : terminalSample;
        if (reach < next)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t findScorePoint(const std::vector<ScorePoint>& points, int32_t blockLength, int32_t sampleRate,
                       const ParameterValues& parameters, int32_t sample) {
    const int32_t window =
        wrapMul(sampleRate / 1000, truncToInt(parameters[Param::paramfile_SampleWindowSize]));
    return findScorePointWithin(points, blockLength, window, sample);
}

} // namespace tonalyx
