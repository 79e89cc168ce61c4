// tonalyx-cli: the detection engine without a window. The command line is the option
// vector and the long options (help, version, devices, the .lab, JSON, CSV and key reports,
// references and --eval, batches: cli/batch.h);
// the exit status is 0 on success, else non-zero with the error text on stderr.
// A play run stops on SIGINT or SIGTERM after the sound already queued has played,
// and Enter on the terminal pauses and resumes it (unless keys are chord marks, -c).
// A live run (--live) listens to an input device until SIGINT or SIGTERM, its outputs
// written block by block as the results come.
#include <fftw3.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/input_devices.h"
#include "audio/wave_device.h"
#include "audio/wave_out.h"
#include "cli/batch.h"
#include "cli/long_options.h"
#include "cli/output_conflicts.h"
#include "cli/report_file.h"
#include "cli/score_merge.h"
#include "engine/session_state.h"
#include "platform/settings_parameter_store.h"
#include "platform/terminal_keys.h"
#include "run/analysis_run.h"
#include "run/annotation_path.h"
#include "run/key_labels.h"
#include "run/recall_sink.h"
#include "run/recording_input.h"
#include "run/recording_key_sink.h"
#include "run/reference_file.h"
#include "run/run_options.h"
#include "run/run_outputs.h"

using namespace tonalyx;

namespace {

// The running run's controls, for the signal handler.
std::atomic<RunControl*> activeControl{nullptr};

// The pointer is null before the run's control is published and after it is withdrawn at the end
// of main; a signal that arrives then does nothing.
extern "C" void requestStop(int) {
    if (RunControl* control = activeControl.load()) {
        control->requestStop();
    }
}

// The flags stay zero, so the handler remains installed after the first signal and later ones ask
// for the same stop again. Without SA_RESTART, a blocking call that is broken into may return
// EINTR.
void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = &requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Enter toggles the pause of a play run while it lasts.
void watchPauseKey(RunControl& control, const std::atomic<bool>& finished, bool live) {
    // Runs on a thread of its own, which main starts only when standard input is a terminal. It
    // ends by polling the finished flag, so main may wait up to about 50 ms for it after the run.
    TerminalKeys keys;
    while (!finished.load()) {
        char key = 0;
        // Reads until no key is left, so keys other than Enter are used up here and have no
        // effect.
        while (keys.readKey(key)) {
            if (key == '\n' || key == '\r') {
                control.togglePause();
                // Asked after the toggle, so the message names the state just entered.
                std::fputs(control.isPaused()
                               ? "tonalyx-cli: paused (Enter resumes)\n"
                               : (live ? "tonalyx-cli: listening\n" : "tonalyx-cli: playing\n"),
                           stderr);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Goes to standard error with status 3 when there is nothing to run, and to standard output,
// followed by longUsage, when --help asks for it.
const char usage[] = "usage: tonalyx-cli -x FILE [FOLDER] [-o TRACE | -n] [-s] [-rb|-rd|-rf [NAME]|-rr]\n"
                     "       tonalyx-cli -p FILE [FOLDER] [-n] [-c] [-dN] [-fN]\n"
                     "       tonalyx-cli -e ID FILE [FOLDER] [-v SCORES]\n"
                     "       tonalyx-cli --live [-dN] [FOLDER] [-o TRACE | -n] [-rb|-rd|-rf [NAME]|-rr]\n"
                     "The options are described in the README and the user's guide.\n";

// Written by hand, apart from the tables in takeLongOptions(): an option added there has to be
// described here as well.
const char longUsage[] =
    "\n"
    "  -o -              the trace on standard output\n"
    "  --lab FILE        the detected chords as a .lab file (start end label)\n"
    "  --json FILE       one JSON record per block, with the run's provenance\n"
    "  --csv FILE        one CSV line per block, with the run's provenance\n"
    "  --key FILE        the recording's key, \"tonic<TAB>mode\" (with --improved)\n"
    "  --key-lab FILE    the keys as a .lab file (start end key, with --improved)\n"
    "  --beats FILE      the recording's beats, \"seconds<TAB>beat-in-bar\"\n"
    "  --beat-sync       the --lab and --json chords one per beat\n"
    "                    (FILE \"-\" is standard output, for one output at most)\n"
    "  --reference FILE  the .cho or .lab reference of a scored run (-s, -e);\n"
    "                    without it NAME.cho, else NAME.lab beside the recording\n"
    "  --strict          a .lab label outside the chord types fails the run\n"
    "  --eval REF.lab    chord symbol recall at every mir_eval level beside the score\n"
    "  --eval-key REF.key  the recording's key scored against REF.key (mir_eval's\n"
    "                    weighted score; with --improved); a batch: the folder of\n"
    "                    NAME.key files\n"
    "  --scores-format plain|csv-header   the scoring file's form\n"
    "  --list-devices    the sound output devices, with the numbers -dN takes,\n"
    "                    then the input devices, with the numbers --live -dN takes\n"
    "  --live            analyse a sound input device (-dN, default 0) instead of\n"
    "                    a file, until Ctrl-C\n"
    "  --improved        the improved detection mode (as detector_ImprovedMode 1)\n"
    "  --speed PERCENT   play at 50..150 % of the song's speed, its pitch kept (-p)\n"
    "  --pitch SEMITONES play the sound -12..12 semitones higher (-p); the trace\n"
    "                    and the reports keep the song's own chords and times\n"
    "  --version         the program's version and the FFTW version\n"
    "  --help, -h, -?    this text\n"
    "Batches: -x or -e ID with several files, folders or .m3u playlists:\n"
    "  --recursive       folders with their subfolders\n"
    "  --output-dir DIR  one output per recording in DIR (--outputs lab,json,csv,trace,\n"
    "                    beats; key,keylab with --improved)\n"
    "  --jobs N          recordings analysed at a time (default: all cores)\n"
    "  --shard K/N       the K-th of N parts of the list\n"
    "  --work-folder DIR the working folder of every run\n"
    "  --eval FOLDER     FOLDER/NAME.lab for each recording, else NAME.lab beside it\n"
    "  --merge SCORES... the score files of shards as one, on standard output\n"
    "Other formats than 16/24-bit PCM WAV are converted with ffmpeg first.\n";

// Adds a line break only where the text has none at its end. Some texts bring their own, such as
// the one for an unrecognized option, and would otherwise be followed by an empty line.
void printLine(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stderr);
}

// The lists go to standard output and the problems to standard error, so the lists can be piped.
// The numbers are positions in each list, counted from 0. Having no device is not a failure: the
// status depends only on the lists being written.
int listDevices() {
    std::vector<WaveOutCaps> devices;
    listOutputDevices(devices);
    for (size_t i = 0; i < devices.size(); ++i)
        std::printf("%zu: %s\n", i, devices[i].name.c_str());
    if (devices.empty()) {
        const std::string problem = waveOutStartupProblem();
        printLine("tonalyx-cli: no sound output device" + (problem.empty() ? std::string() : ": " + problem));
    }
    std::vector<InputDeviceCaps> inputs;
    listInputDevices(inputs);
    std::printf("\nInput devices (--live -dN):\n");
    for (size_t i = 0; i < inputs.size(); ++i)
        std::printf("%zu: %s\n", i, inputs[i].name.c_str());
    if (inputs.empty()) {
        const std::string problem = captureStartupProblem();
        printLine("tonalyx-cli: no sound input device" + (problem.empty() ? std::string() : ": " + problem));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The refusal of an output that would land on the recording, on a reference of the run or
// on another output; "" when every output may be written.
std::string outputRefusal(const LongOptions& longOptions, const RunOptions& options,
                          const std::string& input) {
    // The recording and the references are registered before the outputs, because each output is
    // checked as it is added.
    OutputConflicts conflicts;
    if (!input.empty())
        conflicts.addInput(input);
    if (!longOptions.evalFile.empty())
        conflicts.addReference(longOptions.evalFile, "--eval");
    if (!longOptions.evalKeyFile.empty())
        conflicts.addReference(longOptions.evalKeyFile, "--eval-key");
    // A scored run without --reference is scored against the file beside the recording, so that
    // file has to be protected from the outputs too.
    if (options.scoreRun && !longOptions.referenceFile.empty())
        conflicts.addReference(longOptions.referenceFile, "--reference");
    else if (options.scoreRun && !input.empty())
        conflicts.addReference(referenceBeside(input), "beside the recording");
    std::vector<std::pair<std::string, std::string>> written;
    if (!options.noTrace && !options.outputFile.empty())
        written.emplace_back(options.outputFile, "-o");
    // No option names this file: its path is derived from the recording's.
    if (options.recordChords && !input.empty())
        written.emplace_back(annotationPathFor(input).string(), "-c");
    // The first pair spells out its type so that the others can be plain braces. Unused reports
    // and those on standard output are left out, as they write no file.
    for (const auto& [path, option] : {std::pair<std::string, std::string>{longOptions.labFile, "--lab"},
                                       {longOptions.jsonFile, "--json"},
                                       {longOptions.csvFile, "--csv"},
                                       {longOptions.keyFile, "--key"},
                                       {longOptions.keyLabFile, "--key-lab"},
                                       {longOptions.beatsFile, "--beats"}})
        if (!path.empty() && path != "-")
            written.emplace_back(path, option);
    // The outputs all go to the same OutputConflicts, so a path given for two of them is caught at
    // the second. The first refusal is the one reported.
    for (const auto& [path, option] : written) {
        if (std::string refusal = conflicts.addOutput(path, option); !refusal.empty())
            return refusal;
    }
    return "";
}

// Beats are tracked on the whole recording after the run: a live run has none to track. ""
// when the beat options fit the run.
std::string beatRefusal(const LongOptions& longOptions, bool live) {
    if (live && !longOptions.beatsFile.empty())
        return "--beats tracks the beats of a recording file: a live run (--live) has no whole recording";
    if (live && longOptions.beatSync)
        return "--beat-sync cuts a recording's chords at its beats: a live run (--live) has no whole "
               "recording";
    // Beat-wise segments appear only in these two reports, so without either of them the option
    // would change nothing.
    if (longOptions.beatSync && longOptions.labFile.empty() && longOptions.jsonFile.empty())
        return "--beat-sync makes the --lab and --json reports one chord per beat: give --lab or --json too";
    return "";
}

} // namespace

// Settles the command line first and touches output files only once it is accepted. Status 3 is a
// refused command line and 1 a failure while preparing, running or reporting; parseRunOptions(),
// mergeScoreFiles() and runBatch() supply their own status.
int main(int argc, char** argv) {
    // Without any argument there is nothing to analyse: say how to call the program.
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 3;
    }
    const LongOptions longOptions = takeLongOptions(std::vector<std::string>(argv + 1, argv + argc));
    // Help and version go before the error check. "--help --bogus" therefore prints the help and
    // succeeds, while "--bogus --help" ends in the error, as takeLongOptions() stops before it
    // reaches the help.
    if (longOptions.help) {
        std::fputs(usage, stdout);
        std::fputs(longUsage, stdout);
        // Flushing here makes a failed write, such as on a full disk, show in the exit status.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (longOptions.version) {
        std::printf("tonalyx-cli %s\n%s\n", TONALYX_VERSION, fftw_version);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (longOptions.listDevices)
        return listDevices();
    if (!longOptions.errorText.empty()) {
        printLine(longOptions.errorText);
        return 3;
    }
    // Decided before isBatch() is asked, because the positional arguments are score files here and
    // must not be taken for recordings.
    if (longOptions.merge)
        return mergeScoreFiles(longOptions);
    if (longOptions.optionVector.empty() && !longOptions.live) {
        std::fputs(usage, stderr);
        return 3;
    }
    // A live run's positional argument is its folder, never a batch input.
    if (!longOptions.live && isBatch(longOptions)) {
        // These two only receive values nobody uses. The call is made with playRun false, so that
        // --speed or --pitch with a batch is refused with its reason instead of being ignored.
        int32_t speed = 100;
        int32_t pitch = 0;
        std::string refusal;
        if (!readStretch(longOptions, false, speed, pitch, refusal)) {
            printLine(refusal);
            return 3;
        }
        return runBatch(longOptions);
    }
    std::vector<std::string> optionVector = longOptions.optionVector;
    // A recording in another format is analysed in a converted copy.
    RecordingInput recording;
    // Keeps the name the user gave. After a conversion the run reads the copy, while messages,
    // conflict checks and provenance go on using this name.
    std::string source;
    if (const std::vector<size_t> positions = positionalIndices(optionVector);
        !longOptions.live && !positions.empty()) {
        source = optionVector[positions[0]];
        std::string reason;
        if (!recording.prepare(source, reason)) {
            printLine(reason);
            return 1;
        }
        if (recording.converted()) {
            printLine("tonalyx-cli: " + source + " is " + recording.note());
            // Replaced in place, so that parseRunOptions() sees the copy where the recording stood
            // and every other element stays where it was.
            optionVector[positions[0]] = recording.wavePath();
        }
    }
    // What the long options set in the run's options, then what the option vector sets (--live is its -l).
    auto options = std::make_unique<RunOptions>();
    options->liveInput = longOptions.live;
    options->improvedMode = longOptions.improved;
    int32_t result = parseRunOptions(optionVector, *options);
    if (result != 0) {
        printLine(options->errorText);
        return result;
    }
    // Checked only after parseRunOptions(), when the run's mode is settled. The first of the three
    // that was given is the one named.
    for (const auto& [path, option] : {std::pair<std::string, std::string>{longOptions.keyFile, "--key"},
                                       {longOptions.keyLabFile, "--key-lab"},
                                       {longOptions.evalKeyFile, "--eval-key"}}) {
        if (!path.empty() && !options->improvedMode) {
            printLine(keyModeRefusal(option));
            return 3;
        }
    }
    if (const std::string refusal = beatRefusal(longOptions, options->liveInput); !refusal.empty()) {
        printLine(refusal);
        return 3;
    }
    // Only a play run qualifies, which is one that neither scans nor listens. The accepted values
    // go straight into the run's options.
    if (std::string refusal; !readStretch(longOptions, !options->scanOnly && !options->liveInput,
                                          options->speedPercent, options->pitchSemitones, refusal)) {
        printLine(refusal);
        return 3;
    }
    if (!longOptions.referenceFile.empty() && !options->scoreRun) {
        printLine("--reference names the chords a scored run (-s or -e) is scored against");
        return 3;
    }
    // setvbuf has to come before anything is written to the stream; up to here this path has
    // written only to standard error.
    if (options->liveInput) {
        // Every line goes out as it is written: the results are watched as they come.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    // "-o -" is the trace on standard output, where it goes without -o.
    if (options->outputFile == "-")
        options->outputFile.clear();

    // Standard output takes one output at most.
    std::vector<std::string> onStandardOutput;
    // An empty outputFile covers both cases by now, no -o at all and the "-o -" cleared just
    // above, so this test has to stay behind that step.
    if (!options->noTrace && options->outputFile.empty())
        onStandardOutput.emplace_back("the trace");
    if (longOptions.labFile == "-")
        onStandardOutput.emplace_back("--lab -");
    if (longOptions.jsonFile == "-")
        onStandardOutput.emplace_back("--json -");
    if (longOptions.csvFile == "-")
        onStandardOutput.emplace_back("--csv -");
    if (longOptions.keyFile == "-")
        onStandardOutput.emplace_back("--key -");
    if (longOptions.keyLabFile == "-")
        onStandardOutput.emplace_back("--key-lab -");
    if (longOptions.beatsFile == "-")
        onStandardOutput.emplace_back("--beats -");
    if (onStandardOutput.size() > 1) {
        std::string text = "only one output can go to standard output, not ";
        // Joins the names as a sentence: three of them read "the trace, --lab - and --json -".
        for (size_t i = 0; i < onStandardOutput.size(); ++i)
            text += (i == 0 ? "" : (i + 1 == onStandardOutput.size() ? " and " : ", ")) + onStandardOutput[i];
        // The trace goes to standard output unless told otherwise, so the user may not have asked
        // for it; the hint says how to move it away.
        if (onStandardOutput.front() == "the trace")
            text += " (give -n or -o FILE for the trace)";
        printLine(text);
        return 3;
    }
    // Asked before a report is opened, so that a refused output leaves the files as they were. For
    // a converted recording the original name is passed, as that is the file to protect and the
    // one its annotation and reference lie beside.
    if (const std::string refusal =
            outputRefusal(longOptions, *options, recording.converted() ? source : options->waveFile);
        !refusal.empty()) {
        printLine(refusal);
        return 3;
    }
    // A live run's reports are watched as they grow; every other report replaces its file
    // only once it is whole.
    ReportFile labFile;
    ReportFile jsonFile;
    ReportFile csvFile;
    ReportFile keyFile;
    ReportFile keyLabFile;
    ReportFile beatsFile;
    std::string openError;
    // Binds the choice between the two ways of opening to the kind of run, so that all six reports
    // are treated alike. The reason for a failure lands in openError.
    const auto openReport = [&](ReportFile& file, const std::string& path, const char* option) {
        return options->liveInput ? file.open(path, option, openError)
                                  : file.openReplacing(path, option, openError);
    };
    // The chain stops at the first report that cannot be opened, so openError holds the reason for
    // that one.
    if (!openReport(labFile, longOptions.labFile, "--lab") ||
        !openReport(jsonFile, longOptions.jsonFile, "--json") ||
        !openReport(csvFile, longOptions.csvFile, "--csv") ||
        !openReport(keyFile, longOptions.keyFile, "--key") ||
        !openReport(keyLabFile, longOptions.keyLabFile, "--key-lab") ||
        !openReport(beatsFile, longOptions.beatsFile, "--beats")) {
        printLine(openError);
        return 1;
    }
    // As with standard output, line buffering has to be set before the first write. Reports that
    // were not asked for have no stream and are passed over.
    if (options->liveInput) {
        for (ReportFile* file : {&labFile, &jsonFile, &csvFile, &keyFile, &keyLabFile, &beatsFile})
            if (file->stream() != nullptr)
                std::setvbuf(file->stream(), nullptr, _IOLBF, 0);
    }

    // The key annotation is read before the run: a run is not spent on a reference that
    // cannot be read.
    MusicalKey keyReference;
    // Without --eval-key the reference keeps its initial value, which is never looked at: the
    // score at the end is printed under the same condition.
    if (!longOptions.evalKeyFile.empty()) {
        try {
            keyReference = readKeyFile(longOptions.evalKeyFile);
        } catch (const std::exception& e) {
            printLine(std::string("unable to read the --eval-key reference: ") + e.what());
            return 1;
        }
    }

    // What one run leaves for the next lives here; this program makes one run.
    SettingsParameterStore store;
    // The session holds a plain pointer to the store. The store is declared first and therefore
    // destroyed last, after the session and the run that use it.
    SessionState session;
    session.store = &store;
    auto run = std::make_unique<AnalysisRun>(*options, session);
    ReportProvenance provenance;
    provenance.programVersion = TONALYX_VERSION;
    provenance.inputFile =
        options->liveInput ? "live input device " + std::to_string(options->deviceIndex) : options->waveFile;
    // Reports name the recording the user gave, not the converted copy the run reads.
    if (recording.converted()) {
        provenance.inputFile = source;
        run->setSourceFile(source);
    }
    // The closing function keeps a reference to the ReportFile, so the six files have to outlive
    // the outputs. They do, being declared earlier in the same scope.
    const auto target = [](ReportFile& file) {
        return ReportTarget{file.stream(), file.path(), [&file] { return file.close(); }};
    };
    // The reports are matched to their fields by position. Two of the same type swapped here would
    // still compile and would write each report into the other's file.
    RunOutputs outputs(*run, options->waveFile,
                       {target(labFile), target(jsonFile), target(csvFile), longOptions.evalFile,
                        target(keyFile), target(keyLabFile), target(beatsFile), longOptions.beatSync},
                       provenance);
    run->setReference(longOptions.referenceFile, longOptions.strict);
    // Declared after the run it is added to, so leaving main would destroy it before the run; the
    // reset of the run near the end turns that order round.
    RecordingKeySink recordingKey;
    if (!longOptions.evalKeyFile.empty())
        run->addSink(recordingKey);
    // Published before the handlers are installed; the other way round, a signal in between would
    // find no control and be lost.
    activeControl.store(&run->control());
    // A scan does not look at stop requests; Ctrl-C keeps ending it at once.
    if (!options->scanOnly)
        installStopHandlers();
    std::atomic<bool> finished{false};
    std::thread pauseWatcher;
    // Without a terminal, standard input may be a pipe or a file whose content is not meant as key
    // presses. With -c the keys mark chords, and a scan has nothing to pause.
    if (!options->scanOnly && !options->recordChords && isatty(STDIN_FILENO)) {
        // std::thread copies its arguments, so std::ref and std::cref are needed to reach the
        // run's own control and the flag. Both outlive the thread, which is joined below.
        pauseWatcher =
            std::thread(watchPauseKey, std::ref(run->control()), std::cref(finished), options->liveInput);
    }
    run->runAndCapture();
    // Set before the join, as the watcher ends only when it sees the flag. The join is needed
    // because destroying a thread that is still joinable ends the program.
    finished.store(true);
    if (pauseWatcher.joinable())
        pauseWatcher.join();
    // An error from here on is kept in reportError, apart from the run's own errorText. Either one
    // stops the scoring below, discards the reports and makes the exit status 1.
    std::string reportError = outputs.finish();
    // The recall of the detected chords, beside the run's own score.
    if (outputs.evaluates() && options->errorText.empty() && reportError.empty()) {
        try {
            std::vector<std::string> warnings;
            const ChordRecall figures = outputs.evaluate(longOptions.strict, warnings);
            for (const std::string& warning : warnings)
                printLine("Warning: " + warning);
            const std::string name = recording.converted() ? source : options->waveFile;
            printLine("\tchord symbol recall for [" + name + "]: " + recallText(figures));
            printLine("\tchord levels for [" + name + "]: " + recallLevelsText(figures));
        } catch (const std::exception& e) {
            // A failed evaluation counts like a failed report: the key score is not printed, and
            // the loop below discards the reports even though the run itself succeeded.
            reportError = e.what();
        }
    }
    // The recording's key against its annotation.
    if (!longOptions.evalKeyFile.empty() && options->errorText.empty() && reportError.empty())
        printLine("\tkey score for [" + (recording.converted() ? source : options->waveFile) +
                  "]: " + keyScoreText(keyReference, recordingKey.key()));
    // The condition is read anew for each file, since commit() is given reportError: once an error
    // stands there, the files still to come are discarded, while those committed before stay.
    for (ReportFile* file : {&labFile, &jsonFile, &csvFile, &keyFile, &keyLabFile, &beatsFile}) {
        if (!options->errorText.empty() || !reportError.empty())
            file->discard();
        else
            file->commit(reportError);
    }
    std::fflush(stdout);
    // Withdrawn before the run is destroyed, because the handlers stay installed and a late signal
    // would otherwise reach a control that no longer exists.
    activeControl.store(nullptr);
    // Destroyed here by hand while the outputs and the key sink still exist; at the end of the
    // scope they would go first, being declared later.
    run.reset();

    const std::string& text = options->errorText;
    if (text.empty() && reportError.empty())
        return 0;
    // When both texts are set, the run's own error is printed, as it came first and may have
    // caused the other.
    printLine(text.empty() ? reportError : text);
    return 1;
}
