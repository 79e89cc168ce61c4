// The main dialog with its real form: control states, the status line, Open, Set,
// Clear, the option vector Play builds, Play's failure boxes and the close path.
#include "ui_test_support.h"

#include "audio/wave_writer.h"
#include "run/media_conversion.h"
#include "run/playback_session.h"
#include "run/run_options.h"
#include "ui/detect_display.h"
#include "ui/main_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tonalyx;

namespace {

// Fixture for the dialog tests. Each test starts without stored settings and with its own folder
// on disk, writes the songs it needs there, drives a MainDialog through its slots or through real
// clicks and keys, and reads the result from the form's widgets, the dialog's fields and the
// settings.
class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to happen before a test constructs its MainDialog, because the dialog fills its
        // fields from the stored settings while it is constructed.
        std::filesystem::remove(uitest::settingsFile());
        folder = uitest::makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Runs after the test body has returned, also after a failed ASSERT, so the dialog and its
    // other locals are gone before the files are.
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes a silent file a tenth of a second long: at 44100 Hz in stereo that is 4410 frames, or
    // 8820 samples. It suits tests that choose a file but don't listen to it.
    std::string writeWav(const std::string& name, uint32_t rate = 44100, uint16_t bits = 16,
                         uint16_t channels = 2) {
        const std::filesystem::path path = folder / name;
        std::vector<int32_t> samples(static_cast<size_t>(rate / 10) * channels, 0);
        // ASSERT_TRUE works only in functions that return void, so a failed write is recorded here
        // and the path is returned all the same.
        EXPECT_TRUE(wavtest::writeWav(path, samples, channels, rate, bits));
        return path.string();
    }

    // Both the object name set in the form and the type T have to match. The search covers the
    // whole tree below the dialog, so moving a widget into another layout or frame doesn't break
    // it, but renaming it does.
    template <typename T> static T* child(MainDialog& dialog, const char* name) {
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // A few seconds of a C major chord.
    std::string writeChord(const std::string& name, double seconds, uint32_t rate = 44100) {
        const std::filesystem::path path = folder / name;
        wavtest::Signal signal = wavtest::silence(static_cast<int>(rate), seconds);
        // MIDI notes 60, 64 and 67 are C, E and G. Each runs the full length, so the chord is the
        // same from the first sample to the last.
        for (double note : {60.0, 64.0, 67.0}) {
            wavtest::addTone(signal, static_cast<int>(rate), wavtest::midiFrequency(note), 0.0, seconds, 0.2);
        }
        std::vector<int32_t> samples;
        for (double v : signal) {
            // Scales to the 16-bit range: 1.0 becomes 32767 and 0.5 becomes 16383, as the cast
            // drops the fraction. Nothing is clamped, so the sum of the three tones has to stay
            // within -1 to 1.
            const int32_t s16 = static_cast<int32_t>(v * 32767.0);
            // The same value goes in twice, as left and right of one frame. This must agree with
            // the channel count of 2 passed to writeWav below.
            samples.push_back(s16);
            samples.push_back(s16);
        }
        EXPECT_TRUE(wavtest::writeWav(path, samples, 2, rate, 16));
        return path.string();
    }

    // Joins the recorded boxes into text for a failure message, so that a run that didn't start or
    // ended early says why in the test log.
    static std::string describe(const uitest::MessageRecorder& boxes) {
        std::string text;
        for (const auto& m : boxes.messages) {
            text += m.title.toStdString() + ": " + m.text.toStdString() + "\n";
        }
        return text;
    }

    std::filesystem::path folder;
};

TEST_F(MainDialogTest, StartsIdleWithTheTemplateTexts) {
    MainDialog dialog;
    // A child of a window that isn't shown reports itself as not visible, so without this the
    // checks for the hidden trace box, OK button and save button would pass whatever the form
    // says.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Tonalyx: Detect Musical Chords");
    EXPECT_FALSE(child<QPushButton>(dialog, "playButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog, "openButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog, "setButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog, "clearButton")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(dialog, "traceCheck")->isVisible());
    EXPECT_EQ(child<QCheckBox>(dialog, "traceCheck")->text(), "Generate trace output");
    EXPECT_FALSE(child<QPushButton>(dialog, "okButton")->isVisible());
    // Being the default button is what makes Enter in the dialog close it; the test of the Enter
    // key below depends on this.
    EXPECT_TRUE(child<QPushButton>(dialog, "closeButton")->isDefault());
    EXPECT_EQ(child<QPushButton>(dialog, "closeButton")->text(), "Close");
    EXPECT_TRUE(child<QLabel>(dialog, "platformText")->text().isEmpty());
    // With no file chosen the status line says how to start.
    EXPECT_EQ(child<QLabel>(dialog, "statusText")->text(), "Drop a song here or press Open");
    EXPECT_FALSE(child<QPushButton>(dialog, "saveChordsButton")->isVisible());
    uitest::expectBoldFontOfLineHeight(child<QLabel>(dialog, "statusText")->font(), 30);
    EXPECT_TRUE(child<QLineEdit>(dialog, "wavFileEdit")->isReadOnly());
    EXPECT_TRUE(child<QLineEdit>(dialog, "toolsFolderEdit")->isReadOnly());
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_FALSE(child<QToolButton>(dialog, "helpButton")->icon().isNull());
    EXPECT_FALSE(child<QToolButton>(dialog, "infoButton")->icon().isNull());
    EXPECT_EQ(child<QToolButton>(dialog, "helpButton")->iconSize(), QSize(64, 64));
    // With no settings file there is no stored window geometry, and -1 stands for that in these
    // fields.
    EXPECT_EQ(dialog.detectWindowWidth, -1);
    EXPECT_EQ(dialog.detectWindowLeft, -1);
    // A picture of the dialog for people to look at.
    dialog.grab().save(QStringLiteral(TONALYX_BINARY_DIR "/tests/tonalyx-main-dialog.png"));
}

TEST_F(MainDialogTest, OpenAcceptsPlayableAndConvertibleFilesOnly) {
    MainDialog dialog;
    uitest::MessageRecorder boxes;
    dialog.setMessageBox(boxes.function());
    // The capital extension is deliberate: accepting this file shows that the extension is
    // compared without regard to case.
    const std::string wav = writeWav("song.WAV");
    const std::filesystem::path mp3 = folder / "tune.mp3";
    // The content is plain text, so accepting this file shows that Open goes by the name and the
    // file's existence and leaves the content to the conversion.
    std::ofstream(mp3) << "not checked before conversion";
    const std::filesystem::path document = folder / "song.doc";
    std::ofstream(document) << "x";

    QString next;
    // The chooser captures next by reference, so each assignment to it below decides what the
    // following onOpen gets. The filter is checked again at every call, the cancelled one
    // included.
    dialog.setFileChooser([&](QWidget*, const QString& filter) {
        // Every supported extension in either case first, the audio and video filters,
        // then everything.
        const QString kinds =
            "Audio Files (*.wav *.mp3 *.m4a *.wma *.flac *.ogg *.oga *.opus *.aac *.aif *.aiff "
            "*.wv *.ape *.mka);;Video Files (*.wmv *.mp4 *.mkv *.mov *.avi *.webm)";
        EXPECT_TRUE(filter.startsWith("All supported files (*.wav *.WAV *.mp3 *.MP3 *.m4a *.M4A "))
            << filter.toStdString();
        EXPECT_TRUE(filter.contains(" *.webm *.WEBM);;" + kinds + ";;All files (*)")) << filter.toStdString();
        EXPECT_TRUE(filter.endsWith(";;All files (*)")) << filter.toStdString();
        return next;
    });
    next = QString::fromStdString(wav);
    dialog.onOpen();
    EXPECT_EQ(dialog.wavPath, wav);
    // The field shows only the file name, while wavPath keeps the full path that Play needs.
    EXPECT_EQ(child<QLineEdit>(dialog, "wavFileEdit")->text(), "song.WAV");
    EXPECT_TRUE(child<QPushButton>(dialog, "playButton")->isEnabled());

    next = QString::fromStdString(mp3.string());
    dialog.onOpen();
    EXPECT_EQ(dialog.wavPath, mp3.string());
    EXPECT_EQ(child<QLineEdit>(dialog, "wavFileEdit")->text(), "tune.mp3");

    // Three kinds of refusal: an existing file with an unsupported extension, a supported
    // extension with no file behind it, and a folder. After each the earlier choice, the mp3, has
    // to be still in place.
    for (const std::filesystem::path& bad : {document, folder / "missing.wav", folder}) {
        next = QString::fromStdString(bad.string());
        dialog.onOpen();
        EXPECT_EQ(dialog.wavPath, mp3.string()) << bad;
    }
    // One box for each refusal and none for the two accepted files. The ASSERT stops the test
    // before the indexing below if there are fewer.
    ASSERT_EQ(boxes.messages.size(), 3u);
    EXPECT_EQ(boxes.messages[0].text, "File not found or unacceptable format.");
    EXPECT_EQ(boxes.messages[0].title, "Invalid File");

    // An empty name means the user cancelled: the choice stays and no fourth box appears.
    next.clear(); // cancelled
    dialog.onOpen();
    EXPECT_EQ(dialog.wavPath, mp3.string());
    EXPECT_EQ(boxes.messages.size(), 3u);
}

TEST_F(MainDialogTest, SetAndClearChangeOnlyTheToolsFolder) {
    MainDialog dialog;
    const std::string wav = writeWav("a.wav");
    ASSERT_TRUE(dialog.chooseFile(wav));
    dialog.setFolderChooser([&](QWidget*) { return QString::fromStdString(folder.string()); });
    dialog.onSet();
    EXPECT_EQ(child<QLineEdit>(dialog, "toolsFolderEdit")->text().toStdString(), folder.string());
    // A cancelled folder dialog also returns an empty string, which must not be taken as a wish to
    // empty the field; only Clear does that.
    dialog.setFolderChooser([](QWidget*) { return QString(); }); // cancelled
    dialog.onSet();
    EXPECT_EQ(dialog.toolsFolderText().toStdString(), folder.string());
    dialog.onClear();
    EXPECT_TRUE(dialog.toolsFolderText().isEmpty());
    EXPECT_EQ(dialog.wavPath, wav);
    EXPECT_EQ(child<QLineEdit>(dialog, "wavFileEdit")->text(), "a.wav");
}

TEST_F(MainDialogTest, StatusLineShowsTheBaseName) {
    MainDialog dialog;
    // The file doesn't exist; the status line works from the path's text alone. Only the last
    // extension goes, so live.take2.wav becomes live.take2.
    dialog.setPlayingStatus(std::string("/music/live.take2.wav"));
    EXPECT_EQ(child<QLabel>(dialog, "statusText")->text(), "Now playing file: live.take2");
    // Without a path the line returns to its idle text. That is the starting hint as long as no
    // file is chosen and an empty line afterwards, as the last check shows.
    dialog.setPlayingStatus();
    EXPECT_EQ(child<QLabel>(dialog, "statusText")->text(), MainDialog::firstStartText());
    // Once a file is chosen the hint goes at once, Play with it, and the line empties as
    // before.
    EXPECT_TRUE(dialog.chooseFile(writeWav("chosen.wav")));
    EXPECT_TRUE(child<QLabel>(dialog, "statusText")->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>(dialog, "playButton")->isEnabled());
    dialog.setPlayingStatus();
    EXPECT_TRUE(child<QLabel>(dialog, "statusText")->text().isEmpty());
}

TEST_F(MainDialogTest, ALongNameInTheStatusLineIsShortenedWithAnEllipsis) {
    MainDialog dialog;
    // The dialog is shown first so that its layout gives the label its real size, which the text
    // is shortened to and measured against below.
    dialog.show();
    const QLabel* status = child<QLabel>(dialog, "statusText");
    // The two names wrap differently: the first has no spaces to break at, so its width is the
    // difficulty, while the second breaks between words and can grow too high.
    const struct {
        const char* name;
        std::string baseName;
    } cases[] = {
        {"one long word", "Recording_of_the_whole_evening_concert_in_the_old_town_hall_second_night"},
        {"many words", "The whole evening concert in the old town hall on the second night, with the encore"},
    };
    for (const auto& c : cases) {
        dialog.setPlayingStatus("/music/" + c.baseName + ".mp3");
        const QString text = status->text();
        EXPECT_TRUE(text.startsWith("Now playing file: ")) << c.name;
        // U+2026 is the single ellipsis character, not three full stops.
        EXPECT_TRUE(text.contains(QChar(0x2026))) << c.name << ": " << text.toStdString();
        // Its start and its end are still there.
        EXPECT_TRUE(text.contains(QString::fromStdString(c.baseName.substr(0, 6)))) << c.name;
        // The cut is in the middle of the name: for the first case "Record" and "ight" have to
        // survive, for the second "The wh" and "core". Both names are plain ASCII, so cutting by
        // bytes can't split a character.
        EXPECT_TRUE(text.endsWith(QString::fromStdString(c.baseName.substr(c.baseName.size() - 4))))
            << c.name;
        // The whole text fits the line's box as the label wraps it.
        const int margin = status->margin();
        // QLabel draws its text inside the contents rectangle less its margin on each side, so the
        // same space is taken off here.
        const QRect room = status->contentsRect().adjusted(margin, margin, -margin, -margin);
        // boundingRect wraps at the width of room but may return a larger rectangle: wider when
        // one word doesn't fit a line, higher when there are too many lines. Comparing both sides
        // therefore tells whether anything would be cut off.
        const QRect needed = QFontMetrics(status->font())
                                 .boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        EXPECT_LE(needed.width(), room.width()) << c.name;
        EXPECT_LE(needed.height(), room.height()) << c.name;
        // The full name is at hand.
        EXPECT_TRUE(status->toolTip().contains(QString::fromStdString(c.baseName))) << c.name;
    }
}

// An empty Tools Folder gives -rb; otherwise -rd is followed by the folder. Parsing both vectors
// then shows what they mean for a run: paramSource 1 and the current directory as work folder, or
// paramSource 0 and the given folder.
TEST(OptionVector, WithoutAndWithToolsFolder) {
    const std::vector<std::string> plain = MainDialog::buildOptionVector("/m/a.wav", QString());
    EXPECT_EQ(plain, (std::vector<std::string>{"-p", "/m/a.wav", "-n", "-rb"}));
    const std::vector<std::string> tools = MainDialog::buildOptionVector("/m/a.wav", "/opt/tools");
    EXPECT_EQ(tools, (std::vector<std::string>{"-p", "/m/a.wav", "-n", "-rd", "/opt/tools"}));

    RunOptions* parsed = nullptr;
    ASSERT_EQ(parseRunOptions(plain, parsed), 0);
    // The parser hands over a new object through the pointer and the caller owns it, so it goes
    // into a unique_ptr at once.
    std::unique_ptr<RunOptions> options(parsed);
    EXPECT_EQ(options->waveFile, "/m/a.wav");
    EXPECT_EQ(options->paramSource, 1);
    EXPECT_TRUE(options->noTrace);
    EXPECT_FALSE(options->scanOnly);
    EXPECT_EQ(options->workFolder, std::filesystem::current_path().string());

    ASSERT_EQ(parseRunOptions(tools, parsed), 0);
    // The second parse has put another object into parsed; reset takes that one and deletes the
    // first.
    options.reset(parsed);
    EXPECT_EQ(options->paramSource, 0);
    EXPECT_EQ(options->workFolder, "/opt/tools");
}

// Play's and Live's options are filled field by field; for a table of the dialog's
// settings they equal what the parser gives for the option vector the dialog passes (the
// improved check box set after the parse, as the window did), also where a path or a Tools
// Folder text reads as an option and is refused or obeyed as such.
TEST(OptionVector, PlayAndLiveOptionsEqualTheParseOfTheirVector) {
    // Besides a normal path there are non-ASCII letters, a relative path, one that begins with a
    // dash as options do, and an empty one. Each is combined with every Tools Folder text below.
    const std::vector<std::string> paths = {"/m/a.wav", "/tmp/Müsik/Ünïcødé song.wav", "relative.wav",
                                            "-relative.wav", ""};
    const std::vector<QString> toolsFolders = {QString(),         "/opt/tools", "tools folder", "/tmp",
                                               "/no-such-folder", "/x-no-such", "-w",           "-d7"};
    // Two settings of the check box, eight Tools Folder texts, and for each pair five paths for
    // Play and one Live run make 96 comparisons.
    for (const bool improved : {false, true}) {
        for (const QString& tools : toolsFolders) {
            // Takes the parser as the reference: it parses the vector and compares the return code
            // and error text with what the dialog's own function gave. A new field in RunOptions
            // has to be filled in both places, or this fails.
            const auto expect = [&](const std::vector<std::string>& vector, int32_t result,
                                    const RunOptions& value) {
                SCOPED_TRACE(::testing::PrintToString(vector) + (improved ? " improved" : ""));
                RunOptions* parsed = nullptr;
                const int32_t expectedResult = parseRunOptions(vector, parsed);
                std::unique_ptr<RunOptions> expected(parsed);
                // The improved mode has no option in the vector, so it is set on the parsed object
                // by hand, and only when the parse succeeded.
                if (expectedResult == 0)
                    expected->improvedMode = improved;
                EXPECT_EQ(result, expectedResult);
                // Read after a refusal too, so the parser has to hand over an object even when it
                // returns an error.
                EXPECT_EQ(value.errorText, expected->errorText);
                // After a refusal only the code and the error text count; the other fields may
                // differ, since parsing stopped partway.
                if (expectedResult == 0) {
                    EXPECT_TRUE(value == *expected);
                }
            };
            for (const std::string& path : paths) {
                RunOptions play;
                const int32_t result = MainDialog::playOptions(path, tools, improved, play);
                expect(MainDialog::buildOptionVector(path, tools), result, play);
            }
            // Live has no file path, so it is compared once for each Tools Folder text, outside
            // the loop over the paths.
            RunOptions live;
            const int32_t result = MainDialog::liveOptions(tools, improved, live);
            expect(MainDialog::buildLiveOptionVector(tools), result, live);
        }
    }
}

TEST_F(MainDialogTest, ToolsFolderIsReadAsItsFirstLineOfAtMost999Characters) {
    {
        // The inner scope destroys this QSettings, and so writes the value out, before the dialog
        // reads it.
        QSettings settings;
        settings.setValue("ToolsFolder", QString(1500, QChar(u'd')));
    }
    MainDialog dialog;
    // The field keeps all 1500 characters; the limit of 999 applies only when toolsFolderText
    // reads it.
    EXPECT_EQ(child<QLineEdit>(dialog, "toolsFolderEdit")->text().size(), 1500);
    EXPECT_EQ(dialog.toolsFolderText(), QString(999, QChar(u'd')));
    child<QLineEdit>(dialog, "toolsFolderEdit")->setText("/first\n/second");
    EXPECT_EQ(dialog.toolsFolderText(), "/first");
}

TEST_F(MainDialogTest, PlayReportsAMissingFileAndARejectedOptionVector) {
    MainDialog dialog;
    uitest::MessageRecorder boxes;
    dialog.setMessageBox(boxes.function());
    const std::string wav = writeWav("gone.wav");
    ASSERT_TRUE(dialog.chooseFile(wav));
    // The file was there when it was chosen, so chooseFile accepted it. Play has to check again,
    // as a file can vanish in between.
    std::filesystem::remove(wav);
    dialog.onPlay();
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text, "File missing.");
    EXPECT_EQ(boxes.messages[0].title, "Invalid File");
    EXPECT_EQ(dialog.detectionWindow, nullptr);

    // A Tools Folder text the parser takes for an unknown option.
    writeWav("gone.wav");
    // The field is read-only for the user, but setText still works on it.
    child<QLineEdit>(dialog, "toolsFolderEdit")->setText("-w");
    dialog.onPlay();
    ASSERT_EQ(boxes.messages.size(), 2u);
    EXPECT_EQ(boxes.messages[1].text, "\nDetector error: unrecognized option (-w)\n");
    EXPECT_EQ(boxes.messages[1].title, "Error Opening File");
    EXPECT_EQ(dialog.detectionWindow, nullptr);
    // A refused Play must leave the dialog idle, with the buttons enabled and no file name in the
    // status line.
    EXPECT_TRUE(child<QPushButton>(dialog, "playButton")->isEnabled());
    EXPECT_TRUE(child<QLabel>(dialog, "statusText")->text().isEmpty());
}

TEST_F(MainDialogTest, EnterClosesTheDialogAfterSavingAndEmptyingTheTempFolder) {
    MainDialog dialog;
    const std::string wav = writeWav("keep.wav");
    ASSERT_TRUE(dialog.chooseFile(wav));
    // Stands for a converted copy left by an earlier run; closing has to remove it.
    const std::filesystem::path leftover = dialog.mediaConverter().tempFolder() / "old.wav";
    std::ofstream(leftover) << "x";
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    child<QLineEdit>(dialog, "wavFileEdit")->setFocus();
    // A line edit passes Return on to its dialog, which presses the default button, here Close.
    // That is why the result below is Rejected and not Accepted.
    QTest::keyClick(child<QLineEdit>(dialog, "wavFileEdit"), Qt::Key_Return);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    QSettings settings;
    // The chosen file is stored with its full path although it was never played, and the Tools
    // Folder key is written even while the field is empty.
    EXPECT_EQ(settings.value("WaveLastPlayed").toString().toStdString(), wav);
    EXPECT_TRUE(settings.contains("ToolsFolder"));
}

TEST_F(MainDialogTest, PlayOpensTheWindowAndClosingTheDialogStopsTheRun) {
    MainDialog dialog;
    uitest::MessageRecorder boxes;
    dialog.setMessageBox(boxes.function());
    // Eight seconds of sound, so that the run is still going after the wait of 1.5 seconds below
    // and it is the closing that stops it.
    const std::string wav = writeChord("long chord.wav", 8.0);
    ASSERT_TRUE(dialog.chooseFile(wav));
    dialog.show();
    dialog.onPlay();
    ASSERT_NE(dialog.detectionWindow, nullptr) << describe(boxes);
    EXPECT_EQ(dialog.lastPlayedPath, wav);
    for (const char* name : {"playButton", "openButton", "setButton", "clearButton"}) {
        EXPECT_FALSE(child<QPushButton>(dialog, name)->isEnabled()) << name;
    }
    EXPECT_EQ(child<QLabel>(dialog, "statusText")->text(), "Now playing file: long chord");
    EXPECT_TRUE(dialog.detectionWindow->isVisible());

    // qWait keeps the event loop running, so the window can work and any error box would be
    // recorded meanwhile.
    QTest::qWait(1500);
    ASSERT_NE(dialog.detectionWindow, nullptr) << "the run ended early: " << describe(boxes);
    QSignalSpy finished(&dialog, &QDialog::finished);
    // The window has to be gone when reject returns: the checks below follow at once, with no
    // event loop in between.
    dialog.reject();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.detectionWindow, nullptr);
    EXPECT_TRUE(boxes.messages.empty()) << describe(boxes);
    EXPECT_TRUE(child<QLabel>(dialog, "statusText")->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>(dialog, "playButton")->isEnabled());
    // The window's geometry reached the settings that the close wrote.
    QSettings settings;
    EXPECT_GT(settings.value("DetectWindowWidth").toInt(), 0);
    EXPECT_GT(settings.value("DetectWindowHeight").toInt(), 0);
}

TEST_F(MainDialogTest, AfterPlayTheKeyboardGoesToTheDetectionWindow) {
    MainDialog dialog;
    uitest::MessageRecorder boxes;
    dialog.setMessageBox(boxes.function());
    ASSERT_TRUE(dialog.chooseFile(writeChord("focus.wav", 8.0)));
    dialog.show();
    // The dialog has to be active first, otherwise the check after the click wouldn't show that
    // Play moved the keyboard to the new window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(child<QPushButton>(dialog, "playButton"), Qt::LeftButton);
    ASSERT_NE(dialog.detectionWindow, nullptr) << describe(boxes);
    // A QPointer becomes null when the window is deleted, so the later isNull check notices a run
    // that ended in the meantime.
    QPointer<DetectDisplay> window = dialog.detectionWindow;
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.data()));
    EXPECT_EQ(QApplication::activeWindow(), window.data());

    // Enter goes where the keyboard is: it pauses the run and leaves the dialog open.
    QWidget* keyboard =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(keyboard, nullptr);
    // Had the keyboard stayed with the dialog, this would press its default button, Close, and
    // finished would count 1.
    QTest::keyClick(keyboard, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 0) << "Enter closed the program";
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_FALSE(window.isNull());
    ASSERT_NE(window->playbackSession(), nullptr);
    EXPECT_TRUE(window->playbackSession()->isPaused());
    dialog.reject();
}

TEST_F(MainDialogTest, AFinishedRunReturnsTheDialogToIdle) {
    MainDialog dialog;
    uitest::MessageRecorder boxes;
    dialog.setMessageBox(boxes.function());
    // The rate of 48000 Hz is the point here: this file is converted first, whereas the 44100 Hz
    // one in the test of closing is played from its own path.
    ASSERT_TRUE(dialog.chooseFile(writeChord("short.wav", 1.0, 48000)));
    dialog.onPlay();
    ASSERT_NE(dialog.detectionWindow, nullptr) << describe(boxes);
    // Played from the converted copy in the private temporary folder.
    EXPECT_EQ(dialog.lastPlayedPath, (dialog.mediaConverter().tempFolder() / "short.wav").string());
    // The name shown is still that of the song, although the converted copy is what plays.
    EXPECT_EQ(child<QLabel>(dialog, "statusText")->text(), "Now playing file: short");
    // Returns as soon as the window is gone; 15 seconds is only the limit for one second of sound
    // plus the start and end of the run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.detectionWindow == nullptr; }, 15000));
    EXPECT_TRUE(boxes.messages.empty()) << describe(boxes);
    EXPECT_TRUE(child<QLabel>(dialog, "statusText")->text().isEmpty());
    for (const char* name : {"playButton", "openButton", "setButton", "clearButton"}) {
        EXPECT_TRUE(child<QPushButton>(dialog, name)->isEnabled()) << name;
    }
}

} // namespace

// Three dialogs one after another share the settings file: the first stores 1, the second starts
// ticked and stores 0, the third starts unticked. Each goes out of scope without being closed, so
// the values can't come from the saving that the close does.
TEST_F(MainDialogTest, ImprovedDetectionIsRememberedAsSoonAsItIsTicked) {
    {
        MainDialog dialog;
        dialog.show();
        QCheckBox* check = child<QCheckBox>(dialog, "improvedCheck");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), "Improved detection");
        EXPECT_TRUE(check->isVisible());
        EXPECT_FALSE(check->isChecked());
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_TRUE(check->isChecked());
        // Stored at once, before the dialog closes.
        QSettings settings;
        EXPECT_EQ(settings.value("ImprovedDetection").toInt(), 1);
    }
    {
        MainDialog dialog;
        dialog.show();
        QCheckBox* check = child<QCheckBox>(dialog, "improvedCheck");
        ASSERT_NE(check, nullptr);
        EXPECT_TRUE(check->isChecked());
        QTest::mouseClick(check, Qt::LeftButton);
        QSettings settings;
        EXPECT_EQ(settings.value("ImprovedDetection").toInt(), 0);
    }
    MainDialog dialog;
    // Unticked because of the stored 0; the first dialog was unticked because there was no value
    // at all.
    EXPECT_FALSE(child<QCheckBox>(dialog, "improvedCheck")->isChecked());
}
