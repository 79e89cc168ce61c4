// Start-up preparation of the temporary folder and the converter, the emptying of the
// folder, and the conversion of one media file by running ffmpeg as a separate
// process: argument list (no shell), no standard input, its own process group. It
// may run as long as it reports progress; one that stalls or is cancelled is ended
// with everything it started, so nothing goes on writing.
#include "ui/media_converter.h"

#include "platform/temp_folder.h"
#include "run/run_options.h"
#include "ui/converter_output.h"
#include "ui/media_conversion.h"
#include "ui/path_parts.h"
#include "ui/process_group.h"
#include "ui/program_folder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>
#include <system_error>

namespace tonalyx {

namespace {

bool isExistingFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
}

// ffmpeg beside the program first (a bundled copy), else the one on PATH.
std::filesystem::path locateConverter() {
    const std::filesystem::path beside = programFolder() / "ffmpeg";
    if (isExistingFile(beside)) {
        return beside;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!onPath.isEmpty()) {
        return std::filesystem::path(onPath.toStdString());
    }
    return beside;
}

} // namespace

bool MediaConverter::initConversion(int32_t& code) {
    code = conversionSuccessful;
    folder = preparePrivateTempFolder(folderProblem);
    if (folder.empty()) {
        code = conversionTempFolderError;
        return false;
    }
    if (!deleteTempWaveFiles(code)) {
        return false;
    }
    if (converter.empty()) {
        converter = locateConverter();
    }
    if (!isExistingFile(converter)) {
        code = conversionCannotLocateConverter;
    }
    return code == conversionSuccessful;
}

bool MediaConverter::deleteTempWaveFiles(int32_t& code) const {
    std::error_code error;
    if (folder.empty() || std::filesystem::is_symlink(folder, error) ||
        !std::filesystem::is_directory(folder, error)) {
        code = conversionTempFolderError;
        return false;
    }
    std::vector<std::string> names;
    findFilesWithExtension(folder, ".wav", names);
    for (const std::string& name : names) {
        std::error_code ignored; // a file that will not go is left for the next time
        const std::filesystem::path file = folder / name;
        if (!std::filesystem::is_directory(file, ignored)) {
            std::filesystem::remove(file, ignored);
        }
    }
    code = conversionSuccessful;
    return true;
}

std::vector<std::string> MediaConverter::converterArguments(const std::string& source,
                                                            const std::string& output) {
    // Progress reports go to standard output, the messages tagged with their level to
    // standard error: the length of the source is read from them, and the last error
    // is shown when the conversion fails. Sources with more than two channels are mixed
    // down to stereo, as the player takes one or two channels only; mono stays mono.
    return {"-hide_banner", "-nostats",
            "-loglevel",    "level+info",
            "-progress",    "pipe:1",
            "-i",           source,
            "-c:a",         "pcm_s16le",
            "-ar",          "44100",
            "-af",          "aformat=channel_layouts=mono|stereo",
            output};
}

bool MediaConverter::convertToWave(const std::string& source, std::string& outputPath, int32_t& code,
                                   const ProgressFunction& progress) {
    detail.clear();
    const std::string baseName = splitPath(source).baseName;
    std::error_code error;
    if (baseName.empty() || folder.empty() || !std::filesystem::is_directory(folder, error)) {
        detail = folder.empty() ? folderProblem : std::string();
        code = conversionTempFolderError;
        return false;
    }
    const std::filesystem::path output = folder / (baseName + ".wav");
    if (!isExistingFile(converter)) {
        detail = "ffmpeg was not found: install the ffmpeg package";
        code = conversionHelperNotFound;
        return false;
    }
    if (!isExistingFile(source)) {
        code = conversionSourceNotFound;
        return false;
    }
    const std::filesystem::file_status present = std::filesystem::symlink_status(output, error);
    if (std::filesystem::exists(present)) {
        // A folder of that name is not a file that can be deleted, even an empty one.
        if (std::filesystem::is_directory(present) || !std::filesystem::remove(output, error) || error) {
            code = conversionDeleteDuplicateFailed;
            return false;
        }
    }

    // An absolute source can never be taken for an option or a protocol name.
    const std::string absoluteSource = std::filesystem::absolute(source, error).string();
    QStringList arguments;
    for (const std::string& argument : converterArguments(absoluteSource, output.string())) {
        arguments << QString::fromStdString(argument);
    }
    QProcess process;
    process.setProgram(QString::fromStdString(converter.string()));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier(leadOwnProcessGroup);

    // Read as it comes, so that a converter that floods its channels costs no memory.
    ConverterOutput said;
    QElapsedTimer sinceProgress;
    double lastConverted = -1;
    QEventLoop loop;
    enum class Outcome { running, finished, failedToStart, stalled, cancelled } outcome = Outcome::running;
    const auto stop = [&](Outcome why) {
        if (outcome == Outcome::running) {
            outcome = why;
            loop.quit();
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        said.addProgress(process.readAllStandardOutput());
        if (said.convertedSeconds() > lastConverted || said.ended()) {
            lastConverted = said.convertedSeconds();
            sinceProgress.restart();
        }
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop,
                     [&] { said.addMessages(process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::finished, &loop, [&] { stop(Outcome::finished); });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart)
            stop(Outcome::failedToStart);
    });
    // Looks at the stall limit and lets the caller show progress or cancel. A caller that
    // runs the event loop itself must not be called again meanwhile.
    bool reporting = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (reporting)
            return;
        if (sinceProgress.elapsed() > stallLimitMs) {
            stop(Outcome::stalled);
            return;
        }
        reporting = true;
        const bool goOn = !progress || progress(said.convertedSeconds(), said.durationSeconds());
        reporting = false;
        if (!goOn)
            stop(Outcome::cancelled);
    });

    sinceProgress.start();
    process.start();
    const pid_t group = static_cast<pid_t>(process.processId());
    if (outcome == Outcome::running && process.state() == QProcess::NotRunning &&
        process.error() == QProcess::FailedToStart)
        outcome = Outcome::failedToStart;
    if (outcome == Outcome::running) {
        watch.start(100);
        loop.exec();
        watch.stop();
        // Left without a reason of its own: the application is quitting.
        if (outcome == Outcome::running)
            outcome = Outcome::cancelled;
    }
    // Whatever happened, nothing the converter started may go on.
    endProcessGroup(group);
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(5000);
    said.addProgress(process.readAllStandardOutput());
    said.addMessages(process.readAllStandardError());
    said.finish();

    switch (outcome) {
    case Outcome::failedToStart:
        detail = process.errorString().toStdString();
        code = conversionStartFailed;
        return false;
    case Outcome::stalled:
    case Outcome::cancelled:
        std::filesystem::remove(output, error); // half-written
        if (outcome == Outcome::stalled) {
            detail = "ffmpeg made no progress for " + std::to_string(stallLimitMs / 1000) + " seconds";
            code = conversionTimedOut;
        } else {
            code = conversionCancelled;
        }
        return false;
    case Outcome::finished:
    case Outcome::running:
        break;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        detail = said.lastMessage().toStdString();
        qWarning("ffmpeg failed (exit %d): %s", process.exitCode(), detail.c_str());
        std::filesystem::remove(output, error);
        code = conversionStartFailed;
        return false;
    }
    if (!isExistingFile(output)) {
        code = conversionOutputMissing;
        return false;
    }
    outputPath = output.string();
    code = conversionSuccessful;
    return true;
}

} // namespace tonalyx
