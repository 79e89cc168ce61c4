// The fixed tables of media files and conversion codes, and the check of a chosen file.
#include "run/media_conversion.h"

#include "audio/wave_file.h"
#include "platform/path_parts.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace tonalyx {

namespace {

// WAVE_FORMAT_EXTENSIBLE: the sample type is in the sub-format GUID of the extra bytes.
constexpr uint16_t waveFormatExtensible = 0xFFFE;

// The table is built on the first call and shared afterwards. Codes 2 and 6 give the same text, so
// a text does not lead back to a single code.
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

} // namespace

// Entries are lower case with their dot, because checkMediaFile lowers a file's extension and then
// looks for an exact match; an entry with a capital would never be found.
const std::vector<MediaExtension>& mediaExtensions() {
    static const std::vector<MediaExtension> table = {
        {".wav", true, false},   {".mp3", false, false}, {".m4a", false, false},  {".wma", false, false},
        {".flac", false, false}, {".ogg", false, false}, {".oga", false, false},  {".opus", false, false},
        {".aac", false, false},  {".aif", false, false}, {".aiff", false, false}, {".wv", false, false},
        {".ape", false, false},  {".mka", false, false}, {".wmv", false, true},   {".mp4", false, true},
        {".mkv", false, true},   {".mov", false, true},  {".avi", false, true},   {".webm", false, true},
    };
    return table;
}

// Two passes over the table put the audio patterns before the video ones wherever an entry stands.
// Every pattern ends in a semicolon and every field in a bar, the last ones too, and
// mediaFileFilterForQt relies on these closing marks.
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
    // A field is collected when its closing bar is found, so text after the last bar would be
    // lost. With the present table this gives four fields: two descriptions, each followed by its
    // patterns.
    for (size_t bar = filter.find('|'); bar != std::string::npos; bar = filter.find('|', start)) {
        fields.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::string result;
    // The bound i + 1 leaves out a description that has no pattern field after it.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        std::string patterns;
        size_t from = 0;
        const std::string& list = fields[i + 1];
        // The semicolons become single spaces between patterns: "*.wav;*.mp3;" turns into "*.wav
        // *.mp3", with none at the end.
        for (size_t semi = list.find(';'); semi != std::string::npos; semi = list.find(';', from)) {
            if (!patterns.empty()) {
                patterns += ' ';
            }
            patterns += list.substr(from, semi - from);
            from = semi + 1;
        }
        if (!result.empty()) {
            result += ";;";
        }
        result += fields[i] + " (" + patterns + ")";
    }
    return result;
}

std::string conversionErrorText(int32_t code) {
    const auto& table = messageTable();
    const auto found = table.find(code);
    // A code outside the table reads like code 1; find is used because the table is const and must
    // not grow by a lookup.
    return found == table.end() ? std::string("Unknown error") : found->second;
}

// problem is written only when the result is unreadable; on the other results the caller's string
// keeps what it held.
WaveContent waveContentOf(const std::string& path, std::string* problem) {
    WaveReadState state;
    WaveFormatRecord record;
    const bool opened = openWaveFile(path, state, record) == 0;
    // A missing data chunk does not decide the result yet: the sample type is looked at first, so
    // a float WAV without one still goes to the converter.
    const bool readable = opened && findDataChunk(state) == 0;
    const char* reason = state.problem;
    closeWaveFile(state);
    if (!opened) {
        // The first four bytes tell a WAV file (whole or cut short) from anything else.
        char head[12] = {};
        std::ifstream file(path, std::ios::binary);
        file.read(head, sizeof head);
        const auto got = static_cast<size_t>(file.gcount());
        const auto startsAs = [&](const char* form) {
            // Only the bytes that were read are compared, so a file cut after "RI" still counts as
            // RIFF. With no bytes every form matches, hence the separate test of got below.
            return std::memcmp(head, form, std::min<size_t>(got, 4)) == 0;
        };
        const bool riffLike = startsAs("RIFF") || startsAs("RF64") || startsAs("BW64") || startsAs("RIFX");
        // An AVI is a RIFF form of its own that the converter reads.
        const bool otherRiffForm =
            got == sizeof head && startsAs("RIFF") && std::memcmp(head + 8, "AVI ", 4) == 0;
        if (file.is_open() && got > 0 && (!riffLike || otherRiffForm))
            return WaveContent::convertible;
        if (problem != nullptr)
            *problem = reason != nullptr ? reason : std::string();
        return WaveContent::unreadable;
    }
    const WaveFormat& format = record.format;
    // The extensible form names its sample type in the first two bytes of its sub-format.
    const bool extensible = format.formatTag == waveFormatExtensible;
    // In the extra bytes, 2 bytes of valid bits and 4 of channel mask come before the GUID, so its
    // first two bytes are at 6 and 7. They are little-endian: 1, 0 is PCM, while 3, 0 is float and
    // leads to conversion.
    const bool pcm = format.formatTag == waveFormatPcm ||
                     (extensible && record.extra.size() >= 8 && record.extra[6] == 1 && record.extra[7] == 0);
    // An extensible header too short to hold its sub-format goes on: without a data chunk it is
    // unreadable, with one it ends as convertible.
    if (!pcm && !(extensible && record.extra.size() < 8))
        return WaveContent::convertible;
    if (!readable) {
        if (problem != nullptr)
            *problem = reason != nullptr ? reason : std::string();
        return WaveContent::unreadable;
    }
    // PCM of 8 or 32 bits, for instance, falls through to the converter.
    if (pcm && (format.bitsPerSample == 16 || format.bitsPerSample == 24) && format.channels > 0)
        return WaveContent::analysable;
    return WaveContent::convertible;
}

int32_t checkMediaFile(const std::string& path) {
    std::error_code error;
    // The error_code overloads report a failed lookup without throwing, so a path that cannot be
    // examined counts as missing.
    if (path.empty() || !std::filesystem::exists(path, error) || std::filesystem::is_directory(path, error)) {
        return mediaMissing;
    }
    std::string extension = splitPath(path).extension;
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    const auto& table = mediaExtensions();
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const MediaExtension& e) { return extension == e.extension; });
    if (entry == table.end()) {
        return mediaInvalidFormat;
    }
    // Other formats are judged by extension alone and not opened here.
    if (!entry->playsDirectly) {
        return mediaNeedsConversion;
    }
    WaveReadState state;
    WaveFormatRecord format;
    if (openWaveFile(path, state, format) != 0) {
        return mediaInvalidFormat;
    }
    const bool dataFound = findDataChunk(state) == 0;
    closeWaveFile(state);
    if (!dataFound) {
        return mediaInvalidFormat;
    }
    // More than two channels are refused here, not sent for conversion, whereas waveContentOf
    // takes any count above zero.
    if (format.format.channels != 1 && format.format.channels != 2) {
        return mediaInvalidFormat;
    }
    // This is narrower than waveContentOf: a 24-bit or 48000 Hz file may be analysable there and
    // still need conversion here.
    if (format.format.samplesPerSec == 44100 && format.format.bitsPerSample == 16) {
        return mediaPlayable;
    }
    return mediaNeedsConversion;
}

} // namespace tonalyx
