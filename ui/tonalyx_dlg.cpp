// The main dialog: start-up, control states, the status line, Open, Set, Clear,
// Help, Info (About also from the dialog's context menu) and the close path.
#include "ui/tonalyx_dlg.h"

#include "ui/about_dlg.h"
#include "ui/bold_font.h"
#include "ui/help_document.h"
#include "ui/icon_resources.h"
#include "ui/media_conversion.h"
#include "ui/path_parts.h"
#include "ui_tonalyx_dlg.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QRegularExpression>
#include <QShortcut>

namespace {

// The default for the messageBox member; it returns once the box is answered.
void showMessageBox(QWidget* owner, const QString& text, const QString& title, QMessageBox::Icon icon) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    // Blocks the main dialog only; a running detection window keeps going.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

// Gives an empty string when the user cancels, which OnOpen takes as no choice.
QString chooseFile(QWidget* owner, const QString& filter) {
    return QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
}

QString chooseFolder(QWidget* owner) {
    return QFileDialog::getExistingDirectory(owner);
}

} // namespace

// The three function members start with the local functions above. The methods call through the
// members, so another function can take the place of a real box or chooser.
CTonalyxDlg::CTonalyxDlg(QWidget* parent)
    : QDialog(parent), icon(loadIcon(128)), ui(std::make_unique<Ui::CTonalyxDlg>()),
      messageBox(showMessageBox), fileChooser(chooseFile), folderChooser(chooseFolder) {
    // Creates the widgets, so it must come before anything that reaches through ui.
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowIcon(icon);
    // Fixes the dialog at the size the form gave it.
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

    connect(ui->openButton, &QPushButton::clicked, this, &CTonalyxDlg::OnOpen);
    connect(ui->setButton, &QPushButton::clicked, this, &CTonalyxDlg::OnSet);
    // OnPlay may change whether a detection window exists, and the button states depend on that,
    // so they are refreshed afterwards.
    connect(ui->playButton, &QPushButton::clicked, this, [this] {
        OnPlay();
        UpdateControlState();
    });
    connect(ui->clearButton, &QPushButton::clicked, this, &CTonalyxDlg::OnClear);
    connect(ui->helpButton, &QToolButton::clicked, this, &CTonalyxDlg::OnHelp);
    connect(ui->infoButton, &QToolButton::clicked, this, &CTonalyxDlg::OnInfo);
    connect(ui->okButton, &QPushButton::clicked, this, &CTonalyxDlg::accept);
    connect(ui->closeButton, &QPushButton::clicked, this, &CTonalyxDlg::reject);
    connect(ui->traceCheck, &QCheckBox::clicked, this, &CTonalyxDlg::UpdateControlState);
    // textChanged also fires when the program sets a different text, so ChooseFile's setText runs
    // UpdateControlState too.
    connect(ui->wavFileEdit, &QLineEdit::textChanged, this, &CTonalyxDlg::UpdateControlState);
    connect(ui->toolsFolderEdit, &QLineEdit::textChanged, this, &CTonalyxDlg::UpdateControlState);
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &CTonalyxDlg::OnHelp);

    // Follows the connections, so that an edit text changed from here on already reaches
    // UpdateControlState.
    LoadSettings();
    int32_t code = 0;
    conversionAvailable = InitConversion(code);
    UpdateControlState();
}

CTonalyxDlg::~CTonalyxDlg() {
    // The window refers to this dialog: it must not outlive it.
    closeDetectionWindow();
}

// An existing detection window means a run is on: choosing a file, changing the folder and a
// second Play are then barred. Call this after any change of detectionWindow or wavPath.
void CTonalyxDlg::UpdateControlState() {
    const bool idle = detectionWindow == nullptr;
    ui->playButton->setEnabled(idle && !wavPath.empty());
    ui->setButton->setEnabled(idle);
    ui->openButton->setEnabled(idle);
    ui->clearButton->setEnabled(idle);
    ui->traceCheck->setVisible(false);
    // Paints at once instead of waiting for the event loop.
    repaint();
}

void CTonalyxDlg::SetPlayingStatus(const std::optional<std::string>& path) {
    if (path) {
        const QString name = QString::fromStdString(splitPath(*path).baseName);
        ui->statusText->setText(tr("Now playing file: %1").arg(name));
    } else {
        ui->statusText->setText(QString());
    }
}

// With an empty messageBox the message is dropped.
void CTonalyxDlg::showMessage(const QString& text, const QString& title, QMessageBox::Icon boxIcon) {
    if (messageBox) {
        messageBox(this, text, title, boxIcon);
    }
}

QString CTonalyxDlg::toolsFolderText() const {
    QString text = ui->toolsFolderEdit->text();
    // The folder is the first line of the text: anything from the first carriage return or line
    // feed on is cut.
    const qsizetype lineEnd = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0) {
        text.truncate(lineEnd);
    }
    // Lengths count UTF-16 units. Of 999 kept units the last has index 998; if that is a high
    // surrogate, its partner at 999 would be lost, so 998 are kept.
    if (text.size() > 999) {
        // Never leave half of a surrogate pair behind.
        text.truncate(text.at(998).isHighSurrogate() ? 998 : 999);
    }
    return text;
}

// A refused file leaves the earlier choice and its name in place. A file that needs conversion is
// accepted without being converted here.
bool CTonalyxDlg::ChooseFile(const std::string& path) {
    const int32_t result = CheckMediaFile(path);
    if (result != kMediaPlayable && result != kMediaNeedsConversion) {
        showMessage(tr("File not found or unacceptable format."), tr("Invalid File"));
        return false;
    }
    // Set before the edit's text, because setText can run UpdateControlState at once and that
    // reads wavPath to decide on Play.
    wavPath = path;
    ui->wavFileEdit->setText(QString::fromStdString(fileNameOf(path)));
    return true;
}

void CTonalyxDlg::OnOpen() {
    const QString chosen = fileChooser(this, QString::fromStdString(mediaFileFilterForQt()));
    if (!chosen.isEmpty()) {
        ChooseFile(chosen.toStdString());
    }
    // Needed even after a choice: a file of the same name from another folder leaves the edit's
    // text unchanged, and then textChanged does not fire.
    UpdateControlState();
}

void CTonalyxDlg::OnSet() {
    const QString folder = folderChooser(this);
    if (!folder.isEmpty()) {
        ui->toolsFolderEdit->setText(folder);
    }
    UpdateControlState();
}

// Empties the tools folder; the chosen file stays, so Play remains possible.
void CTonalyxDlg::OnClear() {
    ui->toolsFolderEdit->setText(QString());
    UpdateControlState();
}

void CTonalyxDlg::OnHelp() {
    int32_t code = 0;
    // On failure the code it filled in selects the text of the message.
    if (!OpenHelpDocument(code)) {
        showMessage(QString::fromStdString(ConversionErrorText(code)), tr("Document Missing"));
    }
}

void CTonalyxDlg::OnInfo() {
    CAboutDlg about(this);
    about.setWindowModality(Qt::WindowModal);
    about.exec();
}

void CTonalyxDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("&About Tonalyx..."), this, &CTonalyxDlg::OnInfo);
    menu.addAction(tr("&Help"), this, &CTonalyxDlg::OnHelp);
    menu.exec(event->globalPos());
}

void CTonalyxDlg::accept() {
    closeDialog(QDialog::Accepted);
}

// Escape and the title bar's close button also arrive here through QDialog, so they take the same
// path as the Close button.
void CTonalyxDlg::reject() {
    closeDialog(QDialog::Rejected);
}

void CTonalyxDlg::closeDialog(int result) {
    // A second request that arrives while the first is still closing the detection window returns
    // here, so the steps below are not run twice.
    if (closing) {
        return;
    }
    closing = true;
    // The run must be stopped and its window closed before the process may end; its
    // geometry then reaches the settings and its WAV file is no longer in use.
    closeDetectionWindow();
    int32_t code = 0;
    // The code is not looked at: a failed deletion does not keep the dialog open.
    DeleteTempWaveFiles(code);
    SaveSettings();
    // Reset so that the dialog could be shown and closed again.
    closing = false;
    // Calls done directly, since accept and reject would lead back here.
    QDialog::done(result);
}
