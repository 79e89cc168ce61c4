// Play: prepares the chosen file, builds the option vector, has it parsed and opens
// the "Detected Chords" window, which owns the run from then on.
#include "ui/tonalyx_dlg.h"

#include "run/run_options.h"
#include "ui/prepare_wave_file.h"
#include "ui_tonalyx_dlg.h"

#if __has_include("ui/detect_display.h")
#include "ui/detect_display.h"
#define TONALYX_HAVE_DETECT_DISPLAY 1
#endif

std::vector<std::string> CTonalyxDlg::buildOptionVector(const std::string& path, const QString& toolsFolder) {
    std::vector<std::string> options = {"-p", path, "-n", toolsFolder.isEmpty() ? "-rb" : "-rd"};
    if (!toolsFolder.isEmpty()) {
        options.push_back(toolsFolder.toStdString());
    }
    return options;
}

void CTonalyxDlg::OnPlay() {
    std::string path = wavPath;
    if (!PrepareWaveFile(*this, path)) {
        UpdateControlState();
        return;
    }
    lastPlayedPath = path;
    RunOptions* parsed = nullptr;
    const int32_t result = parseRunOptions(buildOptionVector(path, toolsFolderText()), parsed);
    std::unique_ptr<RunOptions> options(parsed);
    if (result != 0) {
        showMessage(QString::fromStdString(options ? options->errorText : std::string()),
                    tr("Error Opening File"));
        UpdateControlState();
        return;
    }
#ifdef TONALYX_HAVE_DETECT_DISPLAY
    detectionWindow = new DetectDisplay(std::move(options), this);
    detectionWindow->show();
#endif
    SetPlayingStatus(path);
    UpdateControlState();
}

void CTonalyxDlg::closeDetectionWindow() {
#ifdef TONALYX_HAVE_DETECT_DISPLAY
    if (detectionWindow) {
        detectionWindow->reject();
    }
#endif
}
