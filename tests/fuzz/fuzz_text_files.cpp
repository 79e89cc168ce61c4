// libFuzzer target for the text inputs of a run: chord annotation files (.cho and .lab),
// parameter files, chord texts and Harte labels. The first byte picks the reader, the rest is the file or
// text. Readers must not crash or hang; what they accept must keep its documented shape.
#include "core/errors.h"
#include "engine/chord_map.h"
#include "engine/parameters.h"
#include "engine/reference/annotations.h"
#include "engine/reference/harte_chord.h"
#include "engine/reference/lab_annotations.h"
#include "engine/session_state.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace tonalyx;

namespace {

// Aborting makes libFuzzer report the input and save it; unlike assert, the test stays in a build
// with NDEBUG.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Writes the bytes into a reusable in-memory file and gives a path that opens it.
std::string asFile(const uint8_t* data, size_t size) {
    // The descriptor is opened once and lives as long as the process. Emptying the file first
    // matters because a shorter input would otherwise keep the tail of the one before.
    static const int fd = memfd_create("fuzz.txt", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return {};
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return {};
    // Opening this path gives a separate file description that starts at offset 0, whatever was
    // read before.
    return "/proc/self/fd/" + std::to_string(fd);
}

void annotationFile(const uint8_t* data, size_t size) {
    const std::string path = asFile(data, size);
    if (path.empty())
        return;
    std::vector<ScorePoint> points;
    // Only MultimediaException is an accepted refusal. Another exception type leaves the target
    // uncaught and counts as a crash.
    try {
        check(readAnnotationPoints(path, points), "an in-memory file opens");
    } catch (const MultimediaException& e) {
        check(e.code == 25, "annotation errors carry code 25");
        return;
    }
    check(!points.empty() && points.back().sample == terminalSample,
          "the list ends with the terminal record");
    // The terminal record is left out, so its chord is not checked. The emptiness check above must
    // come first, since back() needs an element.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        check(points[i].sample > 0, "samples are positive");
        check(i == 0 || points[i].sample > points[i - 1].sample, "samples increase strictly");
        check(points[i].chord.root >= 0 && points[i].chord.root < 12, "every point names a chord");
    }
    const ParameterValues builtIns;
    // The results are not compared; the calls only have to return cleanly. The last sample,
    // 2147467263, leaves exactly one block of 16384 before the int32_t limit.
    for (int32_t sample : {0, 16384, 1 << 20, 2147483647 - 16384})
        findScorePoint(points, 16384, 44100, builtIns, sample);
}

void parameterFile(const uint8_t* data, size_t size) {
    const std::string path = asFile(data, size);
    if (path.empty())
        return;
    ParameterMap map;
    check(readParameterFile(path, map), "an in-memory file opens");
    SessionState session;
    // A block length beyond the largest and an improved value outside its range (or a
    // design that does not fit the rate) are refused, with a text naming the parameter.
    for (const int32_t rate : {44100, 8000}) {
        try {
            session.applyParameterMap(map, rate);
        } catch (const TextException& e) {
            const std::string text = e.what();
            check(text.rfind("Detector: detector_SamplesPerBuffer of ", 0) == 0 ||
                      text.rfind("Detector: improved_", 0) == 0,
                  "only a block length beyond the largest or an improved value is refused");
            return;
        }
    }
}

void chordText(const uint8_t* data, size_t size) {
    // Built at the first call and shared by all later ones.
    static const ChordMap chordMap;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ChordValue chord = chordMap.parseChord(text);
    // A root of -1 means the text was not taken as a chord, which is a valid outcome.
    if (chord.root == -1)
        return;
    check(chord.root >= 0 && chord.root < 12, "a parsed root is a pitch class");
    for (bool flats : {false, true}) {
        // Each accepted chord goes through chordName and back, once for each value of flats. Only
        // root and mask have to survive the trip.
        const ChordValue again = chordMap.parseChord(chordName(chord, flats));
        check(again.root == chord.root && again.mask == chord.mask, "a chord name reads back as the chord");
    }
}

void labFile(const uint8_t* data, size_t size) {
    const std::string path = asFile(data, size);
    if (path.empty())
        return;
    std::vector<LabSegment> segments;
    try {
        check(readLabSegments(path, segments), "an in-memory file opens");
    } catch (const TextException& e) {
        check(std::string(e.what()).find(path) != std::string::npos, ".lab errors name the file");
        return;
    }
    for (const LabSegment& segment : segments)
        check(segment.start >= 0 && segment.end >= segment.start && !segment.label.empty(),
              "segments start at 0 or later and end after their start");
    std::vector<ScorePoint> points;
    std::vector<std::string> warnings;
    labScorePoints(segments, "fuzz.lab", 44100, false, points, warnings);
    check(!points.empty() && points.back().sample == terminalSample,
          "the list ends with the terminal record");
    for (size_t i = 1; i < points.size(); ++i)
        check(points[i].sample > points[i - 1].sample, "samples increase strictly");
}

void harteText(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    HarteChord chord;
    std::string why;
    if (!parseHarteChord(text, chord, why)) {
        check(!why.empty(), "a refused label says why");
        return;
    }
    // Root, bass and tones are checked for the Chord kind alone.
    if (chord.kind != HarteChord::Kind::Chord)
        return;
    check(chord.root >= 0 && chord.root < 12 && chord.bass >= 0 && chord.bass < 12,
          "root and bass are pitch classes");
    // Tones may use bits 0 to 11 only, and each must also be set in intervals, which may hold
    // higher bits: tones 0x091 with intervals 0x4091 passes, tones 0x1091 does not.
    check((chord.tones & ~0xFFF) == 0 && (chord.intervals & chord.tones) == chord.tones,
          "tones within the octave");
    const ChordValue type = chordTypeOf(chord);
    // A root of -1 is accepted as well, for a chord that gets no type.
    check(type.root == -1 || type.root == chord.root, "the type keeps the root");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is nothing to pick a reader with. An input of one byte is still
    // useful: it gives the chosen reader an empty text.
    if (size == 0)
        return 0;
    // 0xFE and 0xFF pick the .lab readers; the other first bytes keep their readers.
    if (data[0] == 0xFE) {
        labFile(data + 1, size - 1);
        return 0;
    }
    if (data[0] == 0xFF) {
        harteText(data + 1, size - 1);
        return 0;
    }
    // A first byte of 'a' is 97, and 97 % 3 = 1 picks the parameter reader. The values 0xFE and
    // 0xFF must be handled before this, as they would otherwise fall into cases 2 and 0.
    switch (data[0] % 3) {
    case 0:
        annotationFile(data + 1, size - 1);
        break;
    case 1:
        parameterFile(data + 1, size - 1);
        break;
    default:
        chordText(data + 1, size - 1);
        break;
    }
    return 0;
}
