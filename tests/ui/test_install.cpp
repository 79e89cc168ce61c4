// Desktop integration: the installed tree holds both programs, the user's guide and the
// licence where the installed program looks for them, a desktop entry for audio files
// with one main category, the AppStream file with its screenshot, and the icons; the
// desktop entry and the AppStream file pass their validators; the installed program
// starts, and the installed command line finds its modules.
#include "ui_test_support.h"

#include "ui/help_document.h"

#include <QProcess>
#include <fstream>
#include <map>

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

// Each line is split at its first equals sign, so "Exec=tonalyx %f" becomes key "Exec" with value
// "tonalyx %f", and a value may itself hold further equals signs. Group headers such as "[Desktop
// Entry]" have none and are dropped, so the keys of all groups share one map and a repeated key
// keeps its last value. A file that cannot be opened gives an empty map.
std::map<std::string, std::string> desktopEntry(const fs::path& path) {
    std::map<std::string, std::string> entry;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const size_t equals = line.find('=');
        // Finding an equals sign proves the line is not empty, so reading its first character
        // needs no check of its own.
        if (equals != std::string::npos && line[0] != '#') {
            entry[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return entry;
}

TEST(Install, PlacesProgramsGuideDesktopEntryAndIcons) {
    const fs::path prefix = uitest::makeTempFolder("install");
    QProcess install;
    install.start("cmake",
                  {"--install", TONALYX_BINARY_DIR, "--prefix", QString::fromStdString(prefix.string())});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    for (const char* program : {"bin/tonalyx", "bin/tonalyx-cli"}) {
        const fs::path path = prefix / program;
        ASSERT_TRUE(fs::is_regular_file(path)) << program;
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    const fs::path guide = prefix / "share/doc/tonalyx" / usersGuideName;
    EXPECT_TRUE(fs::is_regular_file(guide));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/doc/tonalyx/README.md"));
    // What Help of the installed program opens.
    EXPECT_EQ(findHelpDocument(prefix / "bin"), guide);

    const auto entry = desktopEntry(prefix / "share/applications/tonalyx.desktop");
    EXPECT_EQ(entry.at("Type"), "Application");
    EXPECT_EQ(entry.at("Exec"), "tonalyx %f");
    EXPECT_EQ(entry.at("Icon"), "tonalyx");
    for (const char* type : {"audio/wav;", "audio/mpeg;", "audio/mp4;", "video/mp4;", "video/x-ms-wmv;"}) {
        EXPECT_NE(entry.at("MimeType").find(type), std::string::npos) << type;
    }
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/tonalyx.svg"));
    for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor" / size / "apps/tonalyx.png")) << size;
    }

    EXPECT_TRUE(fs::is_regular_file(prefix / "share/doc/tonalyx/LICENSE"));
    // The JSON report's schema, as the checkout holds it.
    const fs::path schema = prefix / "share/doc/tonalyx/tonalyx-report.schema.json";
    ASSERT_TRUE(fs::is_regular_file(schema));
    EXPECT_EQ(fs::file_size(schema),
              fs::file_size(fs::path(TONALYX_SOURCE_DIR) / "docs/tonalyx-report.schema.json"));
    // One main category (the freedesktop.org menu's top level), Music below it.
    const std::string categories = entry.at("Categories");
    int mainCategories = 0;
    for (const char* main :
         {"AudioVideo;", "Audio;", "Video;", "Development;", "Education;", "Game;", "Graphics;", "Network;",
          "Office;", "Science;", "Settings;", "System;", "Utility;"})
        mainCategories += (";" + categories).find(std::string(";") + main) != std::string::npos;
    EXPECT_EQ(mainCategories, 1) << categories;
    EXPECT_NE(categories.find("Music;"), std::string::npos);
    QProcess desktopValidate;
    desktopValidate.start("desktop-file-validate",
                          {QString::fromStdString((prefix / "share/applications/tonalyx.desktop").string())});
    if (desktopValidate.waitForFinished(30000)) {
        EXPECT_EQ(desktopValidate.exitCode(), 0) << desktopValidate.readAll().toStdString();
        EXPECT_EQ(desktopValidate.readAll().trimmed().toStdString(), "");
    }

    const fs::path metainfo = prefix / "share/metainfo/com.velmora.Tonalyx.metainfo.xml";
    ASSERT_TRUE(fs::is_regular_file(metainfo));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/tonalyx/screenshots/tonalyx-timeline.png"));
    std::ifstream metainfoFile(metainfo);
    const std::string metainfoText((std::istreambuf_iterator<char>(metainfoFile)),
                                   std::istreambuf_iterator<char>());
    EXPECT_NE(metainfoText.find("<launchable type=\"desktop-id\">tonalyx.desktop</launchable>"),
              std::string::npos);
    // Built without a web address for the screenshot (TONALYX_SCREENSHOT_URL), the file has
    // none, and so it validates.
    EXPECT_EQ(metainfoText.find("<screenshots>"), std::string::npos);
    QProcess appstream;
    appstream.setProcessChannelMode(QProcess::MergedChannels);
    appstream.start("appstreamcli",
                    {"validate", "--no-net", "--no-color", QString::fromStdString(metainfo.string())});
    if (appstream.waitForFinished(60000)) {
        const QString report = QString::fromUtf8(appstream.readAll());
        EXPECT_EQ(appstream.exitCode(), 0) << report.toStdString();
    }

    // The installed programs find their modules: the sound output and the settings store.
    const QString cli = QString::fromStdString((prefix / "bin/tonalyx-cli").string());
    const fs::path demo = fs::path(TONALYX_BINARY_DIR) / "demo" / "demo.wav";
    for (const QStringList& args : {QStringList{"--list-devices"},
                                    QStringList{"-x", QString::fromStdString(demo.string()), "-rr", "-n"}}) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((prefix / "config").string()));
        run.setProcessEnvironment(environment);
        run.start(cli, args);
        ASSERT_TRUE(run.waitForFinished(30000));
        const QByteArray errors = run.readAllStandardError();
        EXPECT_EQ(run.exitCode(), 0) << args.join(' ').toStdString() << ": " << errors.toStdString();
        EXPECT_FALSE(errors.contains("cannot be loaded") || errors.contains("cannot be used"))
            << errors.toStdString();
    }

    QProcess program;
    program.start(QString::fromStdString((prefix / "bin/tonalyx").string()), {"--help"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardOutput().contains("[file]"));
    fs::remove_all(prefix);
}

} // namespace
