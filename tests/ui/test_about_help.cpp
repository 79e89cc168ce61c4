// The About dialog (icon, texts, build text, link buttons) and the user's guide:
// found beside the program or in the installed documentation folder, missing, a
// folder in its place, an opener that fails; the guide the build made.
#include "ui_test_support.h"

#include "ui/about_dialog.h"
#include "ui/help_document.h"
#include "ui/main_dialog.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QToolButton>
#include <fstream>

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

TEST(AboutDialog, ShowsIconTextsAndTheBuild) {
    AboutDialog about;
    EXPECT_EQ(about.windowTitle(), "About Tonalyx");
    const QLabel* icon = about.findChild<QLabel*>("iconLabel");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().size(), QSize(256, 256));
    EXPECT_EQ(about.findChild<QLabel*>("visitText")->text(),
              AboutDialog::visitText(AboutDialog::websiteUrl(), AboutDialog::videoUrl()));
    for (const char* name : {"visitText", "noticeText", "byLineText"})
        uitest::expectBoldFontOfLineHeight(about.findChild<QLabel*>(name)->font(), 30);
    EXPECT_TRUE(about.findChild<QLabel*>("byLineText")->text().startsWith("Tonalyx "));
    const QLabel* notice = about.findChild<QLabel*>("noticeText");
    EXPECT_EQ(notice->text().count('\n'), 1);
    // Each of its two lines fits on one line of the bold font.
    for (const QString& line : notice->text().split('\n'))
        EXPECT_LE(QFontMetrics(notice->font()).horizontalAdvance(line), notice->width())
            << line.toStdString();
    EXPECT_EQ(about.findChild<QLabel*>("buildText")->text(), AboutDialog::buildText());
    EXPECT_EQ(about.findChild<QToolButton*>("videoButton")->text(), "YouTube");
    EXPECT_FALSE(about.findChild<QToolButton*>("videoButton")->icon().isNull());
    EXPECT_FALSE(about.findChild<QToolButton*>("websiteButton")->icon().isNull());
    EXPECT_TRUE(about.findChild<QPushButton*>("okButton")->isDefault());
    about.grab().save(QStringLiteral(TONALYX_BINARY_DIR "/tests/tonalyx-about.png"));
}

TEST(AboutDialog, BuildTextNamesTheRealPlatformAndTheBuildMoment) {
    const QString text = AboutDialog::buildText();
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    const QString prefix = "Platform " + QSysInfo::buildCpuArchitecture() + ",Linux, ";
    ASSERT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
    const QString configuration = lines[0].mid(prefix.size());
    EXPECT_TRUE(QStringList({"Debug", "Release", "RelWithDebInfo", "MinSizeRel"}).contains(configuration))
        << configuration.toStdString();
#ifdef NDEBUG
    EXPECT_NE(configuration, "Debug");
#endif
    const QRegularExpression built("^Built (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
                                   "[0-9]{4}, [0-2][0-9]:[0-5][0-9]:[0-6][0-9]$");
    EXPECT_TRUE(built.match(lines[1]).hasMatch()) << lines[1].toStdString();
}

TEST(AboutDialog, LinkButtonsHaveHonestAddresses) {
    // No address is invented: without one configured the video button is off and the
    // website button opens the README beside the program or in the documentation folder.
    AboutDialog about;
    const QUrl video = AboutDialog::videoUrl();
    EXPECT_EQ(about.findChild<QToolButton*>("videoButton")->isEnabled(), !video.isEmpty());
    const QUrl website = AboutDialog::websiteUrl();
    EXPECT_EQ(about.findChild<QToolButton*>("websiteButton")->isEnabled(), !website.isEmpty());
    if (!website.isEmpty() && website.isLocalFile()) {
        EXPECT_TRUE(fs::exists(website.toLocalFile().toStdString()));
    }
}

TEST(AboutDialog, TheInvitationNamesWhatTheButtonsOpen) {
    // The text never invites to a place no button leads to.
    const QUrl web(QStringLiteral("https://example.org/tonalyx"));
    const QUrl channel(QStringLiteral("https://video.example.org/@tonalyx"));
    const QUrl readme = QUrl::fromLocalFile(QStringLiteral("/usr/share/doc/tonalyx/README.md"));
    const struct {
        QUrl website, video;
        const char* text;
        const char* caption;
    } cases[] = {
        {web, channel, "Please visit my website and YouTube channel.", "Website"},
        {web, QUrl(), "Please visit my website.", "Website"},
        {readme, channel, "Read the README, and visit my YouTube channel.", "README"},
        {readme, QUrl(), "Read more in the README.", "README"},
        {QUrl(), channel, "Please visit my YouTube channel.", "README"},
        {QUrl(), QUrl(), "No web address was set for this build.", "README"},
    };
    AboutDialog about;
    const QLabel* label = about.findChild<QLabel*>("visitText");
    for (const auto& c : cases) {
        EXPECT_EQ(AboutDialog::visitText(c.website, c.video), c.text) << c.text;
        EXPECT_EQ(AboutDialog::websiteCaption(c.website, QStringLiteral("Website")), c.caption) << c.text;
        // Every variant fits the label in its bold font.
        const QRect needed = QFontMetrics(label->font())
                                 .boundingRect(QRect(QPoint(), label->size()), Qt::TextWordWrap, c.text);
        EXPECT_LE(needed.width(), label->width()) << c.text;
        EXPECT_LE(needed.height(), label->height()) << c.text;
    }

    // This build's dialog: YouTube is named exactly when its button works, a website
    // exactly when the other button opens one, the README when it opens that.
    const QString text = label->text();
    const QToolButton* video = about.findChild<QToolButton*>("videoButton");
    const QToolButton* website = about.findChild<QToolButton*>("websiteButton");
    const QUrl opened = AboutDialog::websiteUrl();
    EXPECT_EQ(text.contains("YouTube"), video->isEnabled()) << text.toStdString();
    EXPECT_EQ(text.contains("website"), website->isEnabled() && !opened.isLocalFile()) << text.toStdString();
    EXPECT_EQ(text.contains("README"), website->isEnabled() && opened.isLocalFile()) << text.toStdString();
    if (website->isEnabled() && opened.isLocalFile()) {
        EXPECT_EQ(website->text(), "README");
    }
}

TEST(AboutDialog, InfoAndTheContextMenuOpenIt) {
    MainDialog dialog;
    dialog.show();
    // Info: the About dialog runs modally over the main dialog; close it once it is up.
    QString seen;
    QTimer::singleShot(200, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* about = qobject_cast<AboutDialog*>(window); about && about->isVisible()) {
                seen = about->windowTitle();
                about->accept();
            }
        }
    });
    dialog.onInfo();
    EXPECT_EQ(seen, "About Tonalyx");

    // Right-click on the dialog: the menu offers About first.
    QStringList actions;
    QTimer::singleShot(200, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                actions << action->text();
            }
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(240, 140), dialog.mapToGlobal(QPoint(240, 140)));
    QApplication::sendEvent(&dialog, &event);
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first(), "&About Tonalyx...");
}

class HelpDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = uitest::makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder / "bin");
    }
    void TearDown() override { fs::remove_all(folder); }

    UrlOpener recorder(bool result) {
        return [this, result](const QUrl& url) {
            opened.push_back(url);
            return result;
        };
    }

    fs::path folder;
    std::vector<QUrl> opened;
};

TEST_F(HelpDocumentTest, OpensTheGuideBesideTheProgram) {
    std::ofstream(folder / "bin" / usersGuideName) << "%PDF-1.4";
    int32_t code = -1;
    EXPECT_TRUE(openHelpDocumentFrom(folder / "bin", recorder(true), code));
    EXPECT_EQ(code, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0],
              QUrl::fromLocalFile(QString::fromStdString((folder / "bin" / usersGuideName).string())));
}

TEST_F(HelpDocumentTest, FallsBackToTheInstalledDocumentationFolder) {
    fs::create_directories(folder / "share" / "doc" / "tonalyx");
    std::ofstream(folder / "share" / "doc" / "tonalyx" / usersGuideName) << "%PDF-1.4";
    EXPECT_EQ(findHelpDocument(folder / "bin"), folder / "share" / "doc" / "tonalyx" / usersGuideName);
    int32_t code = -1;
    EXPECT_TRUE(openHelpDocumentFrom(folder / "bin", recorder(true), code));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("/share/doc/tonalyx/Tonalyx User's Guide.pdf"));
}

TEST_F(HelpDocumentTest, MissingGuideFolderInItsPlaceAndAFailingViewer) {
    int32_t code = -1;
    EXPECT_FALSE(openHelpDocumentFrom(folder / "bin", recorder(true), code));
    EXPECT_EQ(code, 4);
    fs::create_directories(folder / "bin" / usersGuideName);
    EXPECT_FALSE(openHelpDocumentFrom(folder / "bin", recorder(true), code));
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(opened.empty());

    fs::remove(folder / "bin" / usersGuideName);
    std::ofstream(folder / "bin" / usersGuideName) << "%PDF-1.4";
    EXPECT_FALSE(openHelpDocumentFrom(folder / "bin", recorder(false), code));
    EXPECT_EQ(code, 1);
}

TEST_F(HelpDocumentTest, HelpWithoutAGuideSaysSo) {
    // The test program's own folder holds no guide.
    uitest::MessageRecorder boxes;
    MainDialog dialog;
    dialog.setMessageBox(boxes.function());
    dialog.onHelp();
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text, "Source file not found");
    EXPECT_EQ(boxes.messages[0].title, "Document Missing");
}

TEST(UsersGuide, TheBuildPlacesAPdfBesideTheProgram) {
    const fs::path guide = fs::path(TONALYX_BINARY_DIR) / "ui" / usersGuideName;
    ASSERT_TRUE(fs::is_regular_file(guide));
    EXPECT_EQ(findHelpDocument(guide.parent_path()), guide);
    std::ifstream file(guide, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.substr(0, 5), "%PDF-");
    EXPECT_NE(content.find("%%EOF"), std::string::npos);
    // A real guide of several pages, not an empty shell.
    size_t pages = 0;
    for (size_t at = content.find("/Type /Page"); at != std::string::npos;
         at = content.find("/Type /Page", at + 1)) {
        pages += content.compare(at, 12, "/Type /Pages") != 0;
    }
    EXPECT_GE(pages, 3u);
    EXPECT_GT(content.size(), 20000u);
}

} // namespace
