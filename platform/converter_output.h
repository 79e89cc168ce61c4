// What a running ffmpeg says, read as it comes and kept only as far as it is needed:
// its progress reports (standard output, "-progress pipe:1": key=value lines), the
// source's length ("Duration:" among its messages) and its last error line (standard
// error, "-loglevel level+info": lines tagged with their level). However much it
// writes, at most one line of each kind is held at a time, in buffers that are reused.
#pragma once

#include <string>
#include <string_view>

namespace tonalyx {

class ConverterOutput {
public:
    // Longer lines are cut there; the rest up to the line end is dropped.
    static constexpr std::size_t longestLine = 4096;

    void addProgress(std::string_view bytes);
    void addMessages(std::string_view bytes);
    // Takes the unterminated last lines of both channels as lines.
    void finish();

    // Seconds of the source converted so far; -1 before the first report.
    double convertedSeconds() const { return converted; }
    // The converter said it has finished.
    bool ended() const { return endReported; }
    // The source's length in seconds; 0 while unknown.
    double durationSeconds() const { return duration; }
    // The last line tagged as an error (without the tags), else the last line that is
    // not mere information; empty when there was none.
    const std::string& lastMessage() const;

private:
    // One channel's line that has not ended yet.
    struct LineBuffer {
        std::string line;
        bool cut = false;
    };
    template <typename Take> static void split(LineBuffer& buffer, std::string_view bytes, Take take);
    void takeProgressLine(std::string_view line);
    void takeMessageLine(std::string_view line);

    LineBuffer progressBuffer;
    LineBuffer messageBuffer;
    double converted = -1;
    bool endReported = false;
    double duration = 0;
    std::string lastError;
    std::string lastOther;
};

} // namespace tonalyx
