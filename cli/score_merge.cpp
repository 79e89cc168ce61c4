// Joining the score files of a batch's shards.
#include "cli/score_merge.h"

#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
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
    std::vector<std::string> records; // each without its line break
    bool anyOlder = false;            // a csv-header file of the older form: the merge takes that form
    bool levelsKnown = true;          // every evaluated row has every level
    std::string firstForm;            // "plain" or "csv-header"
    ChordRecall overall;
    size_t rows = 0;
    size_t evaluated = 0;
    size_t taken = 0;
    // A shard's file named twice (also through a link, or by another path) would count its
    // recordings twice: it is merged once.
    std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>> seen;
    for (const std::string& name : files) {
        struct stat identity {};
        const bool known = ::stat(name.c_str(), &identity) == 0;
        std::string earlier;
        for (const auto& [path, id] : seen)
            if (path == name || (known && id == std::make_pair(identity.st_dev, identity.st_ino)))
                earlier = path;
        if (!earlier.empty()) {
            say("the score file " + name + " is given twice" +
                (earlier == name ? "" : " (as " + earlier + ")") + ": merged once");
            continue;
        }
        seen.emplace_back(name, known ? std::make_pair(identity.st_dev, identity.st_ino)
                                      : std::make_pair(dev_t{}, ino_t{}));
        ++taken;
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
        const bool current = text.rfind(scoresHeader(), 0) == 0;
        const bool older = !current && text.rfind(olderScoresHeader(), 0) == 0;
        const bool withHeader = current || older;
        anyOlder = anyOlder || older;
        const std::string body =
            withHeader ? text.substr((current ? scoresHeader() : olderScoresHeader()).size()) : text;
        const std::string form = withHeader ? "csv-header" : "plain";
        if (!firstForm.empty() && form != firstForm) {
            say("the score files mix the plain and the csv-header forms (" + name + ")");
            return 1;
        }
        firstForm = form;
        // Every line must be a score line: a merged file takes no text it cannot account for.
        for (const ScoreRecord& record : scoreRecordsOf(body, withHeader ? 2 : 1)) {
            ++rows;
            ScoreRow row;
            std::string why;
            const bool valid =
                withHeader ? readScoreRow(record.text, row, why) : readPlainScoreLine(record.text, why);
            if (!valid) {
                say("the score file " + name + ", line " + std::to_string(record.line) +
                    " is not a score line: " + why);
                return 1;
            }
            if (withHeader && row.evaluated) {
                overall.add(row.recall);
                levelsKnown = levelsKnown && row.allLevels;
                ++evaluated;
            }
            records.push_back(record.text);
        }
    }
    std::string merged;
    if (firstForm == "csv-header")
        merged = anyOlder ? olderScoresHeader() : scoresHeader();
    for (const std::string& record : records)
        merged += (anyOlder ? olderFormOf(record) : record) + "\n";
    std::fputs(merged.c_str(), stdout);
    say(std::to_string(rows) + " score lines from " + std::to_string(taken) + " files");
    if (evaluated > 0)
        say("chord symbol recall over " + std::to_string(evaluated) +
            " files (time-weighted): " + recallText(overall));
    if (evaluated > 0 && levelsKnown)
        say("chord levels over " + std::to_string(evaluated) + " files: " + recallLevelsText(overall));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace tonalyx
