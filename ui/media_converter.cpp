// Start-up preparation of the temporary folder and the converter, the emptying of the
// folder, and the conversion of one media file by running ffmpeg as a separate
// process: argument list (no shell), no standard input, at most 20 s; a converter
// that overruns is killed so it cannot keep writing.
#include "ui/media_converter.h"

#include "platform/temp_folder.h"
#include "run/run_options.h"
#include "ui/media_conversion.h"
#include "ui/path_parts.h"
#include "ui/program_folder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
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
    std::string reason;
    folder = preparePrivateTempFolder(reason);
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
    // Only errors are printed: they go to our log when a conversion fails. Sources with
    // more than two channels are mixed down to stereo, as the player takes one or two
    // channels only; mono stays mono.
    return {"-hide_banner",
            "-loglevel",
            "error",
            "-i",
            source,
            "-c:a",
            "pcm_s16le",
            "-ar",
            "44100",
            "-af",
            "aformat=channel_layouts=mono|stereo",
            output};
}

bool MediaConverter::convertToWave(const std::string& source, std::string& outputPath, int32_t& code) const {
    const std::string baseName = splitPath(source).baseName;
    std::error_code error;
    if (baseName.empty() || folder.empty() || !std::filesystem::is_directory(folder, error)) {
        code = conversionTempFolderError;
        return false;
    }
    const std::filesystem::path output = folder / (baseName + ".wav");
    if (!isExistingFile(converter)) {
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
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(timeLimitMs)) {
        code = conversionStartFailed;
        return false;
    }
    if (!process.waitForFinished(timeLimitMs)) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
            std::filesystem::remove(output, error); // half-written
            code = conversionTimedOut;
        } else {
            code = conversionStartFailed;
        }
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray messages = process.readAll().right(2000).trimmed();
        qWarning("ffmpeg failed (exit %d): %s", process.exitCode(), messages.constData());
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
