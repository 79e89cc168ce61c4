// Shared set-up of the window tests: an offscreen QApplication created before the
// first test, a private settings folder per test process, and a recorder that
// stands in for the message box so that no test waits on a click.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace uitest {

inline std::filesystem::path makeTempFolder(const std::string& name) {
    const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                       ("tonalyx-uitest-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    return base;
}

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Settings and converted files of the tests stay in folders of their own.
        const std::filesystem::path home = makeTempFolder("env");
        std::filesystem::create_directories(home / "config");
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        static int argc = 1;
        static char name[] = "tonalyx-test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Velmora"));
        QApplication::setApplicationName(QStringLiteral("Tonalyx"));
    }
    void TearDown() override {
        delete app;
        app = nullptr;
    }

private:
    QApplication* app = nullptr;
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

inline std::filesystem::path settingsFile() {
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Velmora" / "Tonalyx.conf";
}

} // namespace uitest
