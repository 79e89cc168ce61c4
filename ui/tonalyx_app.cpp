// Application start: names, icon, the optional file argument and the main dialog.
#include "ui/tonalyx_app.h"

#include "ui/icon_resources.h"
#include "ui/main_dialog.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace tonalyx {

TonalyxApp::TonalyxApp(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(QStringLiteral("Velmora"));
    setApplicationName(QStringLiteral("Tonalyx"));
    // No display name: the platform would add it to every window title.
    setDesktopFileName(QStringLiteral("tonalyx"));
    setWindowIcon(loadIcon(128));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the chords, key and notes of music while it plays."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("Audio or video file to choose at start."),
                                 QStringLiteral("[file]"));
    parser.process(*this);
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        commandLineFile = QFileInfo(files.first()).absoluteFilePath().toStdString();
    }
}

int TonalyxApp::run() {
    MainDialog dialog;
    if (!commandLineFile.empty()) {
        dialog.chooseFile(commandLineFile);
        dialog.updateControlState();
    }
    // Shown, not run modally: the detection window must stay usable beside it.
    QObject::connect(&dialog, &QDialog::finished, this, &QCoreApplication::quit);
    dialog.show();
    const int status = exec();
    // Windows closed during the last moments delete themselves now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}

} // namespace tonalyx
