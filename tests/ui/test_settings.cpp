// The main dialog's persisted settings in a real QSettings file under a temporary
// XDG_CONFIG_HOME: first start, round trip, long paths, missing files, the geometry
// pair rules, what a save leaves alone, and stores that cannot be read or written.
#include "ui_test_support.h"

#include "audio/wave_writer.h"
#include "ui/main_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <fstream>
#include <optional>

using namespace tonalyx;

namespace {

// Each test starts with no settings file and a scratch folder of its own. Default-built QSettings
// objects and the dialog use the same store, so a test can prepare values for the dialog or check
// what it saved.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole settings folder goes, not just the file. A folder that does not exist is no
        // error for remove_all.
        std::filesystem::remove_all(uitest::settingsFile().parent_path());
        folder = uitest::makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // QSettings::setPath acts on the whole process, so a test that moved the store would send all
    // later tests to its deleted folder if this did not undo it.
    void TearDown() override {
        std::filesystem::remove_all(folder);
        // Back to the process's settings folder after a test moved it.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, std::getenv("XDG_CONFIG_HOME"));
        std::filesystem::remove_all(uitest::settingsFile().parent_path());
    }

    // Creates missing parent folders and writes a short silent file, then returns its path as
    // text. EXPECT_TRUE is used because gtest's ASSERT macros only work in functions returning
    // void.
    std::string writeWav(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(wavtest::writeWav(path, std::vector<int32_t>(400, 0), 2, 44100, 16));
        return path.string();
    }

    // The name must be the object name of a line edit inside the dialog: findChild gives null for
    // an unknown name, and the result is used unchecked.
    static QString boxText(MainDialog& dialog, const char* name) {
        return dialog.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
    }
    static bool playEnabled(MainDialog& dialog) {
        return dialog.findChild<QPushButton*>(QStringLiteral("playButton"))->isEnabled();
    }

    // Removed in TearDown with everything in it, including the stores of the tests that move their
    // settings here.
    std::filesystem::path folder;
};

TEST_F(SettingsTest, FirstStartIsEmptyAndTheCloseCreatesTheStore) {
    ASSERT_FALSE(std::filesystem::exists(uitest::settingsFile()));
    {
        MainDialog dialog;
        EXPECT_TRUE(boxText(dialog, "wavFileEdit").isEmpty());
        EXPECT_TRUE(boxText(dialog, "toolsFolderEdit").isEmpty());
        // -1 stands for an unknown size or position.
        EXPECT_EQ(dialog.detectWindowWidth, -1);
        EXPECT_EQ(dialog.detectWindowHeight, -1);
        EXPECT_EQ(dialog.detectWindowLeft, -1);
        EXPECT_EQ(dialog.detectWindowTop, -1);
        EXPECT_FALSE(playEnabled(dialog));
        EXPECT_TRUE(dialog.saveSettings());
    }
    ASSERT_TRUE(std::filesystem::exists(uitest::settingsFile()));
    QSettings settings;
    // A save leaves out the wave file when none is chosen and the geometry while it is unknown,
    // but writes the tools folder even when empty.
    EXPECT_FALSE(settings.contains("WaveLastPlayed"));
    EXPECT_TRUE(settings.contains("ToolsFolder"));
    // An absent key would read as an empty text too, so only the contains check above proves that
    // the key was written.
    EXPECT_EQ(settings.value("ToolsFolder").toString(), "");
    EXPECT_FALSE(settings.contains("DetectWindowWidth"));
    EXPECT_FALSE(settings.contains("DetectWindowLeft"));
}

TEST_F(SettingsTest, EverythingComesBackAfterARestart) {
    // Accented letters in both the folder and the file name show that the path survives storing
    // and loading unharmed.
    const std::string wav = writeWav(folder / "Müsik" / "sông.wav");
    {
        MainDialog dialog;
        ASSERT_TRUE(dialog.chooseFile(wav));
        dialog.findChild<QLineEdit*>(QStringLiteral("toolsFolderEdit"))->setText("/opt/tönalyx tools");
        dialog.detectWindowWidth = 640;
        dialog.detectWindowHeight = 360;
        // 0 is a valid position at the screen's edge and must not be taken for unknown.
        dialog.detectWindowLeft = 0;
        dialog.detectWindowTop = 25;
        // No explicit save here: closing through reject has to store the values itself.
        dialog.reject();
    }
    MainDialog dialog;
    EXPECT_EQ(dialog.wavPath, wav);
    // The box shows the bare file name, while wavPath keeps the full path.
    EXPECT_EQ(boxText(dialog, "wavFileEdit"), QString::fromUtf8("sông.wav"));
    EXPECT_EQ(boxText(dialog, "toolsFolderEdit"), QString::fromUtf8("/opt/tönalyx tools"));
    EXPECT_EQ(dialog.detectWindowWidth, 640);
    EXPECT_EQ(dialog.detectWindowHeight, 360);
    EXPECT_EQ(dialog.detectWindowLeft, 0);
    EXPECT_EQ(dialog.detectWindowTop, 25);
    EXPECT_TRUE(playEnabled(dialog));
    // Numbers stay numbers and texts stay texts in the file.
    std::ifstream file(uitest::settingsFile());
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Looks at the raw text because reading through QSettings would convert a quoted or otherwise
    // encoded number and hide the difference.
    EXPECT_NE(content.find("DetectWindowWidth=640"), std::string::npos) << content;
}

TEST_F(SettingsTest, TextsOfUpTo4999CharactersAreRestoredInFull) {
    // A file path as long as the system allows (its limit is below 4999 characters).
    std::filesystem::path deep = folder;
    // Each round adds 201 characters, a separator and a 200-character name, so the loop ends
    // between 3700 and 3900. With "/long.wav" the path stays below Linux's limit of 4096 bytes,
    // and each name below the usual 255.
    while (deep.string().size() < 3700) {
        deep /= std::string(200, 'd');
    }
    const std::string wav = writeWav(deep / "long.wav");
    // Each é takes two bytes in UTF-8, so these 4999 characters are 9998 bytes: a limit counted in
    // bytes would fail here.
    const QString longest = QString(4999, QChar(u'é'));
    {
        // The block ends before the dialog opens because QSettings writes its pending changes at
        // the latest when it is destroyed.
        QSettings settings;
        settings.setValue("WaveLastPlayed", QString::fromStdString(wav));
        settings.setValue("ToolsFolder", longest);
    }
    {
        MainDialog dialog;
        EXPECT_EQ(dialog.wavPath, wav);
        EXPECT_EQ(boxText(dialog, "toolsFolderEdit"), longest);
    }
    {
        QSettings settings;
        // One character more makes 5000, and the text is then dropped whole rather than cut to
        // 4999.
        settings.setValue("ToolsFolder", longest + QChar(u'x'));
    }
    MainDialog dialog;
    EXPECT_TRUE(boxText(dialog, "toolsFolderEdit").isEmpty());
}

TEST_F(SettingsTest, ARemovedFileIsForgottenButStaysStoredUntilAnotherIsChosen) {
    const std::string wav = writeWav(folder / "gone.wav");
    {
        QSettings settings;
        settings.setValue("WaveLastPlayed", QString::fromStdString(wav));
    }
    std::filesystem::remove(wav);
    {
        MainDialog dialog;
        EXPECT_TRUE(dialog.wavPath.empty());
        EXPECT_TRUE(boxText(dialog, "wavFileEdit").isEmpty());
        EXPECT_FALSE(playEnabled(dialog));
        // This close saves with no file chosen. Such a save does not touch WaveLastPlayed, so the
        // old path is still there below.
        dialog.reject();
    }
    QSettings settings;
    EXPECT_EQ(settings.value("WaveLastPlayed").toString().toStdString(), wav);
}

TEST_F(SettingsTest, AClearedToolsFolderIsStoredEmpty) {
    {
        QSettings settings;
        settings.setValue("ToolsFolder", "/somewhere");
    }
    {
        MainDialog dialog;
        EXPECT_EQ(boxText(dialog, "toolsFolderEdit"), "/somewhere");
        // Clearing only has a lasting effect if the empty text replaces the stored one. A save
        // that skipped empty texts would bring "/somewhere" back at the next start.
        dialog.onClear();
        dialog.reject();
    }
    {
        QSettings settings;
        EXPECT_TRUE(settings.contains("ToolsFolder"));
        EXPECT_EQ(settings.value("ToolsFolder").toString(), "");
    }
    MainDialog dialog;
    EXPECT_TRUE(boxText(dialog, "toolsFolderEdit").isEmpty());
}

// One set of stored geometry values and what the dialog should hold after loading them.
struct GeometryCase {
    const char* name;
    std::optional<QVariant> width, height, left, top; // as stored; nullopt: absent
    // In the order width, height, left, top, with -1 for unknown.
    int32_t expected[4];
};

TEST_F(SettingsTest, GeometryPairsAreValidTogetherOrUnknownTogether) {
    // Width and height must be above 0, left and top at least 0. One bad or missing value makes
    // its partner unknown too but leaves the other pair alone. 4294967291 is 2^32 - 5, the
    // unsigned reading of a 32-bit -5, and has to count as negative, not as a huge position.
    const GeometryCase cases[] = {
        {"all valid", 640, 480, 10, 20, {640, 480, 10, 20}},
        {"zero width", 0, 480, 10, 20, {-1, -1, 10, 20}},
        {"negative height", 640, -3, 10, 20, {-1, -1, 10, 20}},
        {"left -5", 640, 480, -5, 20, {640, 480, -1, -1}},
        {"top -1", 640, 480, 10, -1, {640, 480, -1, -1}},
        {"height missing", 640, std::nullopt, 0, 0, {-1, -1, 0, 0}},
        {"width not a number", "wide", 480, 10, 20, {-1, -1, 10, 20}},
        {"left as four bytes of -5", 640, 480, QVariant(qlonglong(4294967291LL)), 20, {640, 480, -1, -1}},
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {-1, -1, -1, -1}},
    };
    for (const GeometryCase& c : cases) {
        // Without this, a key absent from one case would still hold the value of the case before:
        // "height missing" would find the 480 of "top -1".
        std::filesystem::remove(uitest::settingsFile());
        {
            QSettings settings;
            const std::pair<const char*, const std::optional<QVariant>*> values[] = {
                {"DetectWindowWidth", &c.width},
                {"DetectWindowHeight", &c.height},
                {"DetectWindowLeft", &c.left},
                {"DetectWindowTop", &c.top}};
            for (const auto& [key, value] : values) {
                // The first star follows the pointer to the optional, the second in the call below
                // takes its value. An empty optional leaves the key unwritten.
                if (*value) {
                    settings.setValue(key, **value);
                }
            }
        }
        MainDialog dialog;
        EXPECT_EQ(dialog.detectWindowWidth, c.expected[0]) << c.name;
        EXPECT_EQ(dialog.detectWindowHeight, c.expected[1]) << c.name;
        EXPECT_EQ(dialog.detectWindowLeft, c.expected[2]) << c.name;
        EXPECT_EQ(dialog.detectWindowTop, c.expected[3]) << c.name;
    }
}

TEST_F(SettingsTest, GeometryNumbersBeyondAnyScreenAreClampedWhenRead) {
    // Values above 16384 are cut to it and 16384 itself passes, each number on its own. 3000000000
    // does not fit a signed 32-bit number: its bits read as -1294967296, so the size becomes
    // unknown instead of being clamped.
    const GeometryCase cases[] = {
        {"the largest numbers", 2147483647, 2147483647, 2147483647, 2147483647, {16384, 16384, 16384, 16384}},
        {"30000x30000", 30000, 30000, 0, 0, {16384, 16384, 0, 0}},
        {"a wide wall of screens", 16384, 4000, 16000, 3000, {16384, 4000, 16000, 3000}},
        {"as four bytes above the signed range",
         QVariant(qlonglong(3000000000LL)),
         480,
         10,
         20,
         {-1, -1, 10, 20}},
    };
    for (const GeometryCase& c : cases) {
        std::filesystem::remove(uitest::settingsFile());
        {
            QSettings settings;
            // The optionals are read unchecked, so every case in this table must fill all four
            // values.
            settings.setValue("DetectWindowWidth", *c.width);
            settings.setValue("DetectWindowHeight", *c.height);
            settings.setValue("DetectWindowLeft", *c.left);
            settings.setValue("DetectWindowTop", *c.top);
        }
        MainDialog dialog;
        EXPECT_EQ(dialog.detectWindowWidth, c.expected[0]) << c.name;
        EXPECT_EQ(dialog.detectWindowHeight, c.expected[1]) << c.name;
        EXPECT_EQ(dialog.detectWindowLeft, c.expected[2]) << c.name;
        EXPECT_EQ(dialog.detectWindowTop, c.expected[3]) << c.name;
    }
}

TEST_F(SettingsTest, ASaveKeepsWhatItDoesNotWrite) {
    {
        QSettings settings;
        settings.setValue("DetectWindowWidth", 700);
        settings.setValue("DetectWindowHeight", 400);
        settings.setValue("DetectWindowLeft", -5); // unknown position: not loaded, not rewritten
        settings.setValue("DetectWindowTop", 30);
        // A key outside the dialog's own values, to show that a save does not rewrite the store
        // from scratch.
        settings.setValue("Parameters/midiref_AgeFactor", "0.5");
    }
    {
        MainDialog dialog;
        EXPECT_EQ(dialog.detectWindowWidth, 700);
        EXPECT_EQ(dialog.detectWindowLeft, -1);
        EXPECT_TRUE(dialog.saveSettings());
    }
    QSettings settings;
    EXPECT_EQ(settings.value("DetectWindowWidth").toInt(), 700);
    EXPECT_EQ(settings.value("DetectWindowLeft").toInt(), -5);
    // Top was valid by itself, but -5 made the position unknown as a pair, so the save left both
    // stored numbers as they were.
    EXPECT_EQ(settings.value("DetectWindowTop").toInt(), 30);
    EXPECT_EQ(settings.value("Parameters/midiref_AgeFactor").toString(), "0.5");
}

TEST_F(SettingsTest, AStoreThatCannotBeReadIsNeitherReadNorOverwritten) {
    // The settings file's place is taken by a folder holding something of the user's.
    const std::filesystem::path config = folder / "config";
    // A folder cannot be opened as a settings file, so reading and writing both fail, whatever the
    // user's rights.
    std::filesystem::create_directories(config / "Velmora" / "Tonalyx.conf");
    std::ofstream(config / "Velmora" / "Tonalyx.conf" / "keep") << "mine";
    // Must come before the dialog is built, as setPath does not affect QSettings objects that
    // already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(config.string()));
    MainDialog dialog;
    EXPECT_TRUE(boxText(dialog, "wavFileEdit").isEmpty());
    EXPECT_EQ(dialog.detectWindowWidth, -1);
    EXPECT_FALSE(dialog.loadSettings());
    // A valid size gives the save something to write, so its failure is not for want of data.
    dialog.detectWindowWidth = 500;
    dialog.detectWindowHeight = 300;
    EXPECT_FALSE(dialog.saveSettings());
    EXPECT_TRUE(std::filesystem::is_directory(config / "Velmora" / "Tonalyx.conf"));
    EXPECT_TRUE(std::filesystem::exists(config / "Velmora" / "Tonalyx.conf" / "keep"));
}

TEST_F(SettingsTest, AFileThatCannotBeParsedIsNeitherReadNorOverwritten) {
    // The file really exists, so an empty wavPath below comes from refusing the settings and not
    // from a missing wave file.
    const std::string wav = writeWav(folder / "mine.wav");
    const struct {
        const char* name;
        std::string first, second; // the two section lines
    } cases[] = {
        {"the first section without its bracket", "[General", "[Parameters]"},
        {"a later section without its bracket", "[General]", "[Parameters"},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(uitest::settingsFile().parent_path());
        // Apart from the broken section line all values are usable. Had the dialog taken over
        // whatever could be parsed, some would show up in the checks below.
        const std::string content =
            c.first + "\nWaveLastPlayed=" + wav +
            "\nToolsFolder=/my/tools\nDetectWindowWidth=640\nDetectWindowHeight=360\n\n" + c.second +
            "\nmidiref_AgeFactor=0.5\n";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a dialog reads it.
        std::ofstream(uitest::settingsFile()) << content;
        // Twice in one process: Qt reports the error only to the first reader of a file.
        for (int start = 0; start < 2; ++start) {
            MainDialog dialog;
            EXPECT_TRUE(dialog.wavPath.empty()) << c.name;
            EXPECT_TRUE(boxText(dialog, "toolsFolderEdit").isEmpty()) << c.name;
            EXPECT_EQ(dialog.detectWindowWidth, -1) << c.name;
            EXPECT_FALSE(dialog.loadSettings()) << c.name;
            dialog.detectWindowWidth = 500;
            dialog.detectWindowHeight = 300;
            EXPECT_FALSE(dialog.saveSettings()) << c.name;
            // The close attempts a save as well, so the comparison below covers both ways of
            // saving.
            dialog.reject();
            std::ifstream file(uitest::settingsFile());
            const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(after, content) << c.name << ", start " << start;
        }
    }
}

TEST_F(SettingsTest, AStoreThatCannotBeWrittenFailsTheSaveQuietly) {
    const std::filesystem::path config = folder / "config";
    std::filesystem::create_directories(config);
    // A plain file bears the folder's name, so the settings file cannot be created beneath it.
    std::ofstream(config / "Velmora") << "a file where the settings folder belongs";
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(config.string()));
    // Declared before the dialog and therefore destroyed after it, so the recorder is there for as
    // long as the dialog can call it.
    uitest::MessageRecorder boxes;
    MainDialog dialog;
    dialog.setMessageBox(boxes.function());
    ASSERT_TRUE(dialog.chooseFile(writeWav(folder / "a.wav")));
    EXPECT_FALSE(dialog.saveSettings());
    dialog.reject(); // the close goes on regardless
    EXPECT_FALSE(dialog.isVisible());
    // Neither the failed save nor the close, which tries again, may bother the user with a
    // message.
    EXPECT_TRUE(boxes.messages.empty());
    std::ifstream file(config / "Velmora");
    std::string content;
    std::getline(file, content);
    // The obstacle itself must survive: a save may not replace it to make room for its folder.
    EXPECT_EQ(content, "a file where the settings folder belongs");
}

} // namespace
