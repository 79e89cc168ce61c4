// What a running ffmpeg says, read as it comes and kept only as far as it is needed:
// its progress reports (standard output, "-progress pipe:1": key=value lines), the
// source's length ("Duration:" among its messages) and its last error line (standard
// error, "-loglevel level+info": lines tagged with their level). However much it
// writes, at most one line of each channel is held at a time.
#pragma once

#include <QByteArray>
#include <QString>

namespace tonalyx {

class ConverterOutput {
public:
    // Longer lines are cut there; the rest up to the line end is dropped.
    static constexpr qsizetype longestLine = 4096;

    void addProgress(const QByteArray& bytes);
    void addMessages(const QByteArray& bytes);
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
    QString lastMessage() const;

private:
    // One channel's line that has not ended yet.
    struct LineBuffer {
        QByteArray line;
        bool cut = false;
    };
    template <typename Take> static void split(LineBuffer& buffer, const QByteArray& bytes, Take take);
    void takeProgressLine(const QByteArray& line);
    void takeMessageLine(const QByteArray& line);

    LineBuffer progressBuffer;
    LineBuffer messageBuffer;
    double converted = -1;
    bool endReported = false;
    double duration = 0;
    QString lastError;
    QString lastOther;
};

} // namespace tonalyx
