// The About dialog: the program's icon, by-line and notice, the build's platform,
// configuration, date and time, and buttons to the maker's website and video channel.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <QUrl>
#include <memory>

namespace Ui {
class AboutDialog;
}

namespace tonalyx {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // "Platform <arch>,<system>, <configuration>\nBuilt <Mmm dd yyyy>, <hh:mm:ss>".
    static QString buildText();
    // The addresses the two buttons open; empty when none was configured and none found.
    static QUrl websiteUrl();
    static QUrl videoUrl();
    // The invitation above the buttons, naming only what they open: a website, the
    // README (a local website address) and the video channel (when there is one).
    static QString visitText(const QUrl& website, const QUrl& video);
    // The website button's caption: the configured name for a web address, else "README".
    static QString websiteCaption(const QUrl& website, const QString& configuredName);

private:
    std::unique_ptr<Ui::AboutDialog> ui;
    QFont boldFont;
};

} // namespace tonalyx
