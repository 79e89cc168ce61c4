// Writing and reading the rows of the csv-header scoring file.
#include "run/scores_table.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tonalyx {

namespace {

// Wraps the text in quotes and doubles each quote inside it, so that fieldsOf gets the same text
// back: a"b is written as "a""b". Commas need no escape, because fieldsOf looks for a comma only
// outside quotes.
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

// Splits a line into its fields, quoted or bare. The loop runs while at is no greater than the
// size, so the empty field after a final comma counts: a, gives two fields. An empty line gives
// one empty field.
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
                    // Two quotes in a row stand for one quote of the text; a single one ends the
                    // field. The bound is tested first because the closing quote may be the last
                    // character.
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
        // Only a comma may follow a closing quote, so "a"b is refused.
        if (line[at] != ',')
            return false;
        ++at;
    }
    return true;
}

// The whole text has to be a number: strtod must stop exactly at its end, so 1.5x is refused, and
// so is an empty field.
bool readNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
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
        // Four empty fields keep the row at the nine that readScoreRow demands.
        line += ",\"\",\"\",\"\",\"\"";
    }
    return line + "\n";
}

bool readScoreRow(const std::string& line, ScoreRow& row) {
    std::vector<std::string> fields;
    if (!fieldsOf(line, fields) || fields.size() != 9)
        return false;
    // Cleared only once the field count is right; a number that fails later leaves the row partly
    // filled, so use it only after true.
    row = ScoreRow{};
    if (!readNumber(fields[0], row.score) || !readNumber(fields[4], row.seconds))
        return false;
    row.experiment = fields[1];
    row.file = fields[2];
    row.parameters = fields[3];
    // An empty root field marks a row that was not evaluated; the three fields after it are not
    // looked at.
    if (fields[5].empty())
        return true;
    double root = 0.0;
    double majmin = 0.0;
    if (!readNumber(fields[5], root) || !readNumber(fields[6], row.recall.rootWeighed) ||
        !readNumber(fields[7], majmin) || !readNumber(fields[8], row.recall.majminWeighed))
        return false;
    // The row holds ratios, not matched seconds, so these are worked back: 0.750000 of 120.000
    // weighed seconds gives 90 matched.
    row.recall.rootMatched = root * row.recall.rootWeighed;
    row.recall.majminMatched = majmin * row.recall.majminWeighed;
    row.evaluated = true;
    return true;
}

} // namespace tonalyx
