// Play: prepares the chosen file, builds the option vector, has it parsed and opens
// the "Detected Chords" window, which owns the run from then on.
#include "ui/main_dialog.h"

#include "run/run_options.h"
#include "ui/detect_display.h"
#include "ui/prepare_wave_file.h"

namespace tonalyx {

std::vector<std::string> MainDialog::buildOptionVector(const std::string& path, const QString& toolsFolder) {
    std::vector<std::string> options = {"-p", path, "-n", toolsFolder.isEmpty() ? "-rb" : "-rd"};
    if (!toolsFolder.isEmpty()) {
        options.push_back(toolsFolder.toStdString());
    }
    return options;
}

void MainDialog::onPlay() {
    std::string path = wavPath;
    if (!prepareWaveFile(*this, path)) {
        updateControlState();
        return;
    }
    lastPlayedPath = path;
    RunOptions* parsed = nullptr;
    const int32_t result = parseRunOptions(buildOptionVector(path, toolsFolderText()), parsed);
    std::unique_ptr<RunOptions> options(parsed);
    if (result != 0) {
        showMessage(QString::fromStdString(options ? options->errorText : std::string()),
                    tr("Error Opening File"));
        updateControlState();
        return;
    }
    // The window's failure box goes through the dialog's own box function.
    detectionWindow = new DetectDisplay(std::move(options), this, {},
                                        [this](QWidget* window, const QString& text, const QString& title) {
                                            if (messageBox) {
                                                messageBox(window, text, title, QMessageBox::Critical);
                                            }
                                        });
    detectionWindow->show();
    setPlayingStatus(path);
    updateControlState();
}

void MainDialog::closeDetectionWindow() {
    if (detectionWindow) {
        detectionWindow->reject();
    }
}

} // namespace tonalyx
