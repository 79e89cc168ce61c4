// Splitting the converter's channels into lines and reading the few that matter.
#include "platform/converter_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace tonalyx {

namespace {

// Turns two byte streams from a running converter into a converted time, an end flag, a duration
// and the message worth showing. Bytes may arrive in pieces of any size: split collects them in a
// separate buffer per stream and hands over each completed line, to takeProgressLine for key=value
// pairs or to takeMessageLine for tagged log text. Finish has to follow the last bytes so that an
// unterminated line is still read.
constexpr std::array<std::string_view, 3> errorLevels = {"panic", "fatal", "error"};
constexpr std::array<std::string_view, 6> otherLevels = {"quiet",   "warning", "info",
                                                         "verbose", "debug",   "trace"};

bool isOneOf(std::string_view word, const auto& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// "HH:MM:SS.ss" as seconds; -1 when it is not such a time ("N/A").
double clockSeconds(std::string_view text) {
    double parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        // The first two parts end at a colon, the seconds at the first character that is neither
        // digit nor point, so text after the time is ignored. "00:03:25.50, start" gives 0, 3 and
        // 25.5, which is 205.5 seconds.
        const std::size_t end = i < 2 ? text.find(':') : text.find_first_not_of("0123456789.");
        const std::string_view part = text.substr(0, end);
        if (part.empty() ||
            std::from_chars(part.data(), part.data() + part.size(), parts[i]).ec != std::errc())
            return -1;
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + (i < 2 ? 1 : 0));
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

} // namespace

// A "\r\n" pair ends two lines, the second of them empty; both line handlers ignore empty lines.
template <typename Take> void ConverterOutput::split(LineBuffer& buffer, std::string_view bytes, Take take) {
    while (!bytes.empty()) {
        // The line ends at the first '\n' or '\r', whichever comes first.
        const void* newline = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t limit =
            newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.data())
                    : bytes.size();
        const void* ret = std::memchr(bytes.data(), '\r', limit);
        const std::size_t length =
            ret ? static_cast<std::size_t>(static_cast<const char*>(ret) - bytes.data()) : limit;
        // A line beyond longestLine keeps its beginning, and the rest is dropped up to the line
        // end, so input without line ends cannot grow the buffer.
        if (!buffer.cut) {
            const std::size_t room = longestLine - buffer.line.size();
            buffer.line.append(bytes.data(), std::min(room, length));
            buffer.cut = length > room;
        }
        // No line end was found: the fragment stays in the buffer for the next call to continue.
        if (length == bytes.size())
            return;
        take(std::string_view(buffer.line));
        buffer.line.clear(); // keeps its room for the next line
        buffer.cut = false;
        bytes.remove_prefix(length + 1);
    }
}

void ConverterOutput::addProgress(std::string_view bytes) {
    split(progressBuffer, bytes, [this](std::string_view line) { takeProgressLine(line); });
}

void ConverterOutput::addMessages(std::string_view bytes) {
    split(messageBuffer, bytes, [this](std::string_view line) { takeMessageLine(line); });
}

// The added line end pushes out whatever each buffer still holds.
void ConverterOutput::finish() {
    addProgress("\n");
    addMessages("\n");
}

// An error takes precedence even when other messages came after it; the result is empty if neither
// kind was seen.
const std::string& ConverterOutput::lastMessage() const {
    return lastError.empty() ? lastOther : lastError;
}

void ConverterOutput::takeProgressLine(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return;
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (key == "out_time_us") {
        long long microseconds = 0;
        // A value that is not a number, or is negative, leaves the last good time in place.
        // 2500000 becomes 2.5 seconds.
        if (std::from_chars(value.data(), value.data() + value.size(), microseconds).ec == std::errc() &&
            microseconds >= 0)
            converted = static_cast<double>(microseconds) / 1e6;
    } else if (key == "progress" && value == "end") {
        endReported = true;
    }
}

void ConverterOutput::takeMessageLine(std::string_view line) {
    // "[mp3 @ 0x55...] [error] text": the leading context and level tags, then the text.
    line = trimmed(line);
    std::string_view level;
    // For the example above, the context tag is passed over, the second tag sets the level to
    // "error", and "text" remains. An unknown tag ends the loop and stays part of the message.
    while (!line.empty() && line.front() == '[') {
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos)
            break;
        const std::string_view tag = line.substr(1, close - 1);
        if (isOneOf(tag, errorLevels) || isOneOf(tag, otherLevels))
            level = tag;
        else if (tag.find(" @ 0x") == std::string_view::npos)
            break;
        line = trimmed(line.substr(close + 1));
    }
    if (line.empty())
        return;
    // The first positive duration is kept; later ones, such as those of further inputs, do not
    // replace it.
    if (level == "info" && duration == 0 && line.substr(0, 9) == "Duration:") {
        const double seconds = clockSeconds(trimmed(line.substr(9)));
        if (seconds > 0)
            duration = seconds;
    }
    // Lines without a level count as ordinary messages, while info and the more detailed levels
    // are not kept as messages.
    if (isOneOf(level, errorLevels))
        lastError.assign(line);
    else if (level.empty() || level == "warning")
        lastOther.assign(line);
}

} // namespace tonalyx
