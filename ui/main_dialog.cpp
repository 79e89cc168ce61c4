// The main dialog: start-up, control states, the status line, the settings, Open,
// Set, Clear, Play, Help, Info (About also from the dialog's context menu) and the
// close path.
#include "ui/main_dialog.h"

#include "engine/parameters.h"
#include "engine/session_state.h"
#include "platform/settings_parameter_store.h"

#include "platform/path_parts.h"
#include "platform/program_folder.h"
#include "run/media_conversion.h"
#include "run/run_options.h"
#include "run/song_scan.h"
#include "ui/about_dialog.h"
#include "ui/bold_font.h"
#include "ui/desktop_opener.h"
#include "ui/detect_display.h"
#include "ui/dialog_settings.h"
#include "ui/help_document.h"
#include "ui/icon_resources.h"
#include "ui/prepare_wave_file.h"
#include "ui_main_dialog.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

namespace tonalyx {

namespace {

void showMessageBox(QWidget* owner, const QString& text, const QString& title, QMessageBox::Icon icon) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    // Blocks the main dialog only; a running detection window keeps going.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

QString chooseFolder(QWidget* owner) {
    return QFileDialog::getExistingDirectory(owner);
}

// The session state of the desktop application, with the settings-backed parameter store
// it reaches the per-user values through.
struct DesktopSessionState : SessionState {
    // The store pointer leads into this very object. Copying is therefore ruled out: a copied
    // pointer would still lead to the settings store of the source.
    DesktopSessionState() { store = &settingsStore; }
    DesktopSessionState(const DesktopSessionState&) = delete;
    DesktopSessionState& operator=(const DesktopSessionState&) = delete;
    SettingsParameterStore settingsStore;
};

std::shared_ptr<SessionState> makeDesktopSessionState() {
    // The shared pointer is made for the derived type and keeps that type's destructor, so the
    // settings store is destroyed too when the last holder, which sees only the base, lets go.
    return std::make_shared<DesktopSessionState>();
}

} // namespace

// Message box, choosers and address opener are held as functions, and the handlers reach them only
// through these members. The order below matters: the widgets must exist before they are
// connected, and the settings must be loaded before the status line and the control states are
// worked out from them.
MainDialog::MainDialog(QWidget* parent)
    : QDialog(parent), icon(loadIcon(128)), ui(std::make_unique<Ui::MainDialog>()),
      messageBox(showMessageBox), folderChooser(chooseFolder), helpFolder(programFolder()),
      urlOpener([](const QUrl& url, QString& reason) { return DesktopOpener().open(url, reason); }),
      runState(makeDesktopSessionState()) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowIcon(icon);
    // Fixes the dialog at the size the form has just given it, so this has to follow setupUi.
    setFixedSize(size());

    ui->helpButton->setIcon(loadIcon(134));
    ui->helpButton->setIconSize(QSize(64, 64));
    ui->infoButton->setIcon(loadIcon(135));
    ui->infoButton->setIconSize(QSize(64, 64));
    ui->infoButton->setToolTip(tr("About Tonalyx (also on the dialog's right-click menu)"));
    ui->helpButton->setToolTip(tr("Open the user's guide"));
    ui->platformText->setText(QString());

    // A bold status line whose text lines are 30 pixels high, in the dialog's own face.
    statusFont = boldFontOfHeight(font(), 30);
    ui->statusText->setFont(statusFont);

    connect(ui->openButton, &QPushButton::clicked, this, &MainDialog::onOpen);
    connect(ui->setButton, &QPushButton::clicked, this, &MainDialog::onSet);
    connect(ui->playButton, &QPushButton::clicked, this, [this] {
        onPlay();
        updateControlState();
    });
    connect(ui->clearButton, &QPushButton::clicked, this, &MainDialog::onClear);
    connect(ui->liveButton, &QPushButton::clicked, this, &MainDialog::onLive);
    connect(ui->saveChordsButton, &QPushButton::clicked, this, &MainDialog::onSaveChords);
    saveChooser = askWhereToSaveChords;
    connect(ui->helpButton, &QToolButton::clicked, this, &MainDialog::onHelp);
    connect(ui->infoButton, &QToolButton::clicked, this, &MainDialog::onInfo);
    connect(ui->okButton, &QPushButton::clicked, this, &MainDialog::accept);
    connect(ui->closeButton, &QPushButton::clicked, this, &MainDialog::reject);
    connect(ui->traceCheck, &QCheckBox::clicked, this, &MainDialog::updateControlState);
    // Remembered as soon as it changes, not only when the dialog closes.
    connect(ui->improvedCheck, &QCheckBox::clicked, this, [this] { saveSettings(); });
    // textChanged also fires when the program itself sets the text. Code that fills these fields
    // therefore runs updateControlState at once and must have its own state, such as wavPath, in
    // order beforehand.
    connect(ui->wavFileEdit, &QLineEdit::textChanged, this, &MainDialog::updateControlState);
    connect(ui->toolsFolderEdit, &QLineEdit::textChanged, this, &MainDialog::updateControlState);
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &MainDialog::onHelp);

    // Open as a menu button: a file, or one of the recent ones; Ctrl+O as everywhere.
    fileChooser = [this](QWidget* owner, const QString& filter) {
        return QFileDialog::getOpenFileName(owner, QString(), openFolder(), filter);
    };
    openMenu = new QMenu(this);
    // Filled again at each opening, so that the list and the check whether each file still exists
    // are up to date.
    connect(openMenu, &QMenu::aboutToShow, this, [this] { fillRecentMenu(*openMenu); });
    ui->openButton->setMenu(openMenu);
    // The shortcut calls onOpen without going through the button, so the button's state is asked
    // here; otherwise a file could be chosen while a detection window is open.
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, [this] {
        if (ui->openButton->isEnabled())
            onOpen();
    });
    setAcceptDrops(true);
    ViewSettings view;
    if (view.load())
        recent = view.recentFiles;

    loadSettings();
    int32_t code = 0;
    // The start-up goes on whether or not conversion is available; only the answer is kept.
    conversionAvailable = converter.initConversion(code);
    // Needs the loaded settings: the hint for a first start appears only while wavPath is empty.
    setPlayingStatus();
    updateControlState();
}

MainDialog::~MainDialog() {
    // The window refers to this dialog: it must not outlive it.
    closeDetectionWindow();
}

// Derives the controls from detectionWindow, wavPath, listening and keptSong. Whoever changes one
// of these calls this afterwards, as nothing else brings the buttons up to date. It may be called
// at any time and as often as needed, since it keeps no state of its own beyond clearing listening
// when no window is open.
void MainDialog::updateControlState() {
    const bool idle = detectionWindow == nullptr;
    ui->playButton->setEnabled(idle && !wavPath.empty());
    ui->setButton->setEnabled(idle);
    ui->openButton->setEnabled(idle);
    ui->clearButton->setEnabled(idle);
    ui->traceCheck->setVisible(false);
    if (idle)
        listening = false;
    // While the program listens this button is the Stop button, so it stays enabled although a
    // window is open. During the playing of a file it is disabled like the others.
    ui->liveButton->setEnabled(idle || listening);
    ui->liveButton->setText(listening ? tr("Stop") : tr("Live"));
    ui->saveChordsButton->setVisible(keptSong != nullptr);
    ui->saveChordsButton->setEnabled(idle && keptSong != nullptr);
    // The first start's hint goes as soon as a file is chosen.
    if (!wavPath.empty() && ui->statusText->text() == firstStartText())
        ui->statusText->setText(QString());
    // Paints now instead of at the next pass of the event loop, so the new states show even if the
    // caller goes on working.
    repaint();
}

// The text also serves as a mark: updateControlState compares the status line with it to know
// whether the hint is still showing. Both uses must take it from here, or the hint would stay
// after a file is chosen.
QString MainDialog::firstStartText() {
    return tr("Drop a song here or press Open");
}

// Without a path the line is emptied or shows the hint. With one it shows the file's base name,
// shortened by a binary search over the pixel width until the whole wrapped sentence fits the box.
void MainDialog::setPlayingStatus(const std::optional<std::string>& path) {
    if (!path) {
        // With no file chosen yet, the line says how to start.
        ui->statusText->setText(wavPath.empty() && detectionWindow == nullptr ? firstStartText() : QString());
        ui->statusText->setToolTip(QString());
        return;
    }
    const QString name = QString::fromStdString(splitPath(*path).baseName);
    const QString text = tr("Now playing file: %1");
    // A name too long for the box loses its middle, so that its start and end are seen.
    const int margin = ui->statusText->margin();
    // The label keeps its margin free on all four sides, so that much is taken off before
    // measuring.
    const QRect room = ui->statusText->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics metrics(ui->statusText->font());
    // Measures the complete sentence with word wrap, not the name alone, because the words before
    // the name and the line breaks take room as well.
    const auto fits = [&](const QString& shown) {
        const QRect needed =
            metrics.boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text.arg(shown));
        return needed.width() <= room.width() && needed.height() <= room.height();
    };
    QString shown = name;
    if (!fits(shown)) {
        // The widest shortening that fits.
        int low = 0;
        // The search runs between no width at all and the full width of the name.
        int high = metrics.horizontalAdvance(name);
        // Starts from the shortest form, which remains the result if no wider candidate fits.
        shown = metrics.elidedText(name, Qt::ElideMiddle, low);
        while (low < high) {
            // Rounding up makes the loop end. With low 7 and high 8 the middle is 8, so either low
            // becomes 8 or high becomes 7; rounding down would give 7 again and, if that fits,
            // change nothing.
            const int middle = (low + high + 1) / 2;
            const QString candidate = metrics.elidedText(name, Qt::ElideMiddle, middle);
            if (fits(candidate)) {
                low = middle;
                shown = candidate;
            } else {
                high = middle - 1;
            }
        }
    }
    ui->statusText->setText(text.arg(shown));
    // The full name is offered as a tip only when the line had to shorten it.
    ui->statusText->setToolTip(shown == name ? QString() : name);
}

// With no box function set the message is dropped, so callers need not check for one.
void MainDialog::showMessage(const QString& text, const QString& title, QMessageBox::Icon boxIcon) {
    if (messageBox) {
        messageBox(this, text, title, boxIcon);
    }
}

// When nothing can be loaded, the fields and the widgets keep the values they have and the caller
// gets false.
bool MainDialog::loadSettings() {
    DialogSettings settings;
    if (!settings.load()) {
        return false;
    }
    // Three cases: no stored path leaves wavPath alone, an empty one clears it, and any other
    // replaces it. The field shows just the file name, so the full path has to be read from
    // wavPath.
    if (settings.wavPath) {
        if (!settings.wavPath->empty()) {
            wavPath = *settings.wavPath;
            ui->wavFileEdit->setText(QString::fromStdString(fileNameOf(wavPath)));
        } else {
            wavPath.clear();
        }
    }
    if (!settings.toolsFolder.isEmpty()) {
        ui->toolsFolderEdit->setText(settings.toolsFolder);
    }
    // setChecked does not send clicked, the signal that saves the settings. Otherwise the window
    // geometry, read only below, would be written back before it was loaded.
    ui->improvedCheck->setChecked(settings.improvedDetection);
    detectWindowWidth = settings.detectWindowWidth;
    detectWindowHeight = settings.detectWindowHeight;
    detectWindowLeft = settings.detectWindowLeft;
    detectWindowTop = settings.detectWindowTop;
    return true;
}

// The counterpart of loadSettings: a value added to one belongs in the other. The tools folder
// goes through toolsFolderText, so what is stored is the same cleaned text that a run gets.
bool MainDialog::saveSettings() {
    DialogSettings settings;
    settings.wavPath = wavPath;
    settings.toolsFolder = toolsFolderText();
    settings.improvedDetection = ui->improvedCheck->isChecked();
    settings.detectWindowWidth = detectWindowWidth;
    settings.detectWindowHeight = detectWindowHeight;
    settings.detectWindowLeft = detectWindowLeft;
    settings.detectWindowTop = detectWindowTop;
    return settings.save();
}

// The folder as the settings and the runs use it: the first line of the field, at most 999 UTF-16
// units long.
QString MainDialog::toolsFolderText() const {
    QString text = ui->toolsFolderEdit->text();
    const qsizetype lineEnd = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0) {
        text.truncate(lineEnd);
    }
    // Units 0 to 998 are kept. If unit 998 is the first half of a pair, its second half at 999
    // would be cut off, so the text then ends after 998 units.
    if (text.size() > 999) {
        // Never leave half of a surrogate pair behind.
        text.truncate(text.at(998).isHighSurrogate() ? 998 : 999);
    }
    return text;
}

// Takes a file that can be played as it is or after conversion; the conversion itself is left to
// the start of playing. A refused file leaves wavPath, the field and the recent list as they were.
bool MainDialog::chooseFile(const std::string& path) {
    const int32_t result = checkMediaFile(path);
    if (result != mediaPlayable && result != mediaNeedsConversion) {
        showMessage(tr("File not found or unacceptable format."), tr("Invalid File"));
        return false;
    }
    // Set before the field, whose textChanged signal makes updateControlState read wavPath.
    wavPath = path;
    ui->wavFileEdit->setText(QString::fromStdString(fileNameOf(path)));
    rememberRecent(path);
    // Play is there as soon as the file is.
    updateControlState();
    return true;
}

// The view settings are loaded first so that saving them back changes the recent list alone. The
// dialog's own list replaces the loaded one before the path is added, and the result is taken
// back. If loading failed nothing is saved, and the list lasts as long as the dialog.
void MainDialog::rememberRecent(const std::string& path) {
    ViewSettings view;
    const bool stored = view.load();
    view.recentFiles = recent;
    view.addRecentFile(QString::fromStdString(path));
    recent = view.recentFiles;
    if (stored)
        view.save();
}

// Serves the Open button's menu, which is reused and so has to be emptied first, and the submenu
// of the context menu.
void MainDialog::fillRecentMenu(QMenu& menu) {
    menu.clear();
    QAction* open = menu.addAction(tr("&Open..."), this, &MainDialog::onOpen);
    open->setShortcut(QKeySequence::Open);
    if (recent.isEmpty())
        return;
    menu.addSeparator();
    int number = 0;
    for (const QString& path : recent) {
        ++number;
        const QString name = QFileInfo(path).fileName();
        // The character after "&" is the entry's key: the third file reads "&3 song.wav" and
        // answers to 3, the tenth reads "1&0 song.wav" and answers to 0.
        QAction* action = menu.addAction(number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(name)
                                                     : QStringLiteral("1&0 %1").arg(name),
                                         this, [this, path] {
                                             // The path is captured as a copy, because choosing
                                             // the file rewrites the recent list this loop ran
                                             // over.
                                             chooseFile(path.toStdString());
                                             updateControlState();
                                         });
        action->setToolTip(path);
        action->setStatusTip(path);
        // A file that is gone stays in the list but cannot be chosen.
        action->setEnabled(QFileInfo(path).isFile());
    }
    menu.addSeparator();
    menu.addAction(tr("&Clear recent files"), this, [this] {
        // The list in memory is emptied even if the stored settings cannot be loaded and changed.
        recent.clear();
        ViewSettings view;
        if (view.load()) {
            view.recentFiles.clear();
            view.save();
        }
    });
}

// Joins three parts with ";;", which the file dialog reads as separate filters: all media
// extensions together, the single media filters, and all files.
QString MainDialog::openFileFilter() {
    QStringList patterns;
    for (const MediaExtension& entry : mediaExtensions()) {
        const QString extension = QString::fromLatin1(entry.extension);
        // Each extension goes in as it is and in capitals, since matching may depend on case.
        patterns << QLatin1Char('*') + extension << QLatin1Char('*') + extension.toUpper();
    }
    return tr("All supported files (%1)").arg(patterns.join(QLatin1Char(' '))) + QStringLiteral(";;") +
           QString::fromStdString(mediaFileFilterForQt()) + QStringLiteral(";;") + tr("All files (*)");
}

// The folder of the chosen file. It is empty when there is no file or the folder no longer exists,
// and the file dialog then picks its own starting place.
QString MainDialog::openFolder() const {
    if (wavPath.empty())
        return {};
    const QFileInfo file(QString::fromStdString(wavPath));
    return file.dir().exists() ? file.absolutePath() : QString();
}

// The first dropped address that is an existing local file; folders and web addresses are passed
// over. An empty result means that there is nothing to take.
QString MainDialog::droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            return url.toLocalFile();
    return {};
}

// An open window is closed first, as only one run is held at a time. If the file is refused,
// nothing is played and the earlier choice remains.
void MainDialog::playFile(const QString& path) {
    closeDetectionWindow();
    if (chooseFile(path.toStdString()))
        onPlay();
    updateControlState();
}

// A drag that is not accepted here brings no drop, so the pointer already shows that files are not
// taken during a run.
void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (detectionWindow == nullptr && !droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainDialog::dropEvent(QDropEvent* event) {
    // Checked again at the drop, because a detection window may have opened since the drag came
    // in.
    const QString path = droppedFile(event->mimeData());
    if (detectionWindow != nullptr || path.isEmpty())
        return;
    event->acceptProposedAction();
    // The "Invalid File" box must not block the drag source: after the drop.
    QTimer::singleShot(0, this, [this, path] {
        chooseFile(path.toStdString());
        updateControlState();
    });
}

void MainDialog::onOpen() {
    const QString chosen = fileChooser(this, openFileFilter());
    // An empty name means that the chooser was cancelled, and the earlier file stays.
    if (!chosen.isEmpty()) {
        chooseFile(chosen.toStdString());
    }
    updateControlState();
}

void MainDialog::onSet() {
    const QString folder = folderChooser(this);
    // Cancelling keeps the folder that was set; onClear is the way to empty it.
    if (!folder.isEmpty()) {
        ui->toolsFolderEdit->setText(folder);
    }
    updateControlState();
}

void MainDialog::onClear() {
    ui->toolsFolderEdit->setText(QString());
    updateControlState();
}

// The run written as command-line options. For "/m/a.wav" it gives -p /m/a.wav -n -rb without a
// tools folder, and -p /m/a.wav -n -rd /tools with the folder "/tools". The folder has to follow
// -rd directly.
std::vector<std::string> MainDialog::buildOptionVector(const std::string& path, const QString& toolsFolder) {
    std::vector<std::string> options = {"-p", path, "-n", toolsFolder.isEmpty() ? "-rb" : "-rd"};
    if (!toolsFolder.isEmpty()) {
        options.push_back(toolsFolder.toStdString());
    }
    return options;
}

// Returns 0 with the options filled, or the parser's result, with errorText for the user when that
// is not 0. The options are reset first, so nothing of an earlier use remains.
int32_t MainDialog::playOptions(const std::string& path, const QString& toolsFolder, bool improved,
                                RunOptions& options) {
    options = RunOptions();
    options.improvedMode = improved;
    const std::string folder = toolsFolder.toStdString();
    // A name the option vector reads as an option has always been taken for one, refused
    // or obeyed; the parser still says how.
    if (path.empty() || isOptionElement(path) || isOptionElement(folder))
        return parseRunOptions(buildOptionVector(path, toolsFolder), options);
    // From here the fields are set directly, and have to agree with what buildOptionVector would
    // ask the parser for.
    options.waveExpected = true;
    options.waveFile = path;
    setParameterSource(folder, options);
    return 0;
}

// As playOptions, but with no file, so only the folder can send it to the parser.
int32_t MainDialog::liveOptions(const QString& toolsFolder, bool improved, RunOptions& options) {
    options = RunOptions();
    options.improvedMode = improved;
    const std::string folder = toolsFolder.toStdString();
    if (isOptionElement(folder))
        return parseRunOptions(buildLiveOptionVector(toolsFolder), options);
    options.liveInput = true;
    setParameterSource(folder, options);
    return 0;
}

// Shared by playing and listening. No folder means the built-in parameters and the default work
// folder; a named folder selects the other source and is the work folder too. This is the same
// choice as -rb or -rd in buildOptionVector.
void MainDialog::setParameterSource(const std::string& toolsFolder, RunOptions& options) {
    options.noTrace = true;
    options.paramSource =
        static_cast<int32_t>(toolsFolder.empty() ? ParameterSource::BuiltIn : ParameterSource::Default);
    options.workFolder = toolsFolder.empty() ? defaultWorkFolder() : toolsFolder;
}

// Prepares the file, builds the options and only then opens the window, so a failure on the way
// leaves no window behind. It does not check for an open window: the Play button is disabled
// during a run, and playFile closes the window beforehand.
void MainDialog::onPlay() {
    // A copy, so that wavPath keeps the user's choice whatever the preparation does to this path.
    std::string path = wavPath;
    if (!prepareWaveFile(*this, path)) {
        updateControlState();
        return;
    }
    lastPlayedPath = path;
    auto options = std::make_unique<RunOptions>();
    if (playOptions(path, toolsFolderText(), ui->improvedCheck->isChecked(), *options) != 0) {
        showMessage(QString::fromStdString(options->errorText), tr("Error Opening File"));
        updateControlState();
        return;
    }
    // The options belong to the window from here on; the local pointer is empty afterwards.
    openDetectionWindow(std::move(options));
    detectionWindow->show();
    setPlayingStatus(path);
    updateControlState();
}

// Expects that no detection window is open, since the pointer is simply replaced. The caller shows
// the window, which lets onLive set its own state first.
void MainDialog::openDetectionWindow(std::unique_ptr<RunOptions> options) {
    // The window's failure box goes through the dialog's own box function.
    detectionWindow = new DetectDisplay(std::move(options), this, {},
                                        [this](QWidget* window, const QString& text, const QString& title) {
                                            if (messageBox) {
                                                messageBox(window, text, title, QMessageBox::Critical);
                                            }
                                        });
}

// Reuses the vector for playing: -p "" -n -rb loses its first two elements and gets -l in front,
// which gives -l -n -rb. This relies on buildOptionVector putting -p and the path first.
std::vector<std::string> MainDialog::buildLiveOptionVector(const QString& toolsFolder) {
    std::vector<std::string> options = buildOptionVector(std::string(), toolsFolder);
    options.erase(options.begin(), options.begin() + 2);
    options.insert(options.begin(), "-l");
    return options;
}

// One button starts and stops. With a window open, it closes that window if it is listening; a
// window playing a file is left alone.
void MainDialog::onLive() {
    if (detectionWindow) {
        if (listening)
            closeDetectionWindow();
        updateControlState();
        return;
    }
    auto options = std::make_unique<RunOptions>();
    if (liveOptions(toolsFolderText(), ui->improvedCheck->isChecked(), *options) != 0) {
        showMessage(QString::fromStdString(options->errorText), tr("Error Opening Input"));
        updateControlState();
        return;
    }
    openDetectionWindow(std::move(options));
    // Set after the window exists and before updateControlState, which clears the flag whenever
    // there is no window and labels the button from it.
    listening = true;
    detectionWindow->show();
    ui->statusText->setText(tr("Listening to the sound input"));
    ui->statusText->setToolTip(QString());
    updateControlState();
}

// Asks the window to close by its own reject, so its closing steps are run. Without a window it
// does nothing, so callers need not check.
void MainDialog::closeDetectionWindow() {
    if (detectionWindow) {
        detectionWindow->reject();
    }
}

// An empty or failed scan does not replace the song kept before. Sharing the result keeps it alive
// after the detection window is gone, when it can be saved. The button follows at the next
// updateControlState.
void MainDialog::keepSongChords(std::shared_ptr<const SongScanResult> song, const std::string& title) {
    if (!song || !song->errorText.empty())
        return;
    keptSong = std::move(song);
    keptSongTitle = title;
}

void MainDialog::onSaveChords() {
    if (!keptSong)
        return;
    // The chart type is the starting value given to the chooser; the type then decides how the
    // file is written.
    ChordsFileType type = ChordsFileType::Chart;
    // Suggests the song's title beside the chosen file: "/m/a.wav" with the title "Blues" gives
    // "/m/Blues.txt". With no file chosen it is the bare name.
    QString suggested = QString::fromStdString(keptSongTitle + ".txt");
    if (!wavPath.empty())
        suggested = QString::fromStdString(
            (std::filesystem::path(wavPath).parent_path() / (keptSongTitle + ".txt")).string());
    const QString path = saveChooser(this, suggested, type);
    if (path.isEmpty())
        return;
    // The names as the window showed them last (the transposition, capo and the sound's
    // pitch are remembered).
    ViewSettings view;
    // The result is not checked: if loading fails, the chords are written with the values the view
    // then holds.
    view.load();
    QString reason;
    if (!saveSongChords(*keptSong, type, keptSongTitle, Transposition{view.transpose, view.capo, view.pitch},
                        path, reason))
        showMessage(tr("The chords could not be saved to %1: %2").arg(path, reason), tr("Save chords"),
                    QMessageBox::Critical);
}

// The smallest rectangle in screen coordinates around the four buttons. It starts as a null
// rectangle, which united ignores, so the screen's origin is not drawn in.
QRect MainDialog::controlsOnScreen() const {
    QRect controls;
    for (const QWidget* control :
         {static_cast<const QWidget*>(ui->openButton), static_cast<const QWidget*>(ui->playButton),
          static_cast<const QWidget*>(ui->liveButton), static_cast<const QWidget*>(ui->closeButton)})
        controls = controls.united(QRect(control->mapToGlobal(QPoint(0, 0)), control->size()));
    return controls;
}

// Opens the guide, or explains the failure from the code: a missing guide gets the error text
// alone, while a guide that could not be opened also gets its path and the opener's reason.
void MainDialog::onHelp() {
    int32_t code = 0;
    QString reason;
    if (openHelpDocumentFrom(helpFolder, urlOpener, code, &reason)) {
        return;
    }
    QString text = QString::fromStdString(conversionErrorText(code));
    if (code != conversionSourceNotFound) {
        // The guide is there: say where, so that it can be opened by hand.
        text += QStringLiteral("\n\n") + QString::fromStdString(findHelpDocument(helpFolder).string());
        if (!reason.isEmpty()) {
            text += QLatin1Char('\n') + reason;
        }
    }
    showMessage(text, tr("Document Missing"));
}

void MainDialog::onInfo() {
    AboutDialog about(this);
    about.setWindowModality(Qt::WindowModal);
    // Returns when the box is closed, so the box can live on the stack.
    about.exec();
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("&About Tonalyx..."), this, &MainDialog::onInfo);
    menu.addAction(tr("&Help"), this, &MainDialog::onHelp);
    // The recent files are offered only when no run is open, the same rule that disables the Open
    // button.
    if (detectionWindow == nullptr) {
        menu.addSeparator();
        // Filled just once, unlike the Open button's menu, because the whole context menu is built
        // anew for each request.
        fillRecentMenu(*menu.addMenu(tr("Open &recent")));
    }
    menu.exec(event->globalPos());
}

void MainDialog::accept() {
    closeDialog(QDialog::Accepted);
}

// Escape and the title bar's close button arrive here as well, so they go through the same steps
// as the Close button.
void MainDialog::reject() {
    closeDialog(QDialog::Rejected);
}

void MainDialog::closeDialog(int result) {
    // Closing the detection window can lead back here; the flag makes such a nested call return,
    // so the steps below run once per closing.
    if (closing) {
        return;
    }
    closing = true;
    // The run must be stopped and its window closed before the process may end; its
    // geometry then reaches the settings and its WAV file is no longer in use.
    closeDetectionWindow();
    int32_t code = 0;
    // Follows the closing of the window, as a run might still be reading one of these files.
    converter.deleteTempWaveFiles(code);
    // Saved after the window is closed, so that its last size and position are included.
    saveSettings();
    // Cleared so that the dialog can be shown and closed again.
    closing = false;
    // Calls the base class's done, which hides the dialog and reports the result; accept or reject
    // would only lead back to closeDialog.
    QDialog::done(result);
}

} // namespace tonalyx
