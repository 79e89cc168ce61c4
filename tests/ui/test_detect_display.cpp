// The "Detected Chords" window end to end with the real player and the real sound
// server: results painted while the demo plays, Enter pauses and resumes, Esc stops
// within the stop wait, the window closes itself at the end, a failing run shows
// its text, the geometry goes back to the main dialog, and a play thread that
// outlives the stop wait touches nothing of the closed window.
#include "ui_test_support.h"

#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "audio/wave_writer.h"
#include "engine/detection_result.h"
#include "run/playback_session.h"
#include "run/run_options.h"
#include "support/key_pieces.h"
#include "ui/detect_display.h"
#include "ui/dialog_settings.h"
#include "ui/main_dialog.h"

using namespace tonalyx;

namespace {

// The two lines the window writes to the debug output.
struct DebugLines {
    // Qt calls a message handler on whichever thread logs, so each access to the list goes through
    // this mutex. As function-local statics, the mutex and the list are built on first use and
    // outlive every test and window.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    // Hands out the list unlocked; callers must hold mutex() for as long as they use the
    // reference.
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    // Records messages of every type and passes none on, so nothing reaches Qt's usual output
    // while it is installed.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard lock(mutex());
        lines().append(text);
    }
    // Counts only lines equal to the whole text. For a line whose tail varies, such as one ending
    // in a number, use containsStart().
    static int count(const QString& text) {
        std::lock_guard lock(mutex());
        return static_cast<int>(lines().count(text));
    }
    static bool containsStart(const QString& start) {
        std::lock_guard lock(mutex());
        for (const QString& line : lines())
            if (line.startsWith(start))
                return true;
        return false;
    }
    // The list is shared by all tests of the process, so without this a line from an earlier test
    // would spoil the exact counts.
    static void clear() {
        std::lock_guard lock(mutex());
        lines().clear();
    }
};

// Stands in for the message box, which would block until someone answers it. The returned function
// holds a pointer to this object, so the object must stay in place and outlive the window that
// uses it.
struct ErrorBoxes {
    std::vector<std::pair<QString, QString>> shown; // text, title
    DetectDisplay::ErrorBox function() {
        return
            [this](QWidget*, const QString& text, const QString& title) { shown.emplace_back(text, title); };
    }
};

class DetectDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = uitest::makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The handler in use before is kept, because TearDown has to put it back for the tests
        // that follow.
        previousHandler = qInstallMessageHandler(&DebugLines::handler);
        DebugLines::clear();
        // These tests are about the picture and the window around it: the chord
        // timeline below it has tests of its own (test_chord_timeline_window).
        ViewSettings view;
        // Loading first keeps the other view settings as they are; only the timeline switch
        // changes. The save has to come before a test opens its window.
        ASSERT_TRUE(view.load());
        view.showTimeline = false;
        ASSERT_TRUE(view.save());
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        std::filesystem::remove_all(folder);
    }

    // Takes ownership of the object that parseRunOptions leaves in the raw pointer. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value, so a test goes on after a
    // parse failure; the error text is read only if there is an object.
    static std::unique_ptr<RunOptions> parse(const std::vector<std::string>& args) {
        RunOptions* parsed = nullptr;
        EXPECT_EQ(parseRunOptions(args, parsed), 0) << (parsed ? parsed->errorText : "");
        return std::unique_ptr<RunOptions>(parsed);
    }

    // Opens the window for the options the way Play does.
    QPointer<DetectDisplay> open(MainDialog& dialog, std::unique_ptr<RunOptions> options,
                                 const std::string& path, ErrorBoxes& boxes) {
        // The window is registered in the dialog by hand, and the tests later check that closing
        // clears detectionWindow again. The caller gets a QPointer because the window deletes
        // itself: the pointer turns null then instead of dangling.
        dialog.lastPlayedPath = path;
        auto* window = new DetectDisplay(std::move(options), &dialog, {}, boxes.function());
        dialog.detectionWindow = window;
        // show() returns at once, so the test must run the event loop itself, with qWaitFor or
        // qWait, for results to be painted.
        window->show();
        return window;
    }

    // Writes an A minor triad (MIDI notes 57, 60 and 64) as 16-bit stereo and returns the path. A
    // length of 2.0 seconds gives 88200 frames, or 176400 samples.
    std::string writeChords(const std::string& name, double seconds) {
        const int rate = 44100;
        wavtest::Signal signal = wavtest::silence(rate, seconds);
        for (double note : {57.0, 60.0, 64.0})
            wavtest::addTone(signal, rate, wavtest::midiFrequency(note), 0.0, seconds, 0.2);
        std::vector<int32_t> samples;
        for (double v : signal) {
            // A value of 1.0 becomes 32767, the largest 16-bit sample, so the signal must stay
            // within -1 to 1. The same value is pushed twice because samples are interleaved, left
            // then right.
            samples.push_back(static_cast<int32_t>(v * 32767.0));
            samples.push_back(static_cast<int32_t>(v * 32767.0));
        }
        const std::filesystem::path path = folder / name;
        EXPECT_TRUE(wavtest::writeWav(path, samples, 2, rate, 16));
        return path.string();
    }

    // Waits until the window object is destroyed, not merely hidden. The pointer comes by
    // reference so that the lambda watches the caller's QPointer turn null.
    static bool waitClosed(const QPointer<DetectDisplay>& window, int ms) {
        return QTest::qWaitFor(
            [&] {
                // Delivers pending deleteLater() requests before looking, so a window that has
                // already scheduled its deletion counts as gone at this very check.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return window.isNull();
            },
            ms);
    }

    // Counts pixels that are not black, ignoring the alpha byte. The box is clipped to the image
    // first, so one that reaches outside is harmless and one that lies wholly outside gives 0.
    static int litPixels(const QImage& image, const QRect& box) {
        int count = 0;
        const QRect inside = box.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                    ++count;
        return count;
    }

    // Only exact 0xFF0000 counts; the blended pixels at the edges of smoothed letters do not.
    static int pureRedPixels(const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == 0xFF0000)
                    ++count;
        return count;
    }

    // Where "(Paused) " stands in front of the right-aligned title.
    static QRect pauseMarkerBox(const DetectDisplay& window, const QString& title) {
        // The title ends a twentieth of the width before the right edge, so the marker's place
        // follows from the text widths with and without it. For a width of 465 the right end is
        // 442; if the title is 60 wide and the marked title 130, the box covers 312 to 377 and the
        // title starts at 382. The 4 pixels taken off keep its first letter out of the count.
        const QImage& picture = window.displayPainter().picture();
        const QFontMetrics metrics(window.displayPainter().fonts().lookup(200000), &picture);
        const int w = picture.width() / picture.devicePixelRatio();
        const int h = picture.height() / picture.devicePixelRatio();
        const int plain = metrics.horizontalAdvance(title);
        const int marked = metrics.horizontalAdvance("(Paused) " + title);
        const int right = w - w / 20;
        return QRect(right - marked, h / 20, marked - plain - 4, metrics.height());
    }

    std::filesystem::path folder;
    QtMessageHandler previousHandler = nullptr;
};

const std::string demoPath = TONALYX_BINARY_DIR "/demo/demo.wav";

// What the window's picture needs at the window's resolution and pixel ratio.
QSize requiredSize(const DetectDisplay& window) {
    // The answer depends on the screen's resolution, so tests compute expected sizes from it at
    // run time instead of using fixed numbers.
    return window.displayPainter().requiredSize(window.logicalDpiY(), window.devicePixelRatioF());
}

// The text as the painter draws it at (x, y) in the row font, pixel for pixel, and inside
// the picture.
void expectPaintedText(const DetectDisplay& window, const QString& text, int x, int y, QRgb colour) {
    // Draws the same text on a black image of the same size and compares the two over the text's
    // rectangle. Font and position must therefore be worked out exactly as the painter does it.
    const QImage& picture = window.displayPainter().picture();
    const int width = window.width();
    const float points = DisplayPainter::pointsFor(window.height(), window.logicalDpiY());
    const QFont font = window.displayPainter().fonts().lookup(DisplayPainter::rowFontKey(points));
    const QFontMetrics metrics(font, &picture);
    const int right = x + metrics.horizontalAdvance(text);
    EXPECT_LE(right, width) << text.toStdString() << " is cut at " << width;
    QImage expected(picture.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    // A font given in points is scaled by the resolution of the image it is drawn on. Without
    // copying these values the letters could come out at another size and every comparison would
    // fail.
    expected.setDotsPerMeterX(picture.dotsPerMeterX());
    expected.setDotsPerMeterY(picture.dotsPerMeterY());
    {
        // The inner block ends the painter before the pixels of the image are read.
        QPainter draw(&expected);
        draw.setFont(font);
        draw.setPen(QColor(colour));
        // drawText() places the baseline at the point it is given, while y is the top of the row;
        // adding the ascent converts one to the other.
        draw.drawText(QPoint(x, y + draw.fontMetrics().ascent()), text);
    }
    int differing = 0;
    int lit = 0;
    // Stops at the picture's edge, as pixels beyond it cannot be read; text that reaches further
    // has already failed the width check above.
    for (int row = y; row < y + metrics.height(); ++row)
        for (int column = x; column < std::min(right, width); ++column) {
            differing += (picture.pixel(column, row) & 0xFFFFFF) != (expected.pixel(column, row) & 0xFFFFFF);
            lit += (picture.pixel(column, row) & 0xFFFFFF) == (colour & 0xFFFFFF);
        }
    EXPECT_EQ(differing, 0) << text.toStdString();
    // Two empty areas would also match, so some pixels must carry the full text colour to prove
    // that text was drawn at all.
    EXPECT_GT(lit, 10) << text.toStdString();
}

// The form's 465 x 286, grown to what the picture needs.
QSize firstStartSize(const DetectDisplay& window) {
    // expandedTo() takes the larger value in each direction separately: a need of 520 x 250 gives
    // 520 x 286.
    return QSize(465, 286).expandedTo(requiredSize(window));
}

} // namespace

TEST_F(DetectDisplayTest, DemoPlaysPausesAndStopsWithEsc) {
    ASSERT_TRUE(std::filesystem::exists(demoPath)) << demoPath;
    MainDialog dialog;
    ErrorBoxes boxes;
    QPointer<DetectDisplay> window = open(dialog, parse({"-p", demoPath, "-n", "-rb"}), demoPath, boxes);
    EXPECT_EQ(window->windowTitle(), "Detected Chords");
    // No saved geometry: the template's size, grown to what the picture needs.
    const QSize firstSize = firstStartSize(*window);
    EXPECT_EQ(window->size(), firstSize);
    EXPECT_EQ(window->displayPainter().titleText(), "demo");

    // Results arrive and are painted: the chord row has pure red, numbers change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window && window->lastPaintedSequenceNumber() > 0; }, 5000));
    // One painted result could be a single event; waiting for a different number shows that
    // pictures keep coming.
    const int32_t first = window->lastPaintedSequenceNumber();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window && window->lastPaintedSequenceNumber() != first; }, 5000));
    EXPECT_GT(pureRedPixels(window->displayPainter().picture()), 50);
    // The marker's place must be empty before the pause, or the lit pixels counted there later
    // would prove nothing.
    EXPECT_EQ(litPixels(window->displayPainter().picture(), pauseMarkerBox(*window, "demo")), 0);
    EXPECT_TRUE(window->playThreadRunning());

    // Enter pauses: the next picture carries the marker.
    QTest::keyClick(window.data(), Qt::Key_Return);
    EXPECT_TRUE(window->playbackSession()->isPaused());
    // The session is paused as soon as the key is handled, but the picture on screen is still the
    // old one. The marker can be looked for only after a newer result is painted.
    const int32_t atPause = window->lastPaintedSequenceNumber();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->lastPaintedSequenceNumber() != atPause; }, 4000));
    EXPECT_GT(litPixels(window->displayPainter().picture(), pauseMarkerBox(*window, "demo")), 30);
    const QImage pausedPicture = window->grab().toImage();
    // The file goes into the test's folder, which TearDown deletes, so it can be viewed only while
    // the test is held up.
    pausedPicture.save(QString::fromStdString((folder / "paused.png").string()));
    EXPECT_FALSE(pausedPicture.isNull());

    // Enter again resumes; pictures lose the marker.
    QTest::keyClick(window.data(), Qt::Key_Enter);
    // Both keys are covered: Key_Return, the main one, paused above, and Key_Enter, the keypad's,
    // resumes.
    EXPECT_FALSE(window->playbackSession()->isPaused());
    const int32_t resumed = window->lastPaintedSequenceNumber();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->lastPaintedSequenceNumber() != resumed; }, 4000));
    EXPECT_EQ(litPixels(window->displayPainter().picture(), pauseMarkerBox(*window, "demo")), 0);

    // Esc stops the run well within the stop wait and the window goes away.
    const auto before = std::chrono::steady_clock::now();
    QTest::keyClick(window.data(), Qt::Key_Escape);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    // keyClick() returns only after the window has handled the key, so the time includes the wait
    // for the play thread. Less than the full stop wait of 10500 ms means that the run ended and
    // was not given up.
    EXPECT_LT(took, 10500);
    // The dialog must forget the window during the close itself, before the object is deleted, so
    // this is checked ahead of waitClosed().
    EXPECT_EQ(dialog.detectionWindow, nullptr);
    ASSERT_TRUE(waitClosed(window, 2000));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(DebugLines::count("DetectDisplay: play thread ended"), 1);
    EXPECT_TRUE(DebugLines::containsStart("DetectionResult instances remaining: "));
    // The geometry went back to the main dialog.
    EXPECT_EQ(dialog.detectWindowWidth, firstSize.width());
    EXPECT_EQ(dialog.detectWindowHeight, firstSize.height());
    // No place was saved, so where the window opened is not known in advance; only negative
    // values, which mean "nothing saved", are ruled out.
    EXPECT_GE(dialog.detectWindowLeft, 0);
    EXPECT_GE(dialog.detectWindowTop, 0);
}

TEST_F(DetectDisplayTest, ClosesByItselfAtTheEndAndReturnsTheDialogToIdle) {
    MainDialog dialog;
    ErrorBoxes boxes;
    const std::string wav = writeChords("short chord.wav", 2.0);
    // The baseline is read before the window opens. The closing line must report the same number,
    // which shows that the run left no result behind without assuming that the count starts at 0.
    const int32_t liveBefore = DetectionResult::liveCount();
    dialog.setPlayingStatus(wav);
    QPointer<DetectDisplay> window = open(dialog, parse({"-p", wav, "-n", "-rb"}), wav, boxes);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitClosed(window, 15000));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    // The clock starts only after open() has returned, by which time the run may have begun, so a
    // 2.0 second file is given 500 ms of slack.
    EXPECT_GE(took, 1500); // it played in real time
    EXPECT_EQ(dialog.detectionWindow, nullptr);
    // The streamed text is evaluated only if the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().first.toStdString();
    EXPECT_EQ(DebugLines::count("DetectDisplay: play thread ended"), 1);
    EXPECT_EQ(DebugLines::count(QString("DetectionResult instances remaining: %1").arg(liveBefore)), 1);
}

TEST_F(DetectDisplayTest, TheCloseBoxStopsTheRunLikeEsc) {
    MainDialog dialog;
    ErrorBoxes boxes;
    // Eight seconds outlast the wait of up to 5 seconds for the first result, so the run is still
    // playing when the window is closed.
    const std::string wav = writeChords("close box.wav", 8.0);
    QPointer<DetectDisplay> window = open(dialog, parse({"-p", wav, "-n", "-rb"}), wav, boxes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window && window->lastPaintedSequenceNumber() > 0; }, 5000));
    // The pointer is used only before the close; the session must not be touched once the window
    // is going away.
    const PlaybackSession* session = window->playbackSession();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->hasPlayer());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(window->close());
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    EXPECT_LT(took, 10500);
    EXPECT_EQ(DebugLines::count("DetectDisplay: play thread ended"), 1); // ended, not given up
    EXPECT_EQ(dialog.detectionWindow, nullptr);
    ASSERT_TRUE(waitClosed(window, 2000));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DetectDisplayTest, FailingRunsShowTheirTextInTheErrorBox) {
    const std::string missing = (folder / "missing.wav").string();
    const std::string wav = writeChords("chord.wav", 1.0);
    // The second argument must be the wave file's path: the loop below uses args[1] for the dialog
    // and in failure messages.
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"-p", missing, "-n", "-rb"},
         "\nDetector error: unable to locate or read wave file (" + missing +
             "): No such file or directory\n"},
        {{"-p", wav, "-n", "-rb", "-d63"}, "\nDetector error: non-existent device requested\n"},
    };
    for (const Case& c : cases) {
        MainDialog dialog;
        ErrorBoxes boxes;
        QPointer<DetectDisplay> window = open(dialog, parse(c.args), c.args[1], boxes);
        // No key is pressed here: a run that fails has to close the window by itself after showing
        // its text.
        ASSERT_TRUE(waitClosed(window, 10000)) << c.args[1];
        ASSERT_EQ(boxes.shown.size(), 1u) << c.args[1];
        EXPECT_EQ(boxes.shown[0].second, "Tonalyx Error");
        if (!c.text.empty())
            EXPECT_EQ(boxes.shown[0].first.toStdString(), c.text);
        else
            EXPECT_TRUE(boxes.shown[0].first.startsWith("\nDetector error: "))
                << boxes.shown[0].first.toStdString();
        EXPECT_EQ(dialog.detectionWindow, nullptr);
    }
}

TEST_F(DetectDisplayTest, SavedGeometryIsAppliedAndLargeWindowsAreNotStored) {
    const std::string wav = writeChords("geometry.wav", 6.0);
    struct Case {
        int32_t width, height, left, top;
        QSize size; // expected at open, but never below what the picture needs
    } cases[] = {
        {0, 200, 10, 10, QSize(465, 286)},   // no saved width: the template's size
        {-1, -1, -1, -1, QSize(465, 286)},   // nothing saved
        {900, 300, -1, 40, QSize(900, 300)}, // a negative left keeps the current left
        {920, 360, 30, 50, QSize(920, 360)},
        {420, 260, 30, 50, QSize(420, 260)}, // smaller than the picture needs
    };
    for (const Case& c : cases) {
        MainDialog dialog;
        ErrorBoxes boxes;
        // The dialog carries the saved geometry, so these fields must be filled before open()
        // creates the window.
        dialog.detectWindowWidth = c.width;
        dialog.detectWindowHeight = c.height;
        dialog.detectWindowLeft = c.left;
        dialog.detectWindowTop = c.top;
        QPointer<DetectDisplay> window = open(dialog, parse({"-p", wav, "-n", "-rb"}), wav, boxes);
        // The size in use is also the one expected back at the close. If the picture needs 500 x
        // 280, the saved 420 x 260 opens and is stored as 500 x 280.
        const QSize size = c.size.expandedTo(requiredSize(*window));
        EXPECT_EQ(window->size(), size) << c.width;
        // With no saved width or a negative left, the corner does not come from the table, so
        // there is nothing to compare.
        if (c.width > 0 && c.left >= 0) {
            EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(c.left, c.top));
        }
        window->reject();
        ASSERT_TRUE(waitClosed(window, 5000));
        // Small enough: stored back as it was.
        EXPECT_EQ(dialog.detectWindowWidth, size.width());
        EXPECT_EQ(dialog.detectWindowHeight, size.height());
    }

    // Below 95 % of the desktop in both directions the geometry is stored; a window
    // as wide or as high as 95 % (or maximised) leaves the stored values unchanged.
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    // Adding 99 rounds 95 % up to a whole pixel, and one less is the largest width still below the
    // limit. A desktop 1366 wide has its limit at 1297.7: the division gives 1298, so 1297 is
    // stored and 1298 is not.
    const int justBelow = (desktop.width() * 95 + 99) / 100 - 1;
    struct Large {
        QSize size;
        bool stored;
    } larges[] = {
        {QSize(justBelow, 300), true},
        {QSize(justBelow + 1, 300), false},
        {QSize(900, (desktop.height() * 95 + 99) / 100), false},
        {desktop.size(), false},
    };
    for (const Large& c : larges) {
        MainDialog dialog;
        ErrorBoxes boxes;
        // These values must survive when the geometry is not stored. The place 5, 6 also differs
        // from the usual desktop corner 0, 0 to which the window is moved, so an unwanted store
        // shows up.
        dialog.detectWindowWidth = 900;
        dialog.detectWindowHeight = 250;
        dialog.detectWindowLeft = 5;
        dialog.detectWindowTop = 6;
        QPointer<DetectDisplay> window = open(dialog, parse({"-p", wav, "-n", "-rb"}), wav, boxes);
        // The rule looks at the whole window, frame included; the size stored is the inside.
        const QSize frame = window->frameGeometry().size() - window->size();
        // resize() sets the inside only. With a frame of 4 x 30, an outer size of 1215 x 300 needs
        // an inside of 1211 x 270.
        window->resize(c.size - frame);
        window->move(desktop.topLeft());
        // If the outer size came out differently, the case would no longer sit on its side of the
        // limit, so the test stops here.
        ASSERT_EQ(window->frameGeometry().size(), c.size);
        // Size and corner are read before the close, because the window no longer exists after
        // waitClosed().
        const QSize inside = window->size();
        const QPoint corner = window->frameGeometry().topLeft();
        window->reject();
        ASSERT_TRUE(waitClosed(window, 5000));
        EXPECT_EQ(dialog.detectWindowWidth, c.stored ? inside.width() : 900) << c.size.width();
        EXPECT_EQ(dialog.detectWindowHeight, c.stored ? inside.height() : 250) << c.size.height();
        EXPECT_EQ(dialog.detectWindowLeft, c.stored ? corner.x() : 5);
        EXPECT_EQ(dialog.detectWindowTop, c.stored ? corner.y() : 6);
    }
}

TEST_F(DetectDisplayTest, AtFirstStartTheKeyAndTheTuningAreSeen) {
    MainDialog dialog;
    ErrorBoxes boxes;
    QPointer<DetectDisplay> window = open(dialog, parse({"-p", demoPath, "-n", "-rb"}), demoPath, boxes);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    // A result with a key painted at the first start's size: its name after the Keys
    // row and the tuning after the Notes row lie inside the picture, drawn as they should be.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The current result must have a key, must be the one last painted, and the picture
            // must have the window's size. Otherwise the texts expected below could belong to
            // another result or layout. No event loop runs until they are compared, so no paint
            // event comes in between.
            const DetectionResult* shown = window ? window->resultPacer().current() : nullptr;
            return shown && shown->key >= 0 && shown->sequenceNumber == window->lastPaintedSequenceNumber() &&
                   window->displayPainter().picture().size() == window->size();
        },
        8000));
    const DetectionResult& shown = *window->resultPacer().current();
    const QImage& picture = window->displayPainter().picture();
    const int width = window->width();
    const int height = window->height();
    const float points = DisplayPainter::pointsFor(height, window->logicalDpiY());
    const QFont font = window->displayPainter().fonts().lookup(DisplayPainter::rowFontKey(points));
    const QFontMetrics metrics(font, &picture);
    const int step = metrics.horizontalAdvance("B#  ");
    // The rows are placed from the bottom up, each a text height plus a tenth of the window above
    // the next. With a height of 286 and text 20 high, Keys is at 238 and Notes at 190.
    const int keysY = height - metrics.height() - height / 10;
    const int notesY = keysY - metrics.height() - height / 10;
    // Finds where a row's twelve columns end. At width 465 a label 30 wide leaves g = 6, so the
    // end is 46 + 30 plus 12 steps. A label 50 wide gives g = -14, which shifts the start left: 32
    // + 50 plus 12 steps.
    const auto rowEnd = [&](const char* label) {
        const int g = width / 10 - metrics.horizontalAdvance(label) - 10;
        return (g >= 0 ? width / 10 : width / 10 + g) + metrics.horizontalAdvance(label) + 12 * step;
    };
    // The wording comes from the painter's own functions, so this test checks where and how the
    // texts are drawn, not how keys are spelled.
    const QString keyName =
        QString::fromStdString("  [" + DisplayPainter::keyNameText(shown.key, keyUsesFlats(shown.key)) + "]");
    const QString tuning = QString::fromStdString(DisplayPainter::tuningText(shown.tuning));
    const struct {
        QString text;
        int x, y;
        QRgb colour;
    } texts[] = {{keyName, rowEnd("Keys:"), keysY, qRgb(0, 255, 255)},
                 {tuning, rowEnd("Notes:"), notesY, qRgb(0, 0, 255)}};
    for (const auto& t : texts)
        expectPaintedText(*window, t.text, t.x, t.y, t.colour);

    // The smallest size the window takes is one at which everything is seen.
    EXPECT_EQ(window->minimumSize(), requiredSize(*window));
    // Qt holds resize() to the minimum size, so a request below it must end at exactly the
    // required size.
    window->resize(300, 150);
    EXPECT_EQ(window->size(), requiredSize(*window));
    window->reject();
    ASSERT_TRUE(waitClosed(window, 5000));
}

TEST_F(DetectDisplayTest, TheImprovedModeShowsTheKeyWithItsMode) {
    // A minor, played in the improved mode: the Keys row ends with "[A minor]" where the
    // default mode shows "[C/Am]".
    const std::filesystem::path path = folder / "aminor.wav";
    const wavtest::Signal song = keytest::piece(44100, keytest::aMinorCadence, 2.0, 2);
    ASSERT_TRUE(wavtest::writeWav(path, wavtest::toStereo(song, song, 16), 2, 44100, 16));
    auto options = parse({"-p", path.string(), "-n", "-rb"});
    // The mode is set on the parsed options directly, and before open(), which takes them over.
    options->improvedMode = true;
    MainDialog dialog;
    ErrorBoxes boxes;
    QPointer<DetectDisplay> window = open(dialog, std::move(options), path.string(), boxes);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    window->resize(900, 400);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Early results may have no local key yet, so the wait goes on past block 40. The
            // picture must also have been repainted at 900 x 400, since the font and the row
            // positions depend on the size.
            const DetectionResult* shown = window ? window->resultPacer().current() : nullptr;
            return shown && shown->localKey.valid() && shown->blockNumber > 40 &&
                   shown->sequenceNumber == window->lastPaintedSequenceNumber() &&
                   window->displayPainter().picture().size() == window->size();
        },
        15000));
    const DetectionResult& shown = *window->resultPacer().current();
    EXPECT_EQ(DisplayPainter::shownKeyText(shown, false), "A minor");
    EXPECT_EQ(shown.key, 0); // the major key of its signature, for the Keys row's colours
    const QImage& picture = window->displayPainter().picture();
    const int width = window->width();
    const int height = window->height();
    const float points = DisplayPainter::pointsFor(height, window->logicalDpiY());
    const QFontMetrics metrics(window->displayPainter().fonts().lookup(DisplayPainter::rowFontKey(points)),
                               &picture);
    // The same placement as rowEnd in the first-start test; a change to the painter's row layout
    // has to be followed in both.
    const int g = width / 10 - metrics.horizontalAdvance("Keys:") - 10;
    const int x = (g >= 0 ? width / 10 : width / 10 + g) + metrics.horizontalAdvance("Keys:") +
                  12 * metrics.horizontalAdvance("B#  ");
    expectPaintedText(*window, "  [A minor]", x, height - metrics.height() - height / 10, qRgb(0, 255, 255));
    window->reject();
    ASSERT_TRUE(waitClosed(window, 5000));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DetectDisplayTest, RememberedGeometryIsKeptOnTheScreen) {
    const std::string wav = writeChords("screen.wav", 6.0);
    // The available area leaves out panels and docks, so it can be smaller than the full desktop
    // that the 95 % rule uses.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The largest 32-bit signed number. Left plus width, both at this value, does not fit in 32
    // bits, so that case catches a plain addition when the window is fitted to the screen.
    constexpr int32_t most = 2147483647;
    const struct {
        const char* name;
        int32_t width, height, left, top;
    } cases[] = {
        {"left 2000", 500, 300, 2000, 100},
        {"1800x900", 1800, 900, 10, 10},
        {"the largest numbers", most, most, most, most},
        {"30000x30000", 30000, 30000, 0, 0},
        {"a size without a place", 30000, 30000, -1, -1},
    };
    for (const auto& c : cases) {
        MainDialog dialog;
        ErrorBoxes boxes;
        dialog.detectWindowWidth = c.width;
        dialog.detectWindowHeight = c.height;
        dialog.detectWindowLeft = c.left;
        dialog.detectWindowTop = c.top;
        QPointer<DetectDisplay> window = open(dialog, parse({"-p", wav, "-n", "-rb"}), wav, boxes);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data())) << c.name;
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << c.name << ": " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        // The picture is no larger than the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window && window->lastPaintedSequenceNumber() > 0; }, 5000));
        // The picture is measured in device pixels and the window in logical ones; dividing by the
        // pixel ratio makes them comparable.
        const QSize picture = window->displayPainter().picture().size() / window->devicePixelRatioF();
        EXPECT_EQ(picture, window->size()) << c.name;
        window->reject();
        ASSERT_TRUE(waitClosed(window, 5000));
        // What the close leaves for the settings is on the screen too.
        EXPECT_GT(dialog.detectWindowWidth, 0) << c.name;
        EXPECT_LE(dialog.detectWindowWidth, area.width()) << c.name;
        EXPECT_LE(dialog.detectWindowHeight, area.height()) << c.name;
        // The stored corner is that of the frame and the stored size that of the inside, so this
        // rectangle is no larger than the whole window. Without a saved place only the size is
        // checked.
        if (c.left >= 0) {
            EXPECT_TRUE(area.contains(QRect(dialog.detectWindowLeft, dialog.detectWindowTop,
                                            dialog.detectWindowWidth, dialog.detectWindowHeight)))
                << c.name << ": " << dialog.detectWindowLeft << "," << dialog.detectWindowTop;
        }
    }
}

TEST_F(DetectDisplayTest, PlayThreadThatOutlivesTheStopWaitTouchesNothingOfTheWindow) {
    // The trace goes to a named pipe that nobody reads yet: the run blocks opening it.
    const std::filesystem::path pipe = folder / "trace.fifo";
    // Opening a named pipe for writing waits until someone opens it for reading. The play thread
    // is stuck in that call and cannot notice a stop request, which forces the window through its
    // whole stop wait.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string wav = writeChords("blocked.wav", 3.0);
    MainDialog dialog;
    ErrorBoxes boxes;
    QPointer<DetectDisplay> window = open(dialog, parse({"-p", wav, "-o", pipe.string(), "-rb"}), wav, boxes);
    // Gives the play thread time to start and reach the blocking open before Esc is pressed.
    QTest::qWait(300);
    ASSERT_TRUE(window->playThreadRunning());

    const auto before = std::chrono::steady_clock::now();
    QTest::keyClick(window.data(), Qt::Key_Escape);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    // 21 steps of 500 ms, then the window gives up without a message.
    EXPECT_GE(took, 10500);
    EXPECT_LT(took, 12500);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dialog.detectionWindow, nullptr);
    ASSERT_TRUE(waitClosed(window, 2000));
    // The run is still blocked, so its last line cannot be there yet. Finding it later therefore
    // proves that the thread ended after the window had been deleted.
    EXPECT_EQ(DebugLines::count("DetectDisplay: play thread ended"), 0);

    // Now let the run go on: it sees the stop request and ends on its own.
    std::atomic<bool> done{false};
    // Reading needs a thread of its own because open() and read() can block, while this thread has
    // to keep the event loop running.
    std::thread reader([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY);
        char buffer[4096];
        // Draining the pipe keeps the run from blocking on a full buffer. read() returns 0 once
        // the writing end is closed, so the loop ends when the run lets go of its trace.
        while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
        done = true;
    });
    // This must be seen before TearDown removes the message handler. EXPECT is used so that a
    // timeout still leads to join(): destroying a thread that has not been joined would end the
    // whole test program.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return DebugLines::count("DetectDisplay: play thread ended") == 1; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    reader.join();
}
