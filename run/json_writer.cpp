// Writing the JSON block report.
#include "run/json_writer.h"

#include <utility>

#include "engine/detection_result.h"
#include "run/block_fields.h"
#include "run/harte_label.h"
#include "run/name_spelling.h"

namespace tonalyx {

namespace {

// A number, or null where JSON has no number for it.
std::string jsonNumber(double value) {
    // An empty text from exactNumber becomes the bare word null, so the value's place in the
    // object is never left blank.
    const std::string text = exactNumber(value);
    return text.empty() ? "null" : text;
}

} // namespace

// Walks the text byte by byte and escapes quotes, backslashes and control characters. Bytes from
// 0x80 up pass through unchanged, so UTF-8 text keeps its encoding.
std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte is negative and would pass the test below 0x20; the
        // unsigned copy keeps it out of the escapes.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (byte < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    quoted += '"';
    return quoted;
}

// The inner LabWriter gets no stream, so it only collects stretches for writeSegments and prints
// no .lab lines into the JSON.
JsonWriter::JsonWriter(FILE* stream, ReportProvenance provenance, std::filesystem::path wavePath,
                       bool beatSynced)
    : out(stream), origin(std::move(provenance)), segments(nullptr, std::move(wavePath), beatSynced) {
    buildMidiReference(noteTable);
}

void JsonWriter::runStarted(const RunShape& shape) {
    keysWithMode = shape.mode == AnalysisMode::Improved;
    // The provenance has to be gathered before writeProvenance below prints it, since the header
    // goes out only once.
    gatherProvenance(origin, shape);
    segments.runStarted(shape);
    // Margins are indexed by result number, which the segments count from zero again at each
    // start.
    margins.clear();
    writeProvenance();
}

void JsonWriter::writeProvenance() {
    // runStarted, blockAnalysed and finish all call this; the flag lets the first call print the
    // header, so even a report without blocks is a complete object.
    if (started || out == nullptr)
        return;
    started = true;
    std::fprintf(out,
                 "{\n  \"schemaVersion\": %d,\n  \"provenance\": {\n    \"program\": \"tonalyx-cli\",\n    "
                 "\"version\": %s,\n",
                 reportSchemaVersion, jsonString(origin.programVersion).c_str());
    std::fprintf(out, "    \"input\": %s,\n    \"sampleRate\": %d,\n    \"blockLength\": %d,\n",
                 jsonString(origin.inputFile).c_str(), origin.sampleRate, origin.blockLength);
    std::fprintf(out, "    \"mode\": %s,\n", jsonString(origin.mode).c_str());
    std::fprintf(out, "    \"parameterSource\": %s,\n    \"parameters\": ",
                 jsonString(origin.parameterSource).c_str());
    writeValues(origin.parameters);
    // The improved mode's values only where they made the results.
    if (!origin.improved.empty()) {
        std::fputs(",\n    \"improved\": ", out);
        writeValues(origin.improved);
    }
    // Leaves the blocks array open; blockAnalysed fills it and finish closes it.
    std::fputs("\n  },\n  \"blocks\": [", out);
}

void JsonWriter::writeValues(const ParameterMap& values) {
    std::fputs("{", out);
    // The separator goes before each member: a line break first, then a comma and a line break, so
    // no comma trails the last one. An empty map gives {}.
    const char* separator = "\n";
    for (const auto& [name, value] : values) {
        std::fprintf(out, "%s      %s: %s", separator, jsonString(name).c_str(), jsonNumber(value).c_str());
        separator = ",\n";
    }
    std::fputs(values.empty() ? "}" : "\n    }", out);
}

void JsonWriter::blockAnalysed(const DetectionResult& result) {
    if (out == nullptr)
        return;
    writeProvenance();
    segments.blockAnalysed(result);
    // One margin per result handed to segments, in the same order: a stretch's firstResult is an
    // index into this vector. Skipping one of the two calls would shift every later confidence.
    margins.push_back(chordMargin(result));
    std::fprintf(out, "%s\n    {\"block\": %d, \"sample\": %lld, \"time\": %s, ", anyBlock ? "," : "",
                 result.blockNumber, static_cast<long long>(result.position.u.sample),
                 blockSeconds(result).c_str());
    anyBlock = true;
    // An empty name means no key, and then the score is null as well, so a reader never meets a
    // score without its key.
    const std::string key = keyName(result.key);
    if (key.empty())
        std::fputs("\"key\": null, \"keyScore\": null, ", out);
    else
        std::fprintf(out, "\"key\": %s, \"keyScore\": %d, ", jsonString(key).c_str(), keyScoreOf(result));
    if (keysWithMode) {
        const std::string local = musicalKeyName(result.localKey);
        std::fprintf(out, "\"localKey\": %s, ", local.empty() ? "null" : jsonString(local).c_str());
    }
    // Tuning is scaled by 100 to cents: 0.25 becomes 25.
    std::fprintf(out, "\"tuningCents\": %s,\n     \"chords\": [", jsonNumber(result.tuning * 100).c_str());
    const char* separator = "";
    // The local key decides between flats and sharps once for the block, so all its chord labels
    // and names are spelled alike.
    const bool flats = spellsWithFlats(result.localKey);
    for (const ChordScore& candidate : result.chords) {
        // Candidates without a positive score are left out, so the array may be empty.
        if (candidate.score <= 0)
            continue;
        const ChordValue chord = candidate.chord();
        std::fprintf(out, "%s{\"label\": %s, \"name\": %s, \"score\": %d}", separator,
                     jsonString(harteLabel(chord, flats)).c_str(),
                     jsonString(chordName(chord, flats)).c_str(), candidate.score);
        separator = ", ";
    }
    std::fputs("],\n     \"notes\": [", out);
    separator = "";
    for (const FrequencyEntry& entry : result.notes) {
        const std::string name = spelledNoteName(entry, noteTable, result.localKey);
        // The negated comparison would also drop a NaN energy, which a plain test for <= 0 lets
        // through.
        if (!(entry.energy > 0) || name.empty())
            continue;
        std::fprintf(out, "%s{\"note\": %s, \"weight\": %d}", separator, jsonString(name).c_str(),
                     entry.weight);
        separator = ", ";
    }
    std::fputs("]}", out);
}

void JsonWriter::writeSegments() {
    // Must come first: it closes the stretch still open and, when synced, builds the beat spans
    // read below.
    segments.finish();
    const std::vector<LabelStretch>& stretches = segments.stretchesWritten();
    // Without a run the rate is 0, but then no stretch or span has been kept, so nothing is
    // divided by it.
    const double rate = segments.rate();
    const char* separator = "\n";
    // No chord, no margin to measure.
    const auto confidenceOf = [this](const LabelStretch& stretch) {
        if (stretch.label == "N" || stretch.resultCount <= 0)
            return std::string("null");
        // The mean over the stretch's own blocks: firstResult 3 and resultCount 2 with margins 0.2
        // and 0.4 give 0.300000.
        double sum = 0.0;
        for (int32_t i = 0; i < stretch.resultCount; ++i)
            sum += margins[static_cast<size_t>(stretch.firstResult + i)];
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", sum / stretch.resultCount);
        return std::string(text);
    };
    // Sample frames become seconds here: frame 44100 at a rate of 22050 is written as 2.000000.
    // The separator is captured by reference, so it carries over from one call to the next.
    const auto write = [&](int64_t start, int64_t end, const std::string& label,
                           const std::string& confidence) {
        std::fprintf(out, "%s    {\"start\": %.6f, \"end\": %.6f, \"label\": %s, \"confidence\": %s}",
                     separator, static_cast<double>(start) / rate, static_cast<double>(end) / rate,
                     jsonString(label).c_str(), confidence.c_str());
        separator = ",\n";
    };
    bool none = stretches.empty();
    if (segments.synced()) {
        const std::vector<BeatSpan>& spans = segments.beatSpansWritten();
        // In a synced report the array holds spans, so they decide whether it is empty. A span
        // marked noStretch has no index into stretches and must get null before the lookup.
        none = spans.empty();
        for (const BeatSpan& span : spans)
            write(span.start, span.end, span.label,
                  span.source == BeatSpan::noStretch ? std::string("null")
                                                     : confidenceOf(stretches[span.source]));
    } else {
        for (const LabelStretch& stretch : stretches)
            write(stretch.start, stretch.end, stretch.label, confidenceOf(stretch));
    }
    std::fputs(none ? "]\n}\n" : "\n  ]\n}\n", out);
}

// Closes the array and the object, so it is to be called once, after the last block.
bool JsonWriter::finish() {
    if (out == nullptr)
        return true;
    writeProvenance();
    std::fputs(anyBlock ? "\n  ],\n  \"segments\": [" : "],\n  \"segments\": [", out);
    writeSegments();
    // ferror stays set after a failed write, so this one check covers the whole report; the flush
    // comes first to bring out errors in text still buffered.
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

} // namespace tonalyx
