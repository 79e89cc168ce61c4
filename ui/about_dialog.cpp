// About dialog. The web addresses are build settings (TONALYX_WEBSITE_URL and
// TONALYX_VIDEO_URL); without a website address the button opens the installed README,
// and the invitation above the buttons says so.
#include "ui/about_dialog.h"

#include "platform/program_folder.h"
#include "ui/bold_font.h"
#include "ui/icon_resources.h"
#include "ui_about_dialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QSysInfo>

namespace tonalyx {

#ifndef TONALYX_VERSION
// This and the settings below must expand to string literals, because QStringLiteral and the
// README path paste other literals onto them.
#define TONALYX_VERSION ""
#endif
#ifndef TONALYX_BUILD_CONFIG
#define TONALYX_BUILD_CONFIG "unknown"
#endif
#ifndef TONALYX_WEBSITE_URL
#define TONALYX_WEBSITE_URL ""
#endif
#ifndef TONALYX_WEBSITE_NAME
#define TONALYX_WEBSITE_NAME "Website"
#endif
#ifndef TONALYX_VIDEO_URL
#define TONALYX_VIDEO_URL ""
#endif
#ifndef TONALYX_DOC_RELATIVE
// Taken relative to the program's folder. localReadme() joins it to its neighbours by literal
// concatenation, so the default gives "/../share/doc/tonalyx/README.md".
#define TONALYX_DOC_RELATIVE "../share/doc/tonalyx"
#endif

namespace {

// The system is fixed when this is compiled; only the last branch asks QSysInfo at run time.
QString operatingSystem() {
#if defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    return QSysInfo::kernelType();
#endif
}

// A button with such an address is enabled.
bool opens(const QUrl& address) {
    // Looks at the form of the address only; nothing is contacted.
    return address.isValid() && !address.isEmpty();
}

// Tries the program's own folder first, so a README there wins over the installed one. With
// neither present the empty address leaves the website button disabled.
QUrl localReadme() {
    const QString folder = QString::fromStdString(programFolder().string());
    for (const QString& candidate : {folder + QStringLiteral("/README.md"),
                                     folder + QStringLiteral("/" TONALYX_DOC_RELATIVE "/README.md")}) {
        const QFileInfo info(candidate);
        if (info.isFile()) {
            // Resolves the ".." and any symbolic links, so the tooltip shows the real path. The
            // isFile() test has to come first, since Qt returns an empty path for a file that does
            // not exist.
            return QUrl::fromLocalFile(info.canonicalFilePath());
        }
    }
    return {};
}

} // namespace

// setupUi() creates the widgets, so it must run before any of them is used.
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>()) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Freezes the size that the form has just set.
    setFixedSize(size());

    ui->iconLabel->setPixmap(loadIconPixmap(128, 256));
    ui->videoButton->setIcon(loadIcon(141));
    ui->websiteButton->setIcon(loadIcon(142));

    // One font, fitted to a line of 30 pixels, serves all three texts.
    boldFont = boldFontOfHeight(font(), 30);
    ui->visitText->setFont(boldFont);
    ui->noticeText->setFont(boldFont);
    ui->byLineText->setFont(boldFont);

    ui->byLineText->setText(tr("Tonalyx %1 by Velmora").arg(QStringLiteral(TONALYX_VERSION)));
    ui->noticeText->setText(tr("Free software, GPL 3 or later.\n"
                               "It comes with no warranty."));
    ui->buildText->setText(buildText());

    // Both addresses are worked out once, so that captions, invitation, tooltips, enabled states
    // and click handlers all agree.
    const QUrl website = websiteUrl();
    const QUrl video = videoUrl();
    ui->websiteButton->setText(websiteCaption(website, QStringLiteral(TONALYX_WEBSITE_NAME)));
    ui->visitText->setText(visitText(website, video));
    ui->websiteButton->setEnabled(opens(website));
    ui->websiteButton->setToolTip(website.isEmpty() ? tr("No website address was set for this build")
                                                    : website.toString());
    ui->videoButton->setEnabled(opens(video));
    ui->videoButton->setToolTip(video.isEmpty() ? tr("No video channel address was set for this build")
                                                : video.toString());
    // A web address that cannot be opened is not reported.
    connect(ui->websiteButton, &QToolButton::clicked, this,
            [website] { QDesktopServices::openUrl(website); });
    // The address is captured by value, because the local variable is gone by the time of a click.
    connect(ui->videoButton, &QToolButton::clicked, this, [video] { QDesktopServices::openUrl(video); });
    connect(ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here because the header only declares Ui::AboutDialog, and unique_ptr needs the complete
// type to delete it.
AboutDialog::~AboutDialog() = default;

QString AboutDialog::buildText() {
    const QString platform = QSysInfo::buildCpuArchitecture() + QLatin1Char(',') + operatingSystem();
    // The date and time are those of compiling this source file, not of linking the program.
    // Passing all four values to one arg() call keeps a percent sign in a value from being taken
    // for a placeholder.
    return QStringLiteral("Platform %1, %2\nBuilt %3, %4")
        .arg(platform, QStringLiteral(TONALYX_BUILD_CONFIG), QStringLiteral(__DATE__),
             QStringLiteral(__TIME__));
}

QUrl AboutDialog::websiteUrl() {
    const QString configured = QStringLiteral(TONALYX_WEBSITE_URL);
    return configured.isEmpty() ? localReadme() : QUrl(configured);
}

// Uses the same opens() test that enables the buttons, so the text does not invite to a disabled
// one. For example, a file address with no video address gives "Read more in the README."
QString AboutDialog::visitText(const QUrl& website, const QUrl& video) {
    const bool web = opens(website) && !website.isLocalFile();
    const bool readme = opens(website) && website.isLocalFile();
    const bool channel = opens(video);
    if (web)
        return channel ? tr("Please visit my website and YouTube channel.") : tr("Please visit my website.");
    if (readme)
        return channel ? tr("Read the README, and visit my YouTube channel.")
                       : tr("Read more in the README.");
    return channel ? tr("Please visit my YouTube channel.") : tr("No web address was set for this build.");
}

QString AboutDialog::websiteCaption(const QUrl& website, const QString& configuredName) {
    // "README" is also the caption when there is no address at all; the button is then disabled.
    return opens(website) && !website.isLocalFile() ? configuredName : QStringLiteral("README");
}

QUrl AboutDialog::videoUrl() {
    return QUrl(QStringLiteral(TONALYX_VIDEO_URL));
}

} // namespace tonalyx
