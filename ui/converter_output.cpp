// Splitting the converter's channels into lines and reading the few that matter.
#include "ui/converter_output.h"

#include <QList>
#include <QRegularExpression>

namespace tonalyx {

namespace {

// Turns the converter's two byte streams into a converted time, a total duration, an end flag and
// the message worth showing. Bytes may arrive in pieces of any size: split() collects them in one
// buffer per stream and hands over each completed line. Progress lines are read as key=value
// pairs, message lines by their level tag. finish() belongs after the last bytes, or an
// unterminated last line goes unread.
const QList<QByteArray>& errorLevels() {
    static const QList<QByteArray> levels = {"panic", "fatal", "error"};
    return levels;
}

// Known so that their tags are stripped too; a tag in neither list stays part of the text unless
// it is a context tag.
const QList<QByteArray>& otherLevels() {
    static const QList<QByteArray> levels = {"quiet", "warning", "info", "verbose", "debug", "trace"};
    return levels;
}

// "HH:MM:SS.ss" as seconds; -1 when it is not such a time ("N/A").
double clockSeconds(const QString& text) {
    // Anchored at the start only, so what follows the time is ignored: "00:03:25.50, start: 0"
    // gives 3 * 60 + 25.5 = 205.5.
    static const QRegularExpression clock(QStringLiteral("^(\\d+):(\\d{2}):(\\d{2}(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = clock.match(text);
    if (!match.hasMatch())
        return -1;
    return match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 +
           match.captured(3).toDouble();
}

} // namespace

template <typename Take> void ConverterOutput::split(LineBuffer& buffer, const QByteArray& bytes, Take take) {
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        if (!buffer.cut) {
            // Caps what an endless line can store: the part beyond longestLine is dropped, and cut
            // stays set until the line ends.
            const qsizetype room = longestLine - buffer.line.size();
            const qsizetype length = end - start;
            buffer.line.append(bytes.constData() + start, std::min(room, length));
            buffer.cut = length > room;
        }
        // No line end yet, so the buffer keeps the partial line for the next call.
        if (end == bytes.size())
            return;
        // "\r\n" yields an extra empty line here, which both line readers ignore.
        take(buffer.line);
        buffer.line.clear();
        buffer.cut = false;
        start = end + 1;
    }
}

void ConverterOutput::addProgress(const QByteArray& bytes) {
    split(progressBuffer, bytes, [this](const QByteArray& line) { takeProgressLine(line); });
}

void ConverterOutput::addMessages(const QByteArray& bytes) {
    split(messageBuffer, bytes, [this](const QByteArray& line) { takeMessageLine(line); });
}

// The added line end completes a pending line; with nothing pending it gives an empty line, which
// changes nothing.
void ConverterOutput::finish() {
    addProgress(QByteArrayLiteral("\n"));
    addMessages(QByteArrayLiteral("\n"));
}

QString ConverterOutput::lastMessage() const {
    return lastError.isEmpty() ? lastOther : lastError;
}

void ConverterOutput::takeProgressLine(const QByteArray& line) {
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0)
        return;
    const QByteArray key = line.left(equals).trimmed();
    const QByteArray value = line.mid(equals + 1).trimmed();
    if (key == "out_time_us") {
        bool ok = false;
        const qlonglong microseconds = value.toLongLong(&ok);
        // A value that is no number or is negative keeps the previous time; 2500000 gives 2.5
        // seconds.
        if (ok && microseconds >= 0)
            converted = static_cast<double>(microseconds) / 1e6;
    } else if (key == "progress" && value == "end") {
        endReported = true;
    }
}

void ConverterOutput::takeMessageLine(const QByteArray& raw) {
    // "[mp3 @ 0x55...] [error] text": the leading context and level tags, then the text.
    QByteArray line = raw.trimmed();
    QByteArray level;
    while (line.startsWith('[')) {
        const qsizetype close = line.indexOf(']');
        if (close < 0)
            break;
        const QByteArray tag = line.mid(1, close - 1);
        // With several level tags the last one counts.
        if (errorLevels().contains(tag) || otherLevels().contains(tag))
            level = tag;
        else if (!tag.contains(" @ 0x"))
            break;
        line = line.mid(close + 1).trimmed();
    }
    if (line.isEmpty())
        return;
    const QString text = QString::fromUtf8(line);
    // Only the first positive duration is kept, so later inputs or outputs cannot replace it.
    if (level == "info" && duration == 0 && text.startsWith(QStringLiteral("Duration:"))) {
        const double seconds = clockSeconds(text.mid(9).trimmed());
        if (seconds > 0)
            duration = seconds;
    }
    // Info and more detailed levels never become the message; untagged lines and warnings serve
    // when no error came.
    if (errorLevels().contains(level))
        lastError = text;
    else if (level.isEmpty() || level == "warning")
        lastOther = text;
}

} // namespace tonalyx
