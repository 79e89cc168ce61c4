// Writing the CSV block report.
#include "run/csv_writer.h"

#include <utility>

#include "engine/detection_result.h"
#include "run/block_fields.h"
#include "run/harte_label.h"
#include "run/name_spelling.h"

namespace tonalyx {

namespace {

// A comment line holds one line: line breaks of a value are written as "\n".
std::string commentValue(const std::string& text) {
    // A raw line break would end the comment, and the rest of the value would stand on a line
    // without its "#", where a reader takes it for data.
    std::string line;
    for (const char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line;
}

} // namespace

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is doubled, so a"b becomes "a""b". A label such as
        // D:(3,#5,b7) is quoted for its commas alone.
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

CsvWriter::CsvWriter(FILE* stream, ReportProvenance provenance) : out(stream), origin(std::move(provenance)) {
    buildMidiReference(noteTable);
}

void CsvWriter::runStarted(const RunShape& shape) {
    // Set before the head is written, because the header line and the end of each row both depend
    // on it.
    keysWithMode = shape.mode == AnalysisMode::Improved;
    gatherProvenance(origin, shape);
    writeHead();
}

void CsvWriter::writeHead() {
    // Called from runStarted, blockAnalysed and finish, so the head comes before the first row and
    // also stands in a report without blocks; the flag keeps it to one copy.
    if (started || out == nullptr)
        return;
    started = true;
    std::fprintf(out, "# schema version: %d\n", reportSchemaVersion);
    std::fprintf(out, "# program: tonalyx-cli %s\n", commentValue(origin.programVersion).c_str());
    std::fprintf(out, "# input: %s\n", commentValue(origin.inputFile).c_str());
    std::fprintf(out, "# sample rate: %d\n# block length: %d\n", origin.sampleRate, origin.blockLength);
    std::fprintf(out, "# mode: %s\n", commentValue(origin.mode).c_str());
    std::fprintf(out, "# parameter source: %s\n", commentValue(origin.parameterSource).c_str());
    for (const auto& [name, value] : origin.parameters)
        std::fprintf(out, "# parameter %s = %s\n", commentValue(name).c_str(), exactNumber(value).c_str());
    for (const auto& [name, value] : origin.improved)
        std::fprintf(out, "# improved %s = %s\n", commentValue(name).c_str(), exactNumber(value).c_str());
    std::fputs("block,sample,time,key,key_score,tuning_cents", out);
    // The header counts columns with the same constants as the rows: 6 + 5 * 2 + 7 * 2 = 30
    // fields, or 32 with the key's tonic and mode.
    for (int32_t i = 1; i <= chordColumns; ++i)
        std::fprintf(out, ",chord%d,chord%d_score", i, i);
    for (int32_t i = 1; i <= noteColumns; ++i)
        std::fprintf(out, ",note%d,note%d_weight", i, i);
    std::fputs(keysWithMode ? ",key_tonic,key_mode\n" : "\n", out);
}

void CsvWriter::blockAnalysed(const DetectionResult& result) {
    if (out == nullptr)
        return;
    writeHead();
    const std::string key = keyName(result.key);
    // The row is gathered in one string and written with a single call. The score is left empty
    // together with the key's name, and the tuning is scaled by 100 to cents, so 0.25 gives 25.
    std::string line = std::to_string(result.blockNumber) + "," +
                       std::to_string(static_cast<long long>(result.position.u.sample)) + "," +
                       blockSeconds(result) + "," + key + "," +
                       (key.empty() ? "" : std::to_string(keyScoreOf(result))) + "," +
                       exactNumber(result.tuning * 100);
    int32_t written = 0;
    for (const ChordScore& candidate : result.chords) {
        if (written == chordColumns)
            break;
        // A skipped candidate uses up no column; the next one with a positive score moves into its
        // place.
        if (candidate.score <= 0)
            continue;
        line += "," + csvField(harteLabel(candidate.chord(), spellsWithFlats(result.localKey))) + "," +
                std::to_string(candidate.score);
        ++written;
    }
    // Each missing pair still needs its two commas: after three chords, two more pairs are added,
    // so that the notes stay under their own headings.
    for (; written < chordColumns; ++written)
        line += ",,";
    written = 0;
    for (const FrequencyEntry& entry : result.notes) {
        if (written == noteColumns)
            break;
        const std::string name = spelledNoteName(entry, noteTable, result.localKey);
        // The negated comparison would skip a NaN as well, which a test for energy <= 0 would let
        // through.
        if (!(entry.energy > 0) || name.empty())
            continue;
        line += "," + csvField(name) + "," + std::to_string(entry.weight);
        ++written;
    }
    for (; written < noteColumns; ++written)
        line += ",,";
    if (keysWithMode)
        line += "," + keyTonicName(result.localKey) + "," + keyModeName(result.localKey);
    line += "\n";
    std::fputs(line.c_str(), out);
}

bool CsvWriter::finish() {
    if (out == nullptr)
        return true;
    writeHead();
    // The results of the single writes are not checked; the flush brings out what is still
    // buffered, and the stream's error flag then tells of any earlier failure too. The stream
    // stays open for its owner to close.
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

} // namespace tonalyx
