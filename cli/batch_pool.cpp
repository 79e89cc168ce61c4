// The pool of a batch's workers, its progress, its summary and its interruption.
#include "cli/batch_pool.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "cli/batch_messages.h"
#include "run/recall_sink.h"
#include "run/scores_table.h"

namespace tonalyx {

namespace {

// Set by the first SIGINT or SIGTERM: the recordings being analysed are finished, no other
// is started. The handler is then the default again, so a second signal ends it at once.
std::atomic<bool> interrupted{false};

// A signal handler may do very little, so this one only stores a flag. work() reads it before it
// takes up a recording, and summary() reads it again for the exit status.
extern "C" void interruptBatch(int) {
    interrupted.store(true);
}

// Gives m:ss, or h:mm:ss from one hour on. The rounding comes before the form is chosen, so no
// part can show 60: 59.6 becomes 60 and prints 1:00, 3599.5 becomes 3600 and prints 1:00:00.
std::string clock(double seconds) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[40];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace

void BatchPool::installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = &interruptBatch;
    // SA_RESTART is not set, so a blocking system call that the signal breaks into may return
    // EINTR instead of going on.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

BatchPool::BatchPool(BatchSettings s, std::vector<BatchInput> list)
    : settings(std::move(s)), inputs(std::move(list)) {
    // One slot per input, sized once: a worker stores its result under the input's own index, so
    // the summary keeps the input order whatever order the jobs end in.
    results.resize(inputs.size());
    terminal = ::isatty(STDERR_FILENO) != 0;
}

int BatchPool::run() {
    started = std::chrono::steady_clock::now();
    // Written before a worker exists, so nothing a job prints on standard output can come ahead of
    // the header.
    if (settings.csvHeader && settings.scored && settings.scoringFile.empty())
        std::fputs(scoresHeader().c_str(), stdout);
    // More workers than recordings would find nothing to take: 8 jobs for 3 recordings start 3
    // threads.
    const size_t workers = std::min<size_t>(static_cast<size_t>(settings.jobs), inputs.size());
    std::vector<std::thread> pool;
    // A process or memory limit may refuse a thread: those that started do all the work.
    std::string refused;
    for (size_t w = 0; w < workers; ++w) {
        try {
            pool.emplace_back([this] { work(); });
        } catch (const std::system_error& e) {
            refused = e.code().message();
            break;
        }
    }
    // The workers already run at this point but do not read this count; summary() reports it after
    // the join, as the number of jobs really used.
    running = pool.size();
    if (running == 0) {
        // With no worker alive the results can be written without the mutex. The reason set here
        // also keeps summary() from putting these recordings down to an interruption.
        for (JobResult& r : results)
            r.error = "not started: no worker thread could be started (" + refused + ")";
    } else if (running < workers) {
        say("tonalyx-cli: only " + std::to_string(running) + " of " + std::to_string(workers) +
            " worker threads could be started (" + refused + "); the batch goes on with them");
    }
    for (std::thread& t : pool)
        t.join();
    // Wipes the progress bar, which ends without a line break, so that the summary starts on a
    // clean line.
    if (terminal)
        std::fputs("\r\033[K", stderr);
    return summary();
}

void BatchPool::work() {
    // fetch_add hands each index to one worker only. An index drawn after the interruption is
    // dropped without a result, and summary() then reports that recording as not started.
    for (size_t i = next.fetch_add(1); i < inputs.size() && !interrupted.load(); i = next.fetch_add(1)) {
        const auto start = std::chrono::steady_clock::now();
        JobResult result = BatchJob(settings, inputs[i], i, progressMutex).run();
        result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Taken only after the job has ended, so recordings are analysed in parallel. The lock
        // covers the result, both totals and the progress output, which keeps the counts shown in
        // step with the recordings reported; the jobs are handed the same mutex.
        std::lock_guard<std::mutex> lock(progressMutex);
        results[i] = result;
        ++done;
        audioDone += result.audioSeconds;
        progress(i);
    }
}

// Called by work() with progressMutex held, as it reads the totals and writes several pieces to
// standard error.
void BatchPool::progress(size_t i) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Seconds of audio finished per second since the batch began, over all workers together: 3600
    // s of audio in 60 s is 60x.
    const double rate = elapsed > 0 ? audioDone / elapsed : 0.0;
    const JobResult& r = results[i];
    if (terminal) {
        const size_t width = 24;
        // Multiplied before the division, since whole numbers would otherwise give 0 until the
        // last file: 5 of 10 files fill 24 * 5 / 10 = 12 places. The size is not zero here,
        // because a recording has just finished.
        const size_t filled = width * done / inputs.size();
        std::fprintf(stderr, "\r\033[K[%s%s] %zu/%zu files, %.2f h of audio, %.0fx real time%s",
                     std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(), done,
                     inputs.size(), audioDone / 3600.0, rate, r.ok ? "" : " (a file failed)");
        if (!r.ok)
            std::fprintf(stderr, "\r\033[K%s: %s\n", inputs[i].file.c_str(), r.error.c_str());
        std::fflush(stderr);
        return;
    }
    std::string line = "[" + std::to_string(done) + "/" + std::to_string(inputs.size()) + "] " +
                       inputs[i].file.string() + ": ";
    if (r.ok) {
        char text[120];
        std::snprintf(text, sizeof text, "done, %s of audio in %.2f s", clock(r.audioSeconds).c_str(),
                      r.wallSeconds);
        line += text;
    } else {
        line += "failed: " + r.error;
    }
    if (!r.note.empty())
        line += " (" + r.note + ")";
    say(line);
}

int BatchPool::summary() {
    size_t failed = 0;
    double audio = 0.0;
    ChordRecall overall;
    size_t evaluated = 0;
    double keySum = 0.0;
    size_t keysScored = 0;
    say("Summary:");
    for (size_t i = 0; i < inputs.size(); ++i) {
        JobResult& r = results[i];
        // A result that is neither ok nor carries an error is taken as a slot no worker filled.
        // The text is stored in the result so that the FAILED line below prints it like any other
        // reason.
        if (!r.ok && r.error.empty())
            r.error = "not started: the batch was interrupted";
        std::string line = "  " + std::string(r.ok ? "ok    " : "FAILED") + "  " + inputs[i].file.string() +
                           "  " + clock(r.audioSeconds);
        if (r.scored) {
            char text[40];
            std::snprintf(text, sizeof text, "  score %.2f%%", r.score * 100.0);
            line += text;
        }
        if (r.evaluated) {
            line += "  " + recallText(r.recall);
            // Recall is gathered in one ChordRecall over the recordings, while key scores are
            // summed and divided by their number, so each scored key weighs the same.
            overall.add(r.recall);
            ++evaluated;
        } else if (r.ok && !settings.evalFolder.empty()) {
            // A recording without a reference is only remarked on: it stays ok, counts for nothing
            // in the overall recall and does not change the exit status.
            line += "  no reference for --eval";
        }
        if (r.keyScored) {
            line += "  key " + r.keyScoreText;
            keySum += r.keyScore;
            ++keysScored;
        } else if (r.ok && !settings.evalKeyFolder.empty()) {
            line += "  no key file for --eval-key";
        }
        if (!r.ok)
            line += "  " + r.error;
        say(line);
        failed += r.ok ? 0 : 1;
        audio += r.audioSeconds;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char text[200];
    std::snprintf(text, sizeof text,
                  "%zu files, %zu failed, %s of audio in %.1f s (%.0fx real time, %d jobs)", inputs.size(),
                  failed, clock(audio).c_str(), elapsed, elapsed > 0 ? audio / elapsed : 0.0,
                  static_cast<int>(running));
    // Links into a corpus (or a name given twice) make fewer files than names: say so.
    const std::string repeats = settings.repeatsSkipped == 0
                                    ? std::string()
                                    : "; " + std::to_string(settings.repeatsSkipped) + " more " +
                                          (settings.repeatsSkipped == 1 ? "name" : "names") +
                                          " skipped as the same file as one taken (a link, or named again)";
    say(text + repeats);
    if (evaluated > 0) {
        say("chord symbol recall over " + std::to_string(evaluated) +
            " files (time-weighted): " + recallText(overall));
        say("chord levels over " + std::to_string(evaluated) + " files: " + recallLevelsText(overall));
    }
    if (keysScored > 0) {
        std::snprintf(text, sizeof text, "key score over %zu files (mir_eval's weighted score, mean): %.2f",
                      keysScored, keySum / static_cast<double>(keysScored));
        say(text);
    }
    std::fflush(stdout);
    if (interrupted.load()) {
        say("interrupted: the recordings not started were left out");
        // 130 is the shell convention for a program ended by SIGINT (128 + 2). It is returned for
        // SIGTERM as well, and goes before the 1 of a failed recording.
        return 130;
    }
    return failed == 0 ? 0 : 1;
}

} // namespace tonalyx
