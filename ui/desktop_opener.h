// Hands a document or web address to the desktop's opener, xdg-open, and tells whether
// it took it. QDesktopServices cannot: it reports success as soon as the opener has
// started, so a desktop without a PDF viewer showed nothing at all.
#pragma once

#include <QString>
#include <QUrl>

namespace tonalyx {

class DesktopOpener {
public:
    // How long the opener may take to say yes or no (ms).
    static constexpr int defaultSettleMs = 3000;

    // program: a name looked for on PATH, or a path.
    explicit DesktopOpener(QString program = QStringLiteral("xdg-open"), int settleMs = defaultSettleMs);

    // Starts the opener without a shell (standard input from /dev/null) and waits for its
    // answer while the event loop runs. True when it ended with status 0, or still runs
    // after the settle time: without a desktop session xdg-open runs the viewer itself
    // and ends with it. False, with the reason for the user, when it was not found,
    // could not start or ended otherwise. Never ends the opener.
    bool open(const QUrl& url, QString& reason) const;

private:
    QString program;
    int settleMs;
};

} // namespace tonalyx
