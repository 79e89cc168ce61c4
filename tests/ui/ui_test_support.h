// Shared set-up of the window tests: an offscreen QApplication with one 1280 x 800
// screen created before the first test, a private settings folder per test process,
// and a recorder that stands in for the message box so that no test waits on a click.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QSize>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

// Texts and sizes in failure messages as such, not as arrays of bytes.
inline void PrintTo(const QString& text, std::ostream* stream) {
    *stream << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QSize& size, std::ostream* stream) {
    *stream << size.width() << "x" << size.height();
}

namespace uitest {

inline std::filesystem::path makeTempFolder(const std::string& name) {
    const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                       ("tonalyx-uitest-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    return base;
}

// The sound server is found through the same variables the tests change: pin it first.
inline void pinSoundServer() {
    namespace fs = std::filesystem;
    const char* home = std::getenv("HOME");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path configDir = config ? fs::path(config) : fs::path(home ? home : "/") / ".config";
    std::error_code error;
    if (!std::getenv("PULSE_SERVER")) {
        fs::path socket;
        if (runtime && fs::exists(fs::path(runtime) / "pulse" / "native", error)) {
            socket = fs::path(runtime) / "pulse" / "native";
        } else {
            for (const auto& entry : fs::directory_iterator(configDir / "pulse", error)) {
                const std::string name = entry.path().filename().string();
                if (name.size() > 8 && name.compare(name.size() - 8, 8, "-runtime") == 0 &&
                    fs::exists(entry.path() / "native", error)) {
                    socket = entry.path() / "native";
                }
            }
        }
        if (!socket.empty()) {
            ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        }
    }
    if (!std::getenv("PULSE_COOKIE") && fs::exists(configDir / "pulse" / "cookie", error)) {
        ::setenv("PULSE_COOKIE", (configDir / "pulse" / "cookie").c_str(), 1);
    }
}

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        pinSoundServer();
        // Settings and converted files of the tests stay in folders of their own.
        const std::filesystem::path home = makeTempFolder("env");
        // Windows go to one off-screen screen of a common laptop's size.
        std::ofstream(home / "screen.json") << R"({"screens": [{"name": "laptop", "x": 0, "y": 0,)"
                                            << R"( "width": 1280, "height": 800, "logicalDpi": 96,)"
                                            << R"( "logicalBaseDpi": 96, "dpr": 1}]})";
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + (home / "screen.json").string()).c_str(), 1);
        std::filesystem::create_directories(home / "config");
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        static int argc = 1;
        static char name[] = "tonalyx-test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        homeFolder = home;
        QApplication::setOrganizationName(QStringLiteral("Velmora"));
        QApplication::setApplicationName(QStringLiteral("Tonalyx"));
    }
    void TearDown() override {
        delete app;
        app = nullptr;
        std::error_code error;
        std::filesystem::remove_all(homeFolder, error);
    }

private:
    QApplication* app = nullptr;
    std::filesystem::path homeFolder;
};

inline ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Message {
    QString text;
    QString title;
    QMessageBox::Icon icon;
};

// Collects the boxes a dialog would have shown.
struct MessageRecorder {
    std::vector<Message> messages;
    auto function() {
        return [this](QWidget*, const QString& text, const QString& title, QMessageBox::Icon icon) {
            messages.push_back({text, title, icon});
        };
    }
};

// A bold font of the given line height: its lines fit, one pixel more would not.
inline void expectBoldFontOfLineHeight(const QFont& font, int lineHeight) {
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_LE(QFontMetrics(font).height(), lineHeight);
    QFont larger = font;
    larger.setPixelSize(font.pixelSize() + 1);
    EXPECT_GT(QFontMetrics(larger).height(), lineHeight);
}

inline std::filesystem::path settingsFile() {
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Velmora" / "Tonalyx.conf";
}

} // namespace uitest
