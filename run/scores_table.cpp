// Writing and reading the rows of the csv-header scoring file.
#include "run/scores_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tonalyx {

namespace {

std::string quoted(const std::string& text) {
    std::string field = "\"";
    for (char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + "\"";
}

std::string number(const char* format, double value) {
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool fieldsOf(const std::string& line, std::vector<std::string>& fields) {
    fields.clear();
    size_t at = 0;
    while (at <= line.size()) {
        std::string field;
        if (at < line.size() && line[at] == '"') {
            ++at;
            for (;;) {
                if (at >= line.size())
                    return false;
                if (line[at] == '"') {
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += line[at++];
            }
        } else {
            while (at < line.size() && line[at] != ',')
                field += line[at++];
        }
        fields.push_back(field);
        if (at >= line.size())
            break;
        if (line[at] != ',')
            return false;
        ++at;
    }
    return true;
}

bool readNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

// No recording, nor the seconds of its reference, comes near this (over eleven days); a
// larger figure would swamp a corpus's sums.
constexpr double maxSeconds = 1e6;

// A field that must be a number from 0 to most ("nan" and "inf" are none).
bool readBounded(const std::string& text, const char* name, double most, double& value, std::string& why) {
    if (!readNumber(text, value) || !std::isfinite(value)) {
        why = std::string("the ") + name + " \"" + text + "\" is not a number";
        return false;
    }
    if (value < 0.0 || value > most) {
        char limit[40];
        std::snprintf(limit, sizeof limit, "%g", most);
        why = std::string("the ") + name + " " + text + " is not from 0 to " + limit;
        return false;
    }
    return true;
}

} // namespace

const std::string& scoresHeader() {
    static const std::string header = "\"score\",\"experiment\",\"file\",\"parameters\",\"seconds\",\"root\","
                                      "\"root_seconds\",\"majmin\",\"majmin_seconds\"\n";
    return header;
}

std::string scoreRowText(const ScoreRow& row) {
    std::string line = quoted(number("%g", row.score)) + "," + quoted(row.experiment) + "," +
                       quoted(row.file) + "," + quoted(row.parameters) + "," +
                       quoted(number("%.3f", row.seconds));
    if (row.evaluated) {
        line += "," + quoted(number("%.6f", row.recall.root())) + "," +
                quoted(number("%.3f", row.recall.rootWeighed)) + "," +
                quoted(number("%.6f", row.recall.majmin())) + "," +
                quoted(number("%.3f", row.recall.majminWeighed));
    } else {
        line += ",\"\",\"\",\"\",\"\"";
    }
    return line + "\n";
}

bool readScoreRow(const std::string& line, ScoreRow& row) {
    std::string why;
    return readScoreRow(line, row, why);
}

bool readScoreRow(const std::string& line, ScoreRow& row, std::string& why) {
    std::vector<std::string> fields;
    if (!fieldsOf(line, fields) || fields.size() != 9) {
        why = "not the nine quoted fields of the header";
        return false;
    }
    row = ScoreRow{};
    if (!readBounded(fields[0], "score", 1.0, row.score, why) ||
        !readBounded(fields[4], "seconds", maxSeconds, row.seconds, why))
        return false;
    row.experiment = fields[1];
    row.file = fields[2];
    row.parameters = fields[3];
    if (fields[5].empty() && fields[6].empty() && fields[7].empty() && fields[8].empty())
        return true;
    double root = 0.0;
    double majmin = 0.0;
    if (!readBounded(fields[5], "root", 1.0, root, why) ||
        !readBounded(fields[6], "root_seconds", maxSeconds, row.recall.rootWeighed, why) ||
        !readBounded(fields[7], "majmin", 1.0, majmin, why) ||
        !readBounded(fields[8], "majmin_seconds", maxSeconds, row.recall.majminWeighed, why))
        return false;
    row.recall.rootMatched = root * row.recall.rootWeighed;
    row.recall.majminMatched = majmin * row.recall.majminWeighed;
    row.evaluated = true;
    return true;
}

bool readPlainScoreLine(const std::string& line, std::string& why) {
    std::vector<std::string> fields;
    if (!fieldsOf(line, fields) || fields.size() != 3) {
        why = "not the three fields score,experiment,file";
        return false;
    }
    double score = 0.0;
    return readBounded(fields[0], "score", 1.0, score, why);
}

std::vector<ScoreRecord> scoreRecordsOf(const std::string& text, size_t firstLine) {
    std::vector<ScoreRecord> records;
    ScoreRecord record{std::string(), firstLine};
    size_t line = firstLine;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted; // a doubled quote toggles twice
        if (c == '\n') {
            ++line;
            if (!quoted) {
                records.push_back(std::move(record));
                record = ScoreRecord{std::string(), line};
                continue;
            }
        }
        record.text += c;
    }
    if (!record.text.empty())
        records.push_back(std::move(record));
    return records;
}

} // namespace tonalyx
