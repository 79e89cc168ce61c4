// The main dialog: the user picks an audio file and an optional Tools Folder and
// presses Play; Play checks (and converts) the file, fills the run's options and
// opens the "Detected Chords" window, which owns the run from then on. The dialog
// also keeps the persisted settings, owns the media converter and opens About and
// the user's guide. Files dropped on it are chosen as with Open; the Open button's menu
// (and Ctrl+O) opens a file or one of the ten recent ones. With no file chosen the status
// line says how to start; once a song was scanned, "Save chords..." saves its chords
// after its window closed.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media_converter.h"
#include "ui/help_document.h"
#include "ui/song_chords_file.h"

class QMenu;
class QMimeData;
namespace Ui {
class MainDialog;
}

namespace tonalyx {

class DetectDisplay;
struct RunOptions;
struct SessionState;
struct SongScanResult;

class MainDialog : public QDialog {
    Q_OBJECT

public:
    // Shows a message box owned by the dialog. Replaceable, so that tests are not blocked.
    using MessageBoxFunction = std::function<void(QWidget* owner, const QString& text, const QString& title,
                                                  QMessageBox::Icon icon)>;
    // Asks the user for a file (filter given) or a folder; an empty text means cancelled.
    using FileChooser = std::function<QString(QWidget* owner, const QString& filter)>;
    using FolderChooser = std::function<QString(QWidget* owner)>;

    explicit MainDialog(QWidget* parent = nullptr);
    ~MainDialog() override;

    // Enabled and visible states from the dialog's state; repaints at once.
    void updateControlState();
    // With a path: "Now playing file: <base name>"; without: an empty status line.
    void setPlayingStatus(const std::optional<std::string>& path = std::nullopt);

    // The persisted settings (see DialogSettings): loaded into the controls and the
    // geometry, saved from them. False when the store cannot be read or written.
    bool loadSettings();
    bool saveSettings();

    // Takes a file the user picked (Open, or the command line): checked, then shown.
    // False, after the "Invalid File" box, when it cannot be used.
    bool chooseFile(const std::string& path);

    // Stops a run that plays, chooses the file and plays it (a file dropped on the
    // "Detected Chords" window).
    void playFile(const QString& path);
    // The first local file of dropped data; empty when there is none.
    static QString droppedFile(const QMimeData* data);
    // Recent files, newest first; choosing a file puts it first.
    const QStringList& recentFiles() const { return recent; }
    // "All supported files (...)", the audio and video filters, then "All files (*)".
    static QString openFileFilter();
    // Where the Open dialog starts: the folder of the chosen file, if it is still there.
    QString openFolder() const;

    // The Tools Folder box as Play and the settings read it: first line, at most 999 characters.
    QString toolsFolderText() const;
    // The options of Play's run of the file (improved: the check box): no trace, the
    // parameters of the Tools Folder's detect.params, then of the per-user store, or the
    // built-in ones without a folder. Equal to the parse of buildOptionVector; a path or
    // folder text that the option vector reads as an option ("-w") is still taken as one
    // (refused, or obeyed) by its parse. 0, or 3 with the parser's text in errorText.
    static int32_t playOptions(const std::string& path, const QString& toolsFolder, bool improved,
                               RunOptions& options);
    // The same for Live's run of the default input device (buildLiveOptionVector).
    static int32_t liveOptions(const QString& toolsFolder, bool improved, RunOptions& options);
    // "-p", path, "-n", then "-rd" and the folder, or "-rb" without one.
    static std::vector<std::string> buildOptionVector(const std::string& path, const QString& toolsFolder);
    // The live run's vector: "-l" (the default input device), "-n", then as above.
    static std::vector<std::string> buildLiveOptionVector(const QString& toolsFolder);

    void showMessage(const QString& text, const QString& title, QMessageBox::Icon icon = QMessageBox::NoIcon);
    void setMessageBox(MessageBoxFunction function) { messageBox = std::move(function); }
    void setFileChooser(FileChooser chooser) { fileChooser = std::move(chooser); }
    void setFolderChooser(FolderChooser chooser) { folderChooser = std::move(chooser); }
    // Where Help looks for the guide (the program's folder unless set) and what opens it.
    void setHelpFolder(const std::filesystem::path& folder) { helpFolder = folder; }
    void setUrlOpener(UrlOpener opener) { urlOpener = std::move(opener); }

    // Stops the run and closes the detection window, the way its own close does.
    void closeDetectionWindow();

    // The song scanned by the window that closed, with its title (a failed or missing
    // scan keeps the one before); "Save chords..." saves it.
    void keepSongChords(std::shared_ptr<const SongScanResult> song, const std::string& title);
    std::shared_ptr<const SongScanResult> keptSongChords() const { return keptSong; }
    // Asks where (through the save chooser) and writes the kept song's chords.
    void onSaveChords();
    // Asks where to save the chords: the path (empty: cancelled) and the file type.
    using SaveChooser =
        std::function<QString(QWidget* owner, const QString& suggested, ChordsFileType& type)>;
    void setSaveChooser(SaveChooser chooser) { saveChooser = std::move(chooser); }
    // The status line's text with no file chosen and no window open.
    static QString firstStartText();
    // The main dialog's frame and its controls' frame on the screen: what the
    // "Detected Chords" window keeps clear of.
    QRect controlsOnScreen() const;

    // The converter of the files Play cannot play as they are, prepared at start-up.
    MediaConverter& mediaConverter() { return converter; }

    // What one run leaves for the next in this desktop session (parameter values, preset
    // and automatic tuning, block length), with the per-user parameter store. Shared with
    // each run, which holds it as long as its play thread lives.
    std::shared_ptr<SessionState> sessionState() const { return runState; }

    // Read and written by the detection window.
    QIcon icon;
    DetectDisplay* detectionWindow = nullptr; // not owned; null when none is open
    bool conversionAvailable = false;
    std::string lastPlayedPath; // what the last Play ran (the converted copy where there was one)
    std::string wavPath;        // the chosen file
    int32_t detectWindowWidth = -1;
    int32_t detectWindowHeight = -1;
    int32_t detectWindowLeft = -1;
    int32_t detectWindowTop = -1;

public slots:
    void onOpen();
    void onSet();
    void onPlay();
    // Live: opens the window on the default input device; while that run lasts the
    // button reads Stop and stops it.
    void onLive();
    void onClear();
    void onHelp();
    void onInfo();
    void accept() override;
    void reject() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void closeDialog(int result);
    // What the desktop's runs share: no trace, and the parameters named above.
    static void setParameterSource(const std::string& toolsFolder, RunOptions& options);
    // Opens the "Detected Chords" window on the run of the options.
    void openDetectionWindow(std::unique_ptr<RunOptions> options);
    void rememberRecent(const std::string& path);
    void fillRecentMenu(QMenu& menu);

    std::unique_ptr<Ui::MainDialog> ui;
    QFont statusFont;
    MessageBoxFunction messageBox;
    FileChooser fileChooser;
    FolderChooser folderChooser;
    std::filesystem::path helpFolder;
    UrlOpener urlOpener;
    MediaConverter converter;
    std::shared_ptr<SessionState> runState;
    bool closing = false;
    bool listening = false; // the open window is a live run's
    QStringList recent;
    QMenu* openMenu = nullptr; // owned by the Open button's parent
    std::shared_ptr<const SongScanResult> keptSong;
    std::string keptSongTitle;
    SaveChooser saveChooser;
};

} // namespace tonalyx
