// The per-recording options of a batch, from its options read once.
#include "run/batch_run_options.h"

namespace tonalyx {

namespace {

const char probeName[] = "probe.wav";

} // namespace

int32_t BatchRunOptions::read(const std::vector<std::string>& optionVector, const RunOptions& start) {
    vector = optionVector;
    first = start;
    batch = start;
    std::vector<std::string> probe = vector;
    probe.push_back(probeName);
    const int32_t result = parseRunOptions(probe, batch);
    // The probe is the run's only positional argument: its file, with the default folder.
    probeOnly = batch.waveExpected && !batch.annotationFolderMode && !batch.liveInput &&
                batch.waveFile == probeName && batch.workFolder == defaultWorkFolder();
    return result;
}

int32_t BatchRunOptions::jobOptions(const std::string& waveFile, const std::string& workFolder,
                                    const std::string& traceFile, RunOptions& job) const {
    // A name that the option vector reads as an option (or no name) has always been taken
    // for one by the batch's runs, and refused or obeyed; it still is. So is a vector whose
    // runs are not the analysis of their recording alone.
    if (!probeOnly || waveFile.empty() || isOptionElement(waveFile) || isOptionElement(workFolder)) {
        job = first;
        return parseRunOptions(jobOptionVector(waveFile, workFolder, traceFile), job);
    }
    job = batch;
    job.waveFile = waveFile;
    if (!workFolder.empty())
        job.workFolder = workFolder;
    if (traceFile.empty())
        job.noTrace = true;
    else
        job.outputFile = traceFile;
    return 0;
}

std::vector<std::string> BatchRunOptions::jobOptionVector(const std::string& waveFile,
                                                          const std::string& workFolder,
                                                          const std::string& traceFile) const {
    std::vector<std::string> job = vector;
    job.push_back(waveFile);
    if (!workFolder.empty())
        job.push_back(workFolder);
    if (traceFile.empty()) {
        job.push_back("-n");
    } else {
        job.push_back("-o");
        job.push_back(traceFile);
    }
    return job;
}

} // namespace tonalyx
