// Joining the score files of a batch's shards.
#include "cli/score_merge.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_messages.h"
#include "engine/reference/text_file.h"
#include "run/recall_sink.h"
#include "run/scores_table.h"

namespace tonalyx {

int mergeScoreFiles(const LongOptions& options) {
    const std::vector<std::string>& files = options.optionVector;
    if (files.empty()) {
        say("--merge needs the score files of the shards");
        return 3;
    }
    std::string merged;
    std::string firstForm; // "plain" or "csv-header"
    ChordRecall overall;
    size_t rows = 0;
    size_t evaluated = 0;
    for (const std::string& name : files) {
        // By the text files' rules: a FIFO would block the merge, a device never end.
        TextFile in;
        TextFile::Status status = in.open(name);
        std::string text;
        if (status == TextFile::Status::Open)
            status = in.readAll(text);
        if (status != TextFile::Status::Open) {
            say("unable to read the score file " + TextFile::describe(name, status));
            return 1;
        }
        if (text.empty())
            continue;
        if (text.back() != '\n') {
            say("the score file " + name + " ends inside a line: it is incomplete");
            return 1;
        }
        const bool withHeader = text.rfind(scoresHeader(), 0) == 0;
        const std::string body = withHeader ? text.substr(scoresHeader().size()) : text;
        const std::string form = withHeader ? "csv-header" : "plain";
        if (!firstForm.empty() && form != firstForm) {
            say("the score files mix the plain and the csv-header forms (" + name + ")");
            return 1;
        }
        firstForm = form;
        std::istringstream lines(body);
        for (std::string line; std::getline(lines, line);) {
            ++rows;
            ScoreRow row;
            if (withHeader && readScoreRow(line, row) && row.evaluated) {
                overall.add(row.recall);
                ++evaluated;
            }
        }
        merged += body;
    }
    if (firstForm == "csv-header")
        merged = scoresHeader() + merged;
    std::fputs(merged.c_str(), stdout);
    say(std::to_string(rows) + " score lines from " + std::to_string(files.size()) + " files");
    if (evaluated > 0)
        say("chord symbol recall over " + std::to_string(evaluated) +
            " files (time-weighted): " + recallText(overall));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace tonalyx
