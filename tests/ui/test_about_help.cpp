// The About dialog (icon, texts, build text, link buttons) and the user's guide:
// found beside the program or in the installed documentation folder, missing, a
// folder in its place, an opener that fails; the guide the build made.
#include "ui_test_support.h"

#include "ui/about_dialog.h"
#include "ui/desktop_opener.h"
#include "ui/help_document.h"
#include "ui/main_dialog.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

// Widgets are looked up by object name, so renaming one in the dialog breaks these tests. The
// expected visit and build texts come from AboutDialog's own static functions, so only their
// placement is checked here; the tests below check the wording.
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
    // Fatal, because lines[0] and lines[1] are indexed below.
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    // On an x86_64 build the prefix is "Platform x86_64,Linux, ", with no space after the first
    // comma, and what mid leaves is the bare configuration name, such as "Release".
    const QString prefix = "Platform " + QSysInfo::buildCpuArchitecture() + ",Linux, ";
    ASSERT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
    const QString configuration = lines[0].mid(prefix.size());
    EXPECT_TRUE(QStringList({"Debug", "Release", "RelWithDebInfo", "MinSizeRel"}).contains(configuration))
        << configuration.toStdString();
#ifdef NDEBUG
    // Checked in one direction only: without NDEBUG, each of the four names passes.
    EXPECT_NE(configuration, "Debug");
#endif
    // The day may start with a space because __DATE__ pads days below 10 that way, so day 7 still
    // takes two characters. The anchors reject anything before or after the stamp.
    const QRegularExpression built("^Built (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
                                   "[0-9]{4}, [0-2][0-9]:[0-5][0-9]:[0-6][0-9]$");
    EXPECT_TRUE(built.match(lines[1]).hasMatch()) << lines[1].toStdString();
}

TEST(AboutDialog, LinkButtonsHaveHonestAddresses) {
    // No address is invented: without one configured the video button is off and the
    // website button opens the README beside the program or in the documentation folder.
    AboutDialog about;
    const QUrl video = AboutDialog::videoUrl();
    // The expectation is computed from the address itself, so the test holds for builds with and
    // without configured addresses.
    EXPECT_EQ(about.findChild<QToolButton*>("videoButton")->isEnabled(), !video.isEmpty());
    const QUrl website = AboutDialog::websiteUrl();
    EXPECT_EQ(about.findChild<QToolButton*>("websiteButton")->isEnabled(), !website.isEmpty());
    // Only a local address can be checked for existence without a network.
    if (!website.isEmpty() && website.isLocalFile()) {
        EXPECT_TRUE(fs::exists(website.toLocalFile().toStdString()));
    }
}

TEST(AboutDialog, TheInvitationNamesWhatTheButtonsOpen) {
    // The text never invites to a place no button leads to.
    const QUrl web(QStringLiteral("https://example.org/tonalyx"));
    const QUrl channel(QStringLiteral("https://video.example.org/@tonalyx"));
    // fromLocalFile makes a file: address, for which isLocalFile is true; the end of this test
    // tells the README from a website by that.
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
    // The dialog supplies the real font and label size for measuring all six texts, though its
    // label shows only the one that fits this build.
    AboutDialog about;
    const QLabel* label = about.findChild<QLabel*>("visitText");
    for (const auto& c : cases) {
        EXPECT_EQ(AboutDialog::visitText(c.website, c.video), c.text) << c.text;
        // The caption passed in comes back only for a web address; a local file and an empty
        // address both give "README".
        EXPECT_EQ(AboutDialog::websiteCaption(c.website, QStringLiteral("Website")), c.caption) << c.text;
        // Every variant fits the label in its bold font.
        const QRect needed = QFontMetrics(label->font())
                                 .boundingRect(QRect(QPoint(), label->size()), Qt::TextWordWrap, c.text);
        // boundingRect wraps the text at the label's width but does not clip it: a single word
        // that is too long shows up as excess width, too many lines as excess height.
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
    // The match is case-sensitive. With neither address, "No web address was set for this build."
    // contains none of the three words, and all three comparisons must come out false on both
    // sides.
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
    // The timer has to be armed before onInfo, which does not return until the dialog is closed;
    // the callback then runs inside the dialog's own event loop.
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
    // The same arrangement for the menu: the texts are copied while the popup is open, then close
    // ends it without triggering an action.
    QTimer::singleShot(200, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                actions << action->text();
            }
            menu->close();
        }
    });
    // An event sent by hand bypasses the window system, so the global position has to be worked
    // out here. sendEvent is synchronous, so the handler has finished before the actions are
    // examined.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(240, 140), dialog.mapToGlobal(QPoint(240, 140)));
    QApplication::sendEvent(&dialog, &event);
    ASSERT_FALSE(actions.isEmpty());
    // text() keeps the ampersand that marks the keyboard mnemonic.
    EXPECT_EQ(actions.first(), "&About Tonalyx...");
}

// Gives each test its own temporary folder, in which "bin" plays the program's folder, and a
// recording opener that can replace the desktop's, so that lookup and error codes are tested
// without starting a viewer.
class HelpDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = uitest::makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder / "bin");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The returned function holds a pointer to the fixture and must not outlive it. It records the
    // address before answering, so refused calls are recorded too, and it leaves the reason text
    // untouched.
    UrlOpener recorder(bool result) {
        return [this, result](const QUrl& url, QString&) {
            opened.push_back(url);
            return result;
        };
    }

    fs::path folder;
    std::vector<QUrl> opened;
};

TEST_F(HelpDocumentTest, OpensTheGuideBesideTheProgram) {
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the lookup starts.
    std::ofstream(folder / "bin" / usersGuideName) << "%PDF-1.4";
    // Starts at a value that is not expected below, so the 0 shows that the call really set it.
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
    // Paths compare by their spelling, so a result such as bin/../share/doc/tonalyx would fail
    // here even though it names the same file.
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
    // A folder bearing the guide's name must count as a missing guide: same code 4, and the opener
    // is not called.
    fs::create_directories(folder / "bin" / usersGuideName);
    EXPECT_FALSE(openHelpDocumentFrom(folder / "bin", recorder(true), code));
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(opened.empty());

    // The empty folder has to go first, or the stream could not create a file of that name.
    fs::remove(folder / "bin" / usersGuideName);
    std::ofstream(folder / "bin" / usersGuideName) << "%PDF-1.4";
    // The guide now exists, so code 1 stems from the opener's refusal, not from the lookup.
    EXPECT_FALSE(openHelpDocumentFrom(folder / "bin", recorder(false), code));
    EXPECT_EQ(code, 1);
}

TEST_F(HelpDocumentTest, HelpWithoutAGuideSaysSo) {
    // The test program's own folder holds no guide.
    uitest::MessageRecorder boxes;
    MainDialog dialog;
    // Recording the messages keeps a modal box from waiting for a click that never comes.
    dialog.setMessageBox(boxes.function());
    dialog.onHelp();
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text, "Source file not found");
    EXPECT_EQ(boxes.messages[0].title, "Document Missing");
}

// Stand-in openers: shell scripts that behave as xdg-open does in each case.
TEST_F(HelpDocumentTest, TheOpenerReportsWhatXdgOpenAnswered) {
    // Each script gets a folder of its own because the file must be called xdg-open: the expected
    // reasons contain the program's name. The stream is closed before the script runs, since Linux
    // refuses to execute a file that is open for writing.
    const auto script = [&](const std::string& name, const std::string& body) {
        const fs::path path = folder / name / "xdg-open";
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    // Written without script() because the missing execute permission is the point. It would exit
    // with 0 if it ran, so the expected failure shows that it did not.
    const fs::path plain = folder / "plain" / "xdg-open";
    fs::create_directories(plain.parent_path());
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    const struct {
        const char* name;
        QString program;
        bool opened;
        const char* reason;
    } cases[] = {
        {"took it", QString::fromStdString(script("ok", "exit 0").string()), true, ""},
        {"no method", QString::fromStdString(script("none", "exit 3").string()), false,
         "xdg-open found no program that opens it"},
        {"viewer failed", QString::fromStdString(script("fails", "exit 4").string()), false,
         "the program xdg-open chose to open it failed"},
        {"no file", QString::fromStdString(script("nofile", "exit 2").string()), false,
         "xdg-open did not find the file"},
        {"killed", QString::fromStdString(script("killed", "kill -KILL $$").string()), false,
         "xdg-open was ended by signal 9"},
        {"not on PATH", "tonalyx-no-such-opener", false,
         "tonalyx-no-such-opener was not found: install the xdg-utils package"},
        {"not executable", QString::fromStdString(plain.string()), false,
         "xdg-open was not found: install the xdg-utils package"},
    };
    const QUrl guide = QUrl::fromLocalFile(QString::fromStdString((folder / usersGuideName).string()));
    for (const auto& c : cases) {
        // Fresh for each case, so a reason left by the previous one cannot satisfy the check.
        QString reason;
        EXPECT_EQ(DesktopOpener(c.program, 10000).open(guide, reason), c.opened) << c.name;
        EXPECT_EQ(reason.toStdString(), c.reason) << c.name;
    }

    // The path goes as one argument, standard input is empty, and the windows are
    // served while the opener thinks.
    const fs::path record =
        script("record", "printf '%s\\n' \"$#\" \"$1\" > \"" + (folder / "args").string() + "\"\ncat > \"" +
                             (folder / "stdin").string() + "\"\nsleep 1\nexit 3");
    // Turns true only if open processes events while it waits: the timer is due after 200 ms, the
    // script sleeps for a second.
    bool served = false;
    QTimer::singleShot(200, [&] { served = true; });
    QString reason;
    EXPECT_FALSE(DesktopOpener(QString::fromStdString(record.string()), 10000).open(guide, reason));
    EXPECT_TRUE(served);
    std::ifstream args(folder / "args");
    std::string count, path;
    std::getline(args, count);
    std::getline(args, path);
    // The guide's name contains spaces, so a command line split at blanks would give more than one
    // argument.
    EXPECT_EQ(count, "1");
    EXPECT_EQ(path, (folder / usersGuideName).string());
    // The script's cat returns only at end of input, so an inherited terminal could have held it
    // up.
    EXPECT_EQ(fs::file_size(folder / "stdin"), 0u);

    // An opener that shows the document itself and stays is taken at its word, and left running.
    const fs::path stays = script("stays", "echo $$ > \"" + (folder / "pid").string() + "\"\nexec sleep 30");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(DesktopOpener(QString::fromStdString(stays.string()), 500).open(guide, reason));
    // The script would run for 30 seconds; returning well before that shows that open waits for
    // its 500 ms limit and not for the exit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    pid_t pid = 0;
    // Fatal for a reason: with pid still 0, the kill calls below would address the test's own
    // process group. The script's exec keeps the process id, so the number written by the shell is
    // that of the running sleep.
    ASSERT_TRUE(std::ifstream(folder / "pid") >> pid);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the opener was ended";
    ::kill(pid, SIGKILL);
}

// The real opener in a session without a desktop, a browser or a mail-cap viewer: it
// finds nothing that opens a PDF and says so with its exit status.
class NoViewerEnvironment {
public:
    // The changes apply to the whole process and are inherited by programs started afterwards, so
    // the object must exist before the opener is launched. The empty mailcap replaces the system's
    // list of viewers.
    explicit NoViewerEnvironment(const fs::path& folder) {
        std::ofstream(folder / "mailcap") << "";
        set("DISPLAY", nullptr);
        set("WAYLAND_DISPLAY", nullptr);
        set("XDG_CURRENT_DESKTOP", nullptr);
        set("BROWSER", "false");
        set("MAILCAPS", (folder / "mailcap").c_str());
    }
    // A variable that was unset before is removed again and not set to an empty string, which
    // programs may treat differently.
    ~NoViewerEnvironment() {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // Copies the old value before changing it, because setenv may invalidate the pointer from
    // getenv. A null value means unset.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(HelpDocumentTest, HelpWithoutAViewerNamesTheGuide) {
    ASSERT_FALSE(QStandardPaths::findExecutable("xdg-open").isEmpty())
        << "scripts/setup.sh installs xdg-utils";
    const fs::path guide = folder / "bin" / usersGuideName;
    std::ofstream(guide) << "%PDF-1.4";
    // A local of the test body, so the environment is restored before TearDown runs.
    NoViewerEnvironment session(folder);
    uitest::MessageRecorder boxes;
    MainDialog dialog;
    dialog.setMessageBox(boxes.function());
    dialog.setHelpFolder(folder / "bin");
    dialog.onHelp();
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].title, "Document Missing");
    const QStringList lines = boxes.messages[0].text.split('\n');
    // The message consists of the general error, an empty line, the guide's path and the opener's
    // reason.
    ASSERT_EQ(lines.size(), 4) << boxes.messages[0].text.toStdString();
    EXPECT_EQ(lines[0], "Unknown error");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].toStdString(), guide.string());
    EXPECT_EQ(lines[3], "xdg-open found no program that opens it");
}

TEST(UsersGuide, TheBuildPlacesAPdfBesideTheProgram) {
    const fs::path guide = fs::path(TONALYX_BINARY_DIR) / "ui" / usersGuideName;
    ASSERT_TRUE(fs::is_regular_file(guide));
    EXPECT_EQ(findHelpDocument(guide.parent_path()), guide);
    std::ifstream file(guide, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.substr(0, 5), "%PDF-");
    EXPECT_NE(content.find("%%EOF"), std::string::npos);
    // A real guide of several pages, not an empty shell.
    size_t pages = 0;
    for (size_t at = content.find("/Type /Page"); at != std::string::npos;
         at = content.find("/Type /Page", at + 1)) {
        // "/Type /Page" also matches the start of "/Type /Pages", the page tree node, which must
        // not count. One tree node and three pages give four hits but a count of 3.
        pages += content.compare(at, 12, "/Type /Pages") != 0;
    }
    EXPECT_GE(pages, 3u);
    EXPECT_GT(content.size(), 20000u);
}

} // namespace
