// A scan of one wave file through the run, its .lab text and its results.
#include "python/recording_analysis.h"

#include <cstdio>
#include <memory>

#include "core/errors.h"
#include "engine/session_state.h"
#include "python/parameter_request.h"
#include "python/work_folder.h"
#include "run/analysis_run.h"
#include "run/lab_writer.h"
#include "run/recording_beats.h"
#include "run/recording_input.h"
#include "run/run_options.h"

namespace tonalyx {

namespace {

// The search goes on after the inserted text, so a replacement that contains the searched text
// cannot loop for ever. An empty search text would match at every position, hence the early
// return.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty())
        return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The .lab text of the writer, kept in memory.
class MemoryText {
public:
    MemoryText() : stream(open_memstream(&buffer, &length)) {
        if (stream == nullptr)
            throw TextException("cannot keep the .lab text in memory");
    }
    // The stream is closed before the buffer is freed, because closing still writes to the buffer.
    // The memory belongs to the caller of open_memstream, so fclose does not release it.
    ~MemoryText() {
        if (stream != nullptr)
            std::fclose(stream);
        std::free(buffer);
    }
    MemoryText(const MemoryText&) = delete;
    MemoryText& operator=(const MemoryText&) = delete;
    FILE* file() { return stream; }
    // buffer and length are only up to date after a flush. The result is a copy and outlives this
    // object.
    std::string text() {
        std::fflush(stream);
        return std::string(buffer, length);
    }

private:
    // buffer and length must stay declared before stream: members are initialised in this order,
    // and open_memstream is handed the addresses of both.
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream;
};

} // namespace

// Prepares the input, builds command-line arguments, runs the analysis with two sinks and gathers
// what they hold. input and work stay alive to the end, since the wave path is a reference
// obtained from input and the parameter file lies in work's folder.
RecordingAnalysis analyseRecording(const std::string& recording, bool improved,
                                   const ParameterMap& parameters, const std::string& displayName,
                                   bool withBeats) {
    // Another format is converted first, as the command line converts it.
    RecordingInput input;
    std::string reason;
    if (!input.prepare(recording, reason)) {
        replaceAll(reason, recording, displayName);
        throw TextException(reason);
    }
    const std::string& wavePath = input.wavePath();
    WorkFolder work;
    // "/name" would read as an option letter; "/./name" is the same file, read as a path.
    const bool optionLike =
        wavePath.size() > 1 && wavePath[0] == '/' && wavePath.find('/', 1) == std::string::npos;
    // "/take.wav" becomes "/./take.wav"; "/music/take.wav" has a second slash and stays as it is.
    const std::string runPath = optionLike ? "/." + wavePath : wavePath;
    std::vector<std::string> args = {"-x", runPath};
    if (parameters.empty()) {
        args.push_back("-rb");
    } else {
        writeParameterFile(work.path(), parameters);
        args.push_back(work.path().string());
        // The folder's file first (the session has no per-user store to fall back to).
        args.push_back("-rd");
    }
    args.push_back("-n");
    RunOptions* parsed = nullptr;
    const int32_t rc = parseRunOptions(args, parsed);
    // Takes ownership at once, so the parsed options are freed on every throw below.
    std::unique_ptr<RunOptions> options(parsed);
    const std::string workFile = (work.path() / "detect.params").string();
    // Puts the caller's names in place of internal paths. runPath must go before recording:
    // "/./take.wav" contains "/take.wav", so the other order would leave a stray "/." in front of
    // the display name. The exception is returned, not thrown, and each caller throws it.
    auto failure = [&](std::string text) {
        replaceAll(text, "parameter file " + workFile, "the keyword parameters");
        replaceAll(text, runPath, displayName);
        replaceAll(text, recording, displayName);
        // The run's texts stand on lines of their own; here they are the exception's text.
        const size_t first = text.find_first_not_of(" \n");
        const size_t last = text.find_last_not_of(" \n");
        return TextException(first == std::string::npos ? text : text.substr(first, last - first + 1));
    };
    if (rc != 0 || options == nullptr)
        throw failure(options ? options->errorText : "the run's options do not read");
    options->improvedMode = improved;

    SessionState session;
    AnalysisRun run(*options, session);
    MemoryText lab;
    LabWriter labWriter(lab.file(), runPath);
    ResultCollector collector;
    run.addSink(labWriter);
    run.addSink(collector);
    // Both sinks must be added before this call to receive the results. A failed run is recognised
    // by the error text it leaves in the options.
    run.runAndCapture();
    if (!options->errorText.empty())
        throw failure(options->errorText);
    if (!labWriter.finish())
        throw TextException("the .lab text lost lines");

    RecordingAnalysis analysis;
    analysis.labText = lab.text();
    // The segments are read back from the finished text, so they carry exactly the times and
    // labels that the text shows. Empty text leaves the list empty.
    std::unique_ptr<FILE, int (*)(FILE*)> reread(
        fmemopen(analysis.labText.data(), analysis.labText.size(), "r"), &std::fclose);
    if (!analysis.labText.empty() && reread != nullptr)
        readLabStream(reread.get(), displayName + ".lab", analysis.segments);
    analysis.results = collector.takeColumns();
    analysis.provenance = collector.provenance();
    analysis.provenance.inputFile = displayName;
    analysis.conversion = input.note();
    analysis.provenance.programVersion = TONALYX_VERSION;
    analysis.sampleRate = run.shape().sampleRate();
    analysis.hop = run.shape().hop;
    analysis.blockLength = run.shape().blockLength;
    if (withBeats) {
        try {
            // Beats are read from wavePath, the prepared file, not from the path the caller gave,
            // which may be in another format. beatsTracked is set only after success.
            analysis.beats = recordingBeats(wavePath);
        } catch (const TextException& e) {
            throw failure(e.what());
        }
        analysis.beatsTracked = true;
    }
    return analysis;
}

} // namespace tonalyx
