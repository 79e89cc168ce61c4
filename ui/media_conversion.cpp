// The conversion service's fixed tables, its process-wide folder and converter, the
// start-up preparation and the emptying of the temporary folder.
#include "ui/media_conversion.h"

#include "platform/temp_folder.h"
#include "run/run_options.h"
#include "ui/program_folder.h"

#include <QStandardPaths>
#include <QString>
#include <map>
#include <system_error>

namespace tonalyx {

namespace {

// Set at start-up and kept until exit.
std::filesystem::path tempFolder;
// Empty until setConverterPath or initConversion fills it. Once it holds a path, initConversion
// keeps that path and does not search again, even if no file is there.
std::filesystem::path converter;

// Built on the first call and shared afterwards. Codes 2 and 6 carry the same text, so a text
// cannot be mapped back to its code.
const std::map<int32_t, std::string>& messageTable() {
    static const std::map<int32_t, std::string> table = {
        {0, "Successful"},
        {1, "Unknown error"},
        {2, "Conversion process failed"},
        {3, "Conversion helper executable not found"},
        {4, "Source file not found"},
        {5, "Deletion of duplicate file failed"},
        {6, "Conversion process failed"},
        {7, "Error accessing temporary folder"},
        {8, "Cannot locate ffmpeg"},
        {9, "Invalid input file name"},
        {10, "Unable to start conversion process"},
        {11, "Conversion not required for this file"},
        {12, "Conversion output missing after execution"},
        {13, "Conversion process timed out"},
    };
    return table;
}

// The error_code overloads make a path that cannot be examined count as absent instead of
// throwing. Links are followed, and whether the file may be executed is not tested.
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
    // Neither place has it: the path returned names no existing file, so the check in
    // initConversion fails and sets the error code.
    return beside;
}

} // namespace

const std::vector<MediaExtension>& mediaExtensions() {
    static const std::vector<MediaExtension> table = {
        {".wav", true, false},  {".mp3", false, false}, {".m4a", false, false},
        {".wma", false, false}, {".wmv", false, true},  {".mp4", false, true},
    };
    return table;
}

// Each pattern ends with ';' and each field with '|', the last ones included; mediaFileFilterForQt
// splits on these closing marks. The table gives "Audio Files|*.wav;*.mp3;*.m4a;*.wma;|Video
// Files|*.wmv;*.mp4;|".
std::string mediaFileFilter() {
    std::string filter = "Audio Files|";
    bool anyVideo = false;
    for (const MediaExtension& entry : mediaExtensions()) {
        if (entry.video) {
            anyVideo = true;
        } else {
            filter += std::string("*") + entry.extension + ";";
        }
    }
    filter += "|";
    if (anyVideo) {
        filter += "Video Files|";
        for (const MediaExtension& entry : mediaExtensions()) {
            if (entry.video) {
                filter += std::string("*") + entry.extension + ";";
            }
        }
        filter += "|";
    }
    return filter;
}

std::string mediaFileFilterForQt() {
    // Pairs of description and "*.a;*.b;" patterns become "Description (*.a *.b)".
    const std::string filter = mediaFileFilter();
    std::vector<std::string> fields;
    size_t start = 0;
    // A field counts only when a bar closes it; text after the last bar would be dropped. The
    // present filter has four bars and so gives four fields.
    for (size_t bar = filter.find('|'); bar != std::string::npos; bar = filter.find('|', start)) {
        fields.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::string result;
    // Steps over description and pattern pairs; the bound i + 1 keeps a description without
    // patterns from reading past the end.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        std::string patterns;
        size_t from = 0;
        const std::string& list = fields[i + 1];
        // "*.wmv;*.mp4;" has its semicolons at 5 and 11, which cuts out "*.wmv" and "*.mp4" and
        // joins them as "*.wmv *.mp4".
        for (size_t semi = list.find(';'); semi != std::string::npos; semi = list.find(';', from)) {
            if (!patterns.empty()) {
                patterns += ' ';
            }
            patterns += list.substr(from, semi - from);
            from = semi + 1;
        }
        // Qt separates filters with ";;", so it goes only between entries, never before the first.
        if (!result.empty()) {
            result += ";;";
        }
        result += fields[i] + " (" + patterns + ")";
    }
    return result;
}

// A code outside the table, such as 14 or -1, reads the same as code 1.
std::string conversionErrorText(int32_t code) {
    const auto& table = messageTable();
    const auto found = table.find(code);
    return found == table.end() ? std::string("Unknown error") : found->second;
}

bool initConversion(int32_t& code) {
    code = kConversionSuccessful;
    std::string reason;
    tempFolder = preparePrivateTempFolder(reason);
    if (tempFolder.empty()) {
        code = kConversionTempFolderError;
        return false;
    }
    // Must come before the converter check: on success this call sets the code to successful and
    // would wipe out a missing-converter result.
    if (!deleteTempWaveFiles(code)) {
        return false;
    }
    if (converter.empty()) {
        converter = locateConverter();
    }
    // Also covers a path given through setConverterPath. On this failure the temporary folder
    // stays prepared and emptied.
    if (!isExistingFile(converter)) {
        code = kConversionCannotLocateConverter;
    }
    return code == kConversionSuccessful;
}

bool deleteTempWaveFiles(int32_t& code) {
    std::error_code error;
    // The link test is needed because is_directory follows links: with a link in the folder's
    // place, the WAV files of the folder it points to would be deleted.
    if (tempFolder.empty() || std::filesystem::is_symlink(tempFolder, error) ||
        !std::filesystem::is_directory(tempFolder, error)) {
        code = kConversionTempFolderError;
        return false;
    }
    std::vector<std::string> names;
    findFilesWithExtension(tempFolder, ".wav", names);
    for (const std::string& name : names) {
        std::error_code ignored; // a file that will not go is left for the next time
        const std::filesystem::path file = tempFolder / name;
        // remove would also delete an empty folder, so one whose name ends in .wav is skipped.
        if (!std::filesystem::is_directory(file, ignored)) {
            std::filesystem::remove(file, ignored);
        }
    }
    // Success means the folder could be worked on, not that each file is gone.
    code = kConversionSuccessful;
    return true;
}

std::filesystem::path converterPath() {
    return converter;
}

// Empty before initConversion has run and after a failed preparation.
std::filesystem::path conversionTempFolder() {
    return tempFolder;
}

// Stored unchecked; initConversion tests it later. An empty path makes the next initConversion
// search again.
void setConverterPath(const std::filesystem::path& path) {
    converter = path;
}

} // namespace tonalyx
