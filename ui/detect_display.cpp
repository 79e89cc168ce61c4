// Life of the detection window: start of the run, the 100 ms poll that takes the
// results over, their pacing and painting, pause and stop, and the close that hands
// the geometry back.
#include "ui/detect_display.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <QtDebug>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/path_parts.h"
#include "run/beat_grid.h"
#include "run/chords_used.h"
#include "run/playback_session.h"
#include "run/run_options.h"
#include "ui/chord_chart_printer.h"
#include "ui/dialog_settings.h"
#include "ui/main_dialog.h"
#include "ui/speed_bar.h"
#include "ui/transposed_result.h"
#include "ui/window_placement.h"
#include "ui_detect_display.h"

namespace tonalyx {

namespace {

// Keeps one view setting for the next window.
template <typename T> void remember(T ViewSettings::*field, T value) {
    // The settings are read anew before one field is changed, so what was stored elsewhere in the
    // meantime stays. When they cannot be read nothing is written, and the defaults in view do not
    // replace what is stored.
    ViewSettings view;
    if (view.load()) {
        view.*field = value;
        view.save();
    }
}

// The recording's base name serves as the run's title; without an owner the title is empty.
std::string titleFor(const MainDialog* owner) {
    return owner ? splitPath(owner->lastPlayedPath).baseName : std::string();
}

// Rows of the painter's note table: a moved note stays inside it.
constexpr int32_t noteTableRows = 73;
// A press that moves further than this (pixels) is a drag.
constexpr int dragDistance = 5;

bool askHowToPrint(QWidget* window, QPrinter& printer) {
    QPrintDialog dialog(&printer, window);
    dialog.setWindowTitle(DetectDisplay::tr("Print chords"));
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

// replayOptions has to copy the options before they are moved into the session. Members are
// initialised in the order the class declares them, not in the order of this list, so their
// declarations must keep that order. Null options leave default ones for a replay.
DetectDisplay::DetectDisplay(std::unique_ptr<RunOptions> options, MainDialog* ownerDialog,
                             ResultPacer::Clock clock, ErrorBox box)
    : QDialog(nullptr), ui(std::make_unique<Ui::DetectDisplay>()), owner(ownerDialog),
      replayOptions(options ? *options : RunOptions()),
      session(std::make_unique<PlaybackSession>(
          std::move(options), ownerDialog ? ownerDialog->sessionState() : nullptr, titleFor(ownerDialog))),
      pacer(clock ? std::move(clock) : ResultPacer::steadyClock()), errorBox(std::move(box)) {
    ui->setupUi(this);
    ui->okButton->hide();
    ui->cancelButton->hide();
    requiredSize = painter.requiredSize(logicalDpiY(), devicePixelRatioF());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The painter covers the whole client area; the background is never erased.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (!errorBox)
        errorBox = [](QWidget* window, const QString& text, const QString& title) {
            QMessageBox::critical(window, title, text);
        };
    connect(ui->okButton, &QPushButton::clicked, this, &DetectDisplay::onOk);
    connect(ui->cancelButton, &QPushButton::clicked, this, &DetectDisplay::onCancel);
    connect(&timer, &QTimer::timeout, this, &DetectDisplay::onTimer);
    // Qt's default coarse timer may be some percent off, which would make the strip move unevenly.
    frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer, &QTimer::timeout, this, &DetectDisplay::onFrame);
    saveChooser = askWhereToSaveChords;
    printChooser = askHowToPrint;
    setAcceptDrops(true);
    ViewSettings view;
    view.load();
    showTimeline = view.showTimeline;
    showDiagrams = view.showDiagrams;
    // Only the song's transposition and capo are set here. The pitch part comes from setStretch
    // below, and for live input it keeps its default.
    shownTransposition = Transposition{view.transpose, view.capo};
    stayOpen = view.stayOpenAtEnd;
    bar = new SpeedBar(this);
    connect(bar, &SpeedBar::changed, this, &DetectDisplay::setStretch);
    // The sound input is heard as it is, not through the stretcher: its names stay its
    // own, and what a song was played at is kept for the next song.
    const bool stretched = !session->live();
    showBar = stretched && view.showSpeedBar;
    bar->setVisible(showBar);
    // Called before onInitDialog starts the run, so the session knows its speed and pitch from the
    // beginning.
    if (stretched)
        setStretch(view.speed, view.pitch);
    // The picture's own need is kept apart before the band and the speed bar are added;
    // updateRequiredSize starts from it each time.
    pictureRequiredSize = requiredSize;
    updateRequiredSize();
    // Comes last because it places the window by the required size worked out just above and then
    // starts the run.
    onInitDialog();
}

DetectDisplay::~DetectDisplay() {
    // The timers stop first, so no tick meets a session that is being taken down.
    timer.stop();
    frameTimer.stop();
    // A run still going is stopped with the bounded wait.
    session.reset();
    // Results still waiting in the pacer would be counted in the line logged below.
    pacer.clear();
    qDebug("DetectionResult instances remaining: %d", DetectionResult::liveCount());
}

void DetectDisplay::onInitDialog() {
    timer.start(timerPeriod);
    frameTimer.start(framePeriod);

    // A remembered width above 0 tells that the main dialog holds a geometry from an earlier
    // window.
    if (owner && owner->detectWindowWidth > 0) {
        const QPoint current = pos();
        // A negative coordinate counts as not remembered, and that axis keeps the present
        // position. With left 200, top -1 and the window at (50, 80) the corner is (200, 80). One
        // remembered axis is enough to move the window.
        const bool placed = owner->detectWindowLeft >= 0 || owner->detectWindowTop >= 0;
        const QPoint corner(owner->detectWindowLeft >= 0 ? owner->detectWindowLeft : current.x(),
                            owner->detectWindowTop >= 0 ? owner->detectWindowTop : current.y());
        const QSize remembered(owner->detectWindowWidth,
                               owner->detectWindowHeight > 0 ? owner->detectWindowHeight : height());
        lastPainted = -1;
        placeOnScreen(corner, remembered, placed);
    } else {
        // First start: the form's size, grown to what the picture needs.
        placeOnScreen(pos(), size().expandedTo(requiredSize), false);
    }

    painter.setTitle(session->live() ? tr("Live input").toStdString() : session->snapshot().title);
    // Live results are shown as they come; set before the run starts so that the first one is
    // already treated so.
    pacer.setReleaseAtOnce(session->live());

    // The notice may come after the window is gone: it touches nothing of it.
    session->start([] { qDebug("DetectDisplay: play thread ended"); });

    update();
}

// Gives the screen containing the point, else the one with the smallest distance to it. May be
// null when there is no screen at all, which placeOnScreen checks.
QScreen* DetectDisplay::screenNear(QPoint point) const {
    if (QScreen* at = QGuiApplication::screenAt(point))
        return at;
    // A place on a screen that is gone: the screen nearest to it.
    QScreen* nearest = screen() ? screen() : QGuiApplication::primaryScreen();
    // -1 means that no screen has been measured yet. Of two equally near screens the first in Qt's
    // list is kept.
    int64_t best = -1;
    for (QScreen* candidate : QGuiApplication::screens()) {
        const QRect area = candidate->geometry();
        // The distance is 0 while the point lies within the screen's span on that axis. For a
        // screen with columns 0 to 1919 and a point at x 2500 it is 2500 - 1919 = 581. The sums
        // are in 64 bits because the squares of far coordinates do not fit in 32.
        const int64_t dx =
            std::max<int64_t>({int64_t{area.left()} - point.x(), 0, int64_t{point.x()} - area.right()});
        const int64_t dy =
            std::max<int64_t>({int64_t{area.top()} - point.y(), 0, int64_t{point.y()} - area.bottom()});
        const int64_t distance = dx * dx + dy * dy;
        if (best < 0 || distance < best) {
            best = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

// With move set, frameCorner is the wanted place and picks the screen. Without it, the window's
// centre picks the screen and the window is moved only when it has to be to fit. frameCorner
// includes the window frame, clientSize does not.
void DetectDisplay::placeOnScreen(QPoint frameCorner, QSize clientSize, bool move) {
    const QScreen* target = screenNear(move ? frameCorner : frameGeometry().center());
    if (!target)
        return;
    // Before the native window exists there is no handle and the margins count as 0. showEvent
    // therefore calls this method again once the frame is known.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QRect area = target->availableGeometry();
    // Never smaller than the picture needs, unless the screen itself is smaller.
    setMinimumSize(requiredSize.boundedTo(area.size().shrunkBy(frame)).expandedTo(QSize(1, 1)));
    // minimumSize() is the value set just above, so that call has to come first.
    WindowPlace place = fitWindow(frameCorner, clientSize, frame, area, minimumSize());
    // Live's Stop and the dialog's other buttons stay reachable.
    if (owner && owner->isVisible())
        place.frameTopLeft = clearOfDialog(QRect(place.frameTopLeft, place.clientSize.grownBy(frame)),
                                           owner->controlsOnScreen(), owner->frameGeometry(), area);
    // Compared after both adjustments, so a shift made only to clear the main dialog counts as
    // well.
    const bool moved = place.frameTopLeft != frameCorner;
    if (move || moved)
        QDialog::move(place.frameTopLeft);
    // Resizes when the wanted size is not the present one or when fitting changed it.
    if (clientSize != size() || place.clientSize != clientSize)
        resize(place.clientSize);
    // The settings keep what is in use, so that a close does not store the old numbers again.
    if (owner && owner->detectWindowWidth > 0 && (moved || place.clientSize != clientSize)) {
        owner->detectWindowWidth = place.clientSize.width();
        owner->detectWindowHeight = place.clientSize.height();
        // The corner is stored only when both coordinates were remembered; otherwise -1 would be
        // replaced and an unremembered place would count as chosen.
        if (owner->detectWindowLeft >= 0 && owner->detectWindowTop >= 0) {
            owner->detectWindowLeft = place.frameTopLeft.x();
            owner->detectWindowTop = place.frameTopLeft.y();
        }
    }
}

void DetectDisplay::setVisible(bool visible) {
    QDialog::setVisible(visible);
    if (visible) {
        raise();
        activateWindow();
    }
}

void DetectDisplay::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The frame is known once the window is shown: the whole of it must be on the screen.
    if (!shownOnce) {
        // Later shows leave the window where the user has put it.
        shownOnce = true;
        placeOnScreen(frameGeometry().topLeft(), size(), false);
    }
}

bool DetectDisplay::playThreadRunning() const {
    return session && session->running();
}

// The 100 ms poll. It hands new results to the pacer and asks for a repaint, and it notices the
// end of the run, which either waits at the end or closes the window.
void DetectDisplay::onTimer() {
    // onCancel may open an error box, whose own event loop lets this timer fire again. Those
    // nested ticks return here.
    if (timerDepth > 0)
        return;
    ++timerDepth;
    // A session that has no player yet is not running either, but that must not be taken for the
    // end of the run.
    if (session && session->hasPlayer()) {
        if (session->running()) {
            takePublishedResults();
            // Asked for even when no result came: paintEvent is where the pacer is asked what is
            // due, so without it results already waiting would not appear in time.
            update();
        } else if (!atEnd) {
            // A run that failed, or a live run, closes the window as always.
            if (stayOpen && !session->live() && session->errorText().empty())
                waitAtEnd();
            else
                onCancel();
        }
    }
    // The window still exists here even after onCancel, since deleteLater deletes it only when
    // control is back in the event loop.
    --timerDepth;
}

// Hands the session's new results to the pacer, each with the time that loop rounds have added so
// far. The pacer needs the wave format before it is given results, as times are worked out from
// the sample rate.
void DetectDisplay::takePublishedResults() {
    std::vector<std::unique_ptr<DetectionResult>> results = session->takeResults();
    if (results.empty())
        return;
    pacer.setWaveFormat(session->snapshot().format);
    // The improved mode's results follow the heard frame, whatever chose the mode (the
    // check box or the parameters).
    pacer.setFollowSound(pacedBySound || session->analysisMode() == AnalysisMode::Improved);
    // Set by forgetShownPlace after a seek or a replay. The new starting place is known only from
    // the first result that arrives, so the restart waits for it. Clearing lastPosition keeps the
    // jump from being taken for a loop round.
    if (pacerRestart) {
        pacerRestart = false;
        pacer.restartAt(*results.front());
        lastPosition = -1;
        loopLater = 0;
    }
    const int64_t rate = pacer.format().samplesPerSec;
    const int64_t step = session->hopFrames();
    for (std::unique_ptr<DetectionResult>& result : results) {
        // At 44100 frames a second with a step of 4410, a block at 88200 followed by one at 44100
        // adds (88200 + 4410 - 44100) * 1000 / 44100 = 1100 ms. The block's own 1000 ms become
        // 2100, right after the 2000 of the one before.
        const int64_t position = result->position.u.sample;
        // Where a loop went back to its start the block sounds right after the one
        // before, so its time goes on from there.
        if (lastPosition >= 0 && position != lastPosition + step && rate > 0)
            loopLater += static_cast<int32_t>((lastPosition + step - position) * 1000 / rate);
        lastPosition = position;
        pacer.append(std::move(result), loopLater);
    }
}

// The heard place in milliseconds on the same running time as the results, loop rounds included;
// -1 while nothing sounds or the rate is unknown. It updates lastHeard and heardLater, so it is
// more than a getter.
int32_t DetectDisplay::heardTime() {
    const int64_t heard = session ? session->soundingFrame() : -1;
    const int64_t rate = pacer.format().samplesPerSec;
    if (heard < 0 || rate <= 0)
        return -1;
    // The heard frame goes back only where the loop went back to its start.
    if (hasLoop() && lastHeard >= 0 && heard < lastHeard)
        heardLater += static_cast<int32_t>((loopEnd - loopStart) * 1000 / rate);
    lastHeard = heard;
    return static_cast<int32_t>(std::min<int64_t>(heard * 1000 / rate + heardLater, INT32_MAX));
}

DisplayPainter::RunState DetectDisplay::runState() const {
    // onCancel lets the session go before the window is deleted, so there may be none.
    if (!session)
        return {};
    const PlaybackSession::Snapshot snapshot = session->snapshot();
    return {snapshot.paused, static_cast<int32_t>(snapshot.format.samplesPerSec)};
}

// The strip and the diagrams stand side by side in one band below the picture, so the taller one
// sets its height and the two are not added.
int32_t DetectDisplay::bandHeight() const {
    const int32_t strip = showTimeline ? TimelineStrip::heightFor(logicalDpiY()) : 0;
    const int32_t diagrams = showDiagrams ? ChordDiagramPanel::heightFor(logicalDpiY()) : 0;
    return std::max(strip, diagrams);
}

// The picture gets what the band and the speed bar leave, at least one pixel row. The strip and
// the diagrams take their place from this rectangle.
QRect DetectDisplay::pictureRect() const {
    const int below = bandHeight() + speedBarRect().height();
    if (below == 0)
        return rect();
    return QRect(0, 0, width(), std::max(1, height() - below));
}

QRect DetectDisplay::stripRect() const {
    if (!showTimeline)
        return {};
    const QRect picture = pictureRect();
    const QRect diagrams = diagramRect();
    // QRect::bottom() is the last row inside, hence the + 1. In a window 600 high with a band of
    // 150 and a bar of 40, the picture has rows 0 to 409 and the strip starts at 410 with 600 -
    // 410 - 40 = 150 rows.
    return QRect(0, picture.bottom() + 1, width() - diagrams.width(),
                 std::max(0, height() - picture.height() - speedBarRect().height()));
}

QRect DetectDisplay::diagramRect() const {
    if (!showDiagrams)
        return {};
    const QRect picture = pictureRect();
    // Beside the strip it keeps its width (at most two thirds of the window's); alone it
    // takes the band.
    const int panel =
        showTimeline ? std::min(ChordDiagramPanel::widthFor(logicalDpiY()), width() * 2 / 3) : width();
    // At 96 dpi the panel wants 560 pixels. A window 900 wide allows 600 and gives it the 560; one
    // 780 wide allows 520, and the strip keeps the other 260.
    return QRect(width() - panel, picture.bottom() + 1, panel,
                 std::max(0, height() - picture.height() - speedBarRect().height()));
}

ChordDiagramPanel::Chords DetectDisplay::diagramChords() const {
    const std::shared_ptr<const SongScanResult> song = songChords();
    const bool scanned = song && song->errorText.empty();
    const int64_t heard = session ? session->soundingFrame() : -1;
    // paintedChord and paintedKey are kept as detected, since chordsAt moves them by the shift.
    // Moved ones would be shifted twice.
    return ChordDiagramPanel::chordsAt(scanned ? &song->chords : nullptr, heard, paintedChord, paintedKey,
                                       shownTransposition.shift());
}

QRect DetectDisplay::speedBarRect() const {
    if (!showBar)
        return {};
    const int barHeight = SpeedBar::heightFor(logicalDpiY());
    return QRect(0, height() - barHeight, width(), barHeight);
}

void DetectDisplay::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    bar->setGeometry(speedBarRect());
}

// Draws the parts that the update region touches: the picture from the pacer's due results, then
// the strip, then the diagrams. The pacer is told the heard time first, because that decides what
// is due.
void DetectDisplay::paintEvent(QPaintEvent* event) {
    const QRect picture = pictureRect();
    if (event->rect().intersects(picture)) {
        bool painted = false;
        const int32_t shift = shownTransposition.shift();
        if (pacer.followsSound())
            pacer.setHeardTime(heardTime());
        // Asked again after each drawing, as a later result may be due by now. The loop ends when
        // nothing is due or the due result is the one drawn last. Setting lastPainted to -1
        // elsewhere makes the result on display count as new, so it is drawn again.
        for (const DetectionResult* result = pacer.due(); result && result->sequenceNumber != lastPainted;
             result = pacer.due()) {
            lastPainted = result->sequenceNumber;
            lastPaintedPosition = result->position.u.sample;
            // Taken from the result before it is transposed, for diagramChords.
            paintedChord = result->chords.empty() ? ChordValue{} : result->chords.front().chord();
            paintedKey = result->key;
            if (shift == 0)
                painter.drawResult(runState(), *result, *this, picture);
            else
                painter.drawResult(runState(), transposedResult(*result, shift, noteTableRows), *this,
                                   picture);
            painted = true;
        }
        // Nothing new is due: the window keeps its last picture.
        if (!painted)
            painter.repaintLast(*this, picture);
    }
    if (showTimeline && event->rect().intersects(stripRect()))
        paintStrip();
    if (showDiagrams && event->rect().intersects(diagramRect())) {
        // Kept so that onFrame can tell whether the chords have changed since this drawing.
        drawnDiagramChords = diagramChords();
        // Qt allows one active QPainter on a widget at a time. The one in paintStrip has ended by
        // now, as it lives only in that method.
        QPainter target(this);
        diagramPanel.paint(target, diagramRect(), drawnDiagramChords, shownTransposition);
    }
}

// Draws the strip with the playhead, the loop or the drag in progress, and a status text in place
// of chords that are not there. A song whose scan failed is passed as null.
void DetectDisplay::paintStrip() {
    const std::shared_ptr<const SongScanResult> song = songChords();
    const int32_t rate = song ? song->chords.sampleRate : 0;
    const int64_t reported = session ? session->soundingFrame() : -1;
    TimelineStrip::View view;
    view.position = playhead.update(reported, rate, std::chrono::steady_clock::now());
    view.transposition = shownTransposition;
    // While dragging, the loop that a release would set now is shown instead of the one in force.
    // A paint carries no modifiers, so the keyboard is asked; pressing Shift during the drag
    // changes the preview at the next frame.
    if (dragging && pressFrame >= 0 && dragFrame >= 0) {
        const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
        const BarLoop dragged = draggedLoop(pressFrame, dragFrame, held);
        view.loopStart = dragged.start;
        view.loopEnd = dragged.end;
    } else {
        view.loopStart = loopStart;
        view.loopEnd = loopEnd;
    }
    view.status = stripStatusText().toStdString();
    // A pointer into the scan result; the shared pointer song keeps it alive until the strip is
    // painted.
    if (song)
        view.beats = &song->beats;
    if (atEnd)
        view.notice = tr("At the end: Enter plays again").toStdString();
    QPainter target(this);
    strip.paint(target, stripRect(), song && song->errorText.empty() ? &song->chords : nullptr, view);
    // stripSampleAt measures clicks against this position, so that they hit what was on the
    // screen.
    lastDrawnPosition = view.position;
    ++stripPaints;
}

QString DetectDisplay::stripStatusText() const {
    const std::shared_ptr<const SongScanResult> song = songChords();
    // A live run has no song to scan.
    if (session && session->live())
        return tr("Live input: no song to show");
    if (!song)
        return tr("Scanning the song for its chords...");
    if (!song->errorText.empty())
        return tr("No chord timeline: %1").arg(QString::fromStdString(song->errorText));
    return {};
}

// Only asks for repaints and takes no results. The strip is redrawn at every frame because its
// playhead moves; limiting the update to its rectangle leaves the picture alone.
void DetectDisplay::onFrame() {
    if (!isVisible())
        return;
    if (showTimeline)
        update(stripRect());
    // The diagrams are drawn again only when their chords change.
    if (showDiagrams && diagramChords() != drawnDiagramChords)
        update(diagramRect());
}

// The minimum is held to the room on the screen; a larger one would keep the window from fitting
// there.
void DetectDisplay::fitRequiredSize() {
    updateRequiredSize();
    const QScreen* here = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize room = here ? here->availableGeometry().size() : requiredSize;
    setMinimumSize(requiredSize.boundedTo(room).expandedTo(QSize(1, 1)));
}

// Begins again from pictureRequiredSize, so repeated calls do not add the band and the bar twice.
// At 96 dpi the diagrams need 560 pixels in width, or 752 with the strip's two inches beside them.
void DetectDisplay::updateRequiredSize() {
    requiredSize = pictureRequiredSize;
    requiredSize.rheight() += bandHeight();
    // Beside the diagrams the strip keeps room for a few chords.
    if (showDiagrams)
        requiredSize.setWidth(std::max(requiredSize.width(), ChordDiagramPanel::widthFor(logicalDpiY()) +
                                                                 (showTimeline ? logicalDpiX() * 2 : 0)));
    if (showBar)
        requiredSize.rheight() += SpeedBar::heightFor(logicalDpiY());
}

void DetectDisplay::setTimelineShown(bool shown) {
    showInBand(showTimeline, &ViewSettings::showTimeline, shown);
}

void DetectDisplay::setDiagramsShown(bool shown) {
    showInBand(showDiagrams, &ViewSettings::showDiagrams, shown);
}

// part is a reference to the member showTimeline or showDiagrams, and remembered is the matching
// field of the settings. Both have to name the same thing.
void DetectDisplay::showInBand(bool& part, bool ViewSettings::*remembered, bool shown) {
    if (shown == part)
        return;
    // Measured before part changes. If the strip were 100 high and the diagrams 150, showing the
    // diagrams beside the strip would add 50 to the window, not 150.
    const int32_t before = bandHeight();
    part = shown;
    remember(remembered, shown);
    // The minimum has to be renewed before the resize: when a part is hidden, the old one would
    // hold the window at its former height.
    fitRequiredSize();
    // The picture keeps its size: the window grows or shrinks by the band.
    resize(std::max(minimumWidth(), width()), std::max(minimumHeight(), height() + bandHeight() - before));
    update();
}

// Values out of range are clamped, so the keys and the menu may ask for one step too many. The
// pitch is left as it is, because it changes the sound and not just the names.
void DetectDisplay::setTransposition(int32_t semitones, int32_t capo) {
    shownTransposition.semitones = std::clamp(semitones, -Transposition::largest, Transposition::largest);
    shownTransposition.capo = std::clamp(capo, 0, Transposition::highestCapo);
    ViewSettings view;
    if (view.load()) {
        view.transpose = shownTransposition.semitones;
        view.capo = shownTransposition.capo;
        view.save();
    }
    // The result on display is drawn again with the new names.
    lastPainted = -1;
    update();
}

// Sets the speed in percent and the pitch in semitones for the session, the bar, the names shown
// and the settings. Without a session the values are still kept, and playAgain gives them to the
// next run.
void DetectDisplay::setStretch(int32_t speedPercent, int32_t semitones) {
    speed = std::clamp(speedPercent, SpeedBar::slowest, SpeedBar::fastest);
    shownTransposition.pitch = std::clamp(semitones, SpeedBar::lowestPitch, SpeedBar::highestPitch);
    if (session)
        session->setStretch(speed, shownTransposition.pitch);
    // Once the speed has left 100 the results follow the heard frame for the rest of the window's
    // life: going to 80 and back to 100 does not switch it off.
    pacedBySound = pacedBySound || speed != 100;
    if (pacedBySound)
        pacer.setFollowSound(true);
    bar->showValues(speed, shownTransposition.pitch);
    ViewSettings view;
    // Saved only when something differs, so the constructor's call with the loaded values normally
    // writes nothing.
    if (view.load() && (view.speed != speed || view.pitch != shownTransposition.pitch)) {
        view.speed = speed;
        view.pitch = shownTransposition.pitch;
        view.save();
    }
    // The result on display is drawn again with the names moved as the sound is.
    lastPainted = -1;
    update();
}

// Does nothing when the bar is already as asked, so the speed and pitch keys can call it at each
// press.
void DetectDisplay::setSpeedBarShown(bool shown) {
    if (shown == showBar)
        return;
    showBar = shown;
    remember(&ViewSettings::showSpeedBar, shown);
    fitRequiredSize();
    const int barHeight = SpeedBar::heightFor(logicalDpiY());
    resize(width(), std::max(minimumHeight(), height() + (shown ? barHeight : -barHeight)));
    // A resize that leaves the size as it was sends no resizeEvent, so the bar is also placed
    // here.
    bar->setGeometry(speedBarRect());
    bar->setVisible(shown);
    lastPainted = -1;
    update();
}

// The session's own scan comes first; keptSong stands in when the session is gone or has none.
// Null means that no scan has ended, while a scan that failed is returned with its errorText set,
// so callers check both.
std::shared_ptr<const SongScanResult> DetectDisplay::songChords() const {
    if (session)
        if (std::shared_ptr<const SongScanResult> song = session->songChords())
            return song;
    return keptSong;
}

void DetectDisplay::setStayOpenAtEnd(bool stay) {
    stayOpen = stay;
    remember(&ViewSettings::stayOpenAtEnd, stay);
    // Unticked while waiting: the window closes as it would have.
    if (!stay && atEnd)
        onCancel();
}

void DetectDisplay::waitAtEnd() {
    // Keeps onTimer from handling the same end again at its next tick.
    atEnd = true;
    // Taken while the ended session is still there, since playAgain replaces it.
    keptSong = songChords();
    setWindowTitle(tr("Detected Chords (at the end)"));
    update();
}

// Starts a new run in the same window, from the given frame. It works only while the window waits
// at the end and is not closing. The run gets a copy of replayOptions, so the options remain for
// further replays.
void DetectDisplay::playAgain(int64_t from) {
    if (!atEnd || closing)
        return;
    atEnd = false;
    setWindowTitle(tr("Detected Chords"));
    // The ended run goes (its thread is joined), a new one of the same options starts.
    session = std::make_unique<PlaybackSession>(std::make_unique<RunOptions>(replayOptions),
                                                owner ? owner->sessionState() : nullptr, painter.titleText());
    // The scan already made is handed over so that the strip has its chords at once. This and the
    // stretch, loop and seek below come before start, so the run begins with them in force.
    session->reuseSongChords(keptSong);
    // The new run sounds as the ended one did, as the names shown say.
    session->setStretch(speed, shownTransposition.pitch);
    if (hasLoop())
        session->setLoop(loopStart, loopEnd);
    if (from > 0)
        session->seek(from);
    forgetShownPlace();
    session->start([] { qDebug("DetectDisplay: play thread ended"); });
    update();
}

// Used after a seek and before a replay. The next batch of results then sets the pacer's new start
// in takePublishedResults.
void DetectDisplay::forgetShownPlace() {
    // Nothing of the old place may be shown again.
    pacer.clear();
    pacerRestart = true;
    // Without this, a seek backwards inside a loop would look to heardTime like a loop round and
    // add the loop's length.
    lastHeard = -1;
    heardLater = 0;
    playhead.reset();
}

// The drag may go either way: from 90000 to 40000 gives 40000 to 90000. Without Shift, or while no
// beats are known, the ends stay exactly where the mouse put them.
BarLoop DetectDisplay::draggedLoop(int64_t from, int64_t to, Qt::KeyboardModifiers modifiers) const {
    const std::shared_ptr<const SongScanResult> song = songChords();
    if (!(modifiers & Qt::ShiftModifier) || !song || song->beats.empty())
        return {std::min(from, to), std::max(from, to)};
    return barLoop(song->beats, from, to, song->chords.sampleRate, song->chords.frames);
}

// At the end there is no run left to move, so a new one is started from sample. Otherwise the
// session jumps first and what was waiting for the old place is dropped.
void DetectDisplay::seekTo(int64_t sample) {
    if (!session || sample < 0)
        return;
    if (atEnd) {
        playAgain(sample);
        return;
    }
    session->seek(sample);
    forgetShownPlace();
    update();
}

void DetectDisplay::setLoop(int64_t start, int64_t end) {
    if (!session || end <= start)
        return;
    // The members are set before seekTo: at the end that starts a new run, and playAgain reads the
    // loop from them. An empty or reversed range has been turned away above.
    loopStart = start;
    loopEnd = end;
    session->setLoop(start, end);
    seekTo(start);
}

// Playback goes on from where it is. loopLater and heardLater keep their values, because the
// blocks still to come are later by the rounds already played.
void DetectDisplay::clearLoop() {
    loopStart = loopEnd = 0;
    if (session)
        session->setLoop(0, 0);
    update();
}

void DetectDisplay::jumpToChordChange(bool forward) {
    const std::shared_ptr<const SongScanResult> song = songChords();
    if (!song || !song->errorText.empty() || !session)
        return;
    // Before the first sound the frame is -1 and the search starts from 0.
    const int64_t now = std::max<int64_t>(session->soundingFrame(), 0);
    const int64_t target =
        forward ? nextChordChange(song->chords, now) : previousChordChange(song->chords, now);
    // A target at or past the last frame is not sought, and playback just goes on.
    if (target < song->chords.frames)
        seekTo(target);
}

// Gives -1 when the strip is hidden or has no chords to show, and the mouse handlers then leave
// the press to QDialog.
int64_t DetectDisplay::stripSampleAt(QPoint point) const {
    const std::shared_ptr<const SongScanResult> song = songChords();
    if (!showTimeline || !song || !song->errorText.empty())
        return -1;
    return TimelineStrip::sampleAt(stripRect(), point.x(), point.y(), song->chords, lastDrawnPosition);
}

// A press on the strip only notes its place. Whether it means a seek or a loop is decided at the
// release.
void DetectDisplay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressFrame = stripSampleAt(event->position().toPoint());
        pressed = pressFrame >= 0;
        dragging = false;
        pressPoint = event->position().toPoint();
        if (pressed)
            return;
    }
    QDialog::mousePressEvent(event);
}

void DetectDisplay::mouseMoveEvent(QMouseEvent* event) {
    if (pressed) {
        const QPoint at = event->position().toPoint();
        // manhattanLength adds both axes: 3 right and 3 down make 6, which is over the 5 allowed.
        // Once set, dragging stays set even if the mouse comes back to where it started.
        if ((at - pressPoint).manhattanLength() > dragDistance)
            dragging = true;
        if (dragging) {
            const QRect area = stripRect();
            // The height of the press is kept and x is held inside the strip, so a drag goes on
            // when the mouse wanders off it and stops at its edges.
            const QPoint inside(std::clamp(at.x(), area.left(), area.right()), pressPoint.y());
            dragFrame = stripSampleAt(inside);
        }
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void DetectDisplay::mouseReleaseEvent(QMouseEvent* event) {
    if (pressed && event->button() == Qt::LeftButton) {
        pressed = false;
        // A drag that ended on its starting frame, or found none, makes no loop and counts as a
        // click, which seeks.
        if (dragging && dragFrame >= 0 && dragFrame != pressFrame) {
            // With Shift held the loop goes from bar line to bar line.
            const BarLoop loop = draggedLoop(pressFrame, dragFrame, event->modifiers());
            setLoop(loop.start, loop.end);
        } else {
            seekTo(pressFrame);
        }
        dragging = false;
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

QString DetectDisplay::chordChart() const {
    const std::shared_ptr<const SongScanResult> song = songChords();
    if (!song || !song->errorText.empty())
        return {};
    return QString::fromStdString(
        songChordsText(*song, ChordsFileType::Chart, painter.titleText(), shownTransposition));
}

bool DetectDisplay::saveChords(const QString& path, ChordsFileType type, QString& reason) const {
    const std::shared_ptr<const SongScanResult> song = songChords();
    if (!song) {
        reason = tr("The song is still being scanned.");
        return false;
    }
    return saveSongChords(*song, type, painter.titleText(), shownTransposition, path, reason);
}

void DetectDisplay::onSaveChords() {
    if (!songChords()) {
        errorBox(this, tr("The song is still being scanned; try again in a moment."), tr("Save chords"));
        return;
    }
    ChordsFileType type = ChordsFileType::Chart;
    QString suggested = QString::fromStdString(painter.titleText());
    // With a known recording the suggestion lies in its folder: /music/song.wav with the title
    // song gives /music/song.txt. Without one it is the bare title.
    if (owner && !owner->wavPath.empty())
        suggested = QString::fromStdString(
            (std::filesystem::path(owner->wavPath).parent_path() / (painter.titleText() + ".txt")).string());
    const QString path = saveChooser(this, suggested, type);
    // An empty path means the choice was cancelled.
    if (path.isEmpty())
        return;
    QString reason;
    if (!saveChords(path, type, reason))
        errorBox(this, tr("The chords could not be saved to %1: %2").arg(path, reason), tr("Save chords"));
}

bool DetectDisplay::printChords(QPagedPaintDevice& device, QString& reason) const {
    const std::shared_ptr<const SongScanResult> song = songChords();
    if (!song) {
        reason = tr("The song is still being scanned.");
        return false;
    }
    if (!song->errorText.empty()) {
        reason = QString::fromStdString(song->errorText);
        return false;
    }
    std::vector<ChordDiagrams> diagrams;
    // chordsUsed already moves the chords by the shift, which is the form chordDiagramsFor
    // expects. The transposition is still passed on for the capo.
    for (const UsedChord& used : chordsUsed(song->chords, shownTransposition.shift()))
        diagrams.push_back(chordDiagramsFor(used.chord, used.key, shownTransposition));
    return printChordChart(device, chordChart(), diagrams, reason);
}

void DetectDisplay::onPrintChords() {
    if (!songChords()) {
        errorBox(this, tr("The song is still being scanned; try again in a moment."), tr("Print chords"));
        return;
    }
    // A PDF file beside the recording unless the dialog is told otherwise.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setDocName(QString::fromStdString(painter.titleText()));
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    std::filesystem::path pdf = painter.titleText() + ".pdf";
    if (owner && !owner->wavPath.empty())
        pdf = std::filesystem::path(owner->wavPath).parent_path() / pdf;
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    // The printer is set up before the chooser sees it, so these values are what the dialog starts
    // from. On false nothing is printed.
    if (!printChooser(this, printer))
        return;
    QString reason;
    if (!printChords(printer, reason))
        errorBox(this, tr("The chords could not be printed: %1").arg(reason), tr("Print chords"));
}

void DetectDisplay::onCopyChords() {
    const QString chart = chordChart();
    // Without a chart the clipboard keeps what it had.
    if (!chart.isEmpty())
        QGuiApplication::clipboard()->setText(chart);
}

// The menu is built anew each time it opens, so ticks and enabled entries match the present state.
// Its actions go with it when the method returns; the same keys are handled by keyPressEvent while
// no menu is open.
void DetectDisplay::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* timeline =
        menu.addAction(tr("Chord &timeline"), this, [this] { setTimelineShown(!showTimeline); });
    timeline->setCheckable(true);
    timeline->setChecked(showTimeline);
    timeline->setShortcut(Qt::Key_T);
    QAction* stay =
        menu.addAction(tr("Stay open at the &end"), this, [this] { setStayOpenAtEnd(!stayOpen); });
    stay->setCheckable(true);
    stay->setChecked(stayOpen);
    // A live run closes the window at its end whatever this setting says.
    stay->setEnabled(!session || !session->live());
    QAction* diagrams =
        menu.addAction(tr("Chord d&iagrams"), this, [this] { setDiagramsShown(!showDiagrams); });
    diagrams->setCheckable(true);
    diagrams->setChecked(showDiagrams);
    diagrams->setShortcut(Qt::Key_D);
    menu.addSeparator();
    // The actions below work from this copy, which is also what the capo's ticks are set from.
    const Transposition now = shownTransposition;
    menu.addAction(tr("Transpose &up"), this, [this, now] { setTransposition(now.semitones + 1, now.capo); })
        ->setShortcut(Qt::Key_Plus);
    menu.addAction(tr("Transpose &down"), this,
                   [this, now] { setTransposition(now.semitones - 1, now.capo); })
        ->setShortcut(Qt::Key_Minus);
    QMenu* capo = menu.addMenu(tr("&Capo"));
    for (int32_t fret = 0; fret <= Transposition::highestCapo; ++fret) {
        QAction* action = capo->addAction(fret == 0 ? tr("No capo") : tr("Fret %1").arg(fret), this,
                                          [this, now, fret] { setTransposition(now.semitones, fret); });
        action->setCheckable(true);
        action->setChecked(fret == now.capo);
    }
    // Resets transposition and capo only. The pitch is part of the sound and has its own entry in
    // the submenu below.
    menu.addAction(tr("&Original key"), this, [this] { setTransposition(0, 0); })
        ->setEnabled(now.capo != 0 || now.semitones != 0);
    QMenu* sound = menu.addMenu(tr("S&peed and pitch"));
    sound->menuAction()->setEnabled(!session || !session->live());
    QAction* barShown = sound->addAction(tr("Speed &bar"), this, [this] { setSpeedBarShown(!showBar); });
    barShown->setCheckable(true);
    barShown->setChecked(showBar);
    const int32_t pitchNow = shownTransposition.pitch;
    sound
        ->addAction(tr("&Slower"), this,
                    [this, pitchNow] { setStretch(speed - SpeedBar::speedStep, pitchNow); })
        ->setShortcut(Qt::Key_BracketLeft);
    sound
        ->addAction(tr("&Faster"), this,
                    [this, pitchNow] { setStretch(speed + SpeedBar::speedStep, pitchNow); })
        ->setShortcut(Qt::Key_BracketRight);
    sound->addAction(tr("Pitch &down"), this, [this, pitchNow] { setStretch(speed, pitchNow - 1); })
        ->setShortcut(Qt::Key_BraceLeft);
    sound->addAction(tr("Pitch &up"), this, [this, pitchNow] { setStretch(speed, pitchNow + 1); })
        ->setShortcut(Qt::Key_BraceRight);
    sound->addAction(tr("The song's own speed and pitch"), this, [this] { setStretch(100, 0); })
        ->setEnabled(speed != 100 || pitchNow != 0);
    menu.addSeparator();
    const bool chordsKnown = songChords() && songChords()->errorText.empty();
    menu.addAction(tr("&Save chords..."), this, &DetectDisplay::onSaveChords)->setEnabled(chordsKnown);
    menu.addAction(tr("&Print chords..."), this, &DetectDisplay::onPrintChords)->setEnabled(chordsKnown);
    menu.addAction(tr("C&opy chords"), this, &DetectDisplay::onCopyChords)->setEnabled(chordsKnown);
    if (hasLoop()) {
        menu.addSeparator();
        menu.addAction(tr("C&lear loop"), this, &DetectDisplay::clearLoop)->setShortcut(Qt::Key_Escape);
    }
    menu.exec(event->globalPos());
}

void DetectDisplay::dragEnterEvent(QDragEnterEvent* event) {
    // Accepted only when dropEvent will find a file as well, so the cursor does not promise a drop
    // that does nothing.
    if (owner && event->mimeData()->hasUrls() && !MainDialog::droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void DetectDisplay::dropEvent(QDropEvent* event) {
    const QString path = owner ? MainDialog::droppedFile(event->mimeData()) : QString();
    if (path.isEmpty())
        return;
    // The queued call below holds its own copy of the path, because the event and its data are
    // gone by the time it runs.
    event->acceptProposedAction();
    // This window closes for the new one: that happens after the drop has been handled.
    QMetaObject::invokeMethod(
        owner, [dialog = owner, path] { dialog->playFile(path); }, Qt::QueuedConnection);
}

void DetectDisplay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onOk();
        return;
    case Qt::Key_Escape:
        // With a loop set the first Escape clears it and a second one closes the window.
        if (hasLoop())
            clearLoop();
        else
            onCancel();
        return;
    case Qt::Key_T:
        setTimelineShown(!showTimeline);
        return;
    case Qt::Key_D:
        setDiagramsShown(!showDiagrams);
        return;
    case Qt::Key_Plus:
    // Plus and equal share a key on many keyboards, as do minus and underscore, so Shift makes no
    // difference there.
    case Qt::Key_Equal:
        setTransposition(shownTransposition.semitones + 1, shownTransposition.capo);
        return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        setTransposition(shownTransposition.semitones - 1, shownTransposition.capo);
        return;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
    case Qt::Key_BraceLeft:
    case Qt::Key_BraceRight: {
        // The sound input is not stretched, so these keys do nothing for it.
        if (session && session->live())
            return;
        const int key = event->key();
        // Just one of faster and higher is not 0: a square bracket moves the speed by one step, a
        // brace the pitch by one semitone.
        const int32_t faster = key == Qt::Key_BracketRight ? 1 : key == Qt::Key_BracketLeft ? -1 : 0;
        const int32_t higher = key == Qt::Key_BraceRight ? 1 : key == Qt::Key_BraceLeft ? -1 : 0;
        // What is in force shows while it is changed.
        setSpeedBarShown(true);
        setStretch(speed + faster * SpeedBar::speedStep, shownTransposition.pitch + higher);
        return;
    }
    case Qt::Key_Right:
        jumpToChordChange(true);
        return;
    case Qt::Key_Left:
        jumpToChordChange(false);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Pauses or resumes a run. At the end it starts a new one, from the loop's start when there is a
// loop.
void DetectDisplay::onOk() {
    if (!session)
        return;
    if (atEnd) {
        playAgain(hasLoop() ? loopStart : 0);
        return;
    }
    session->togglePause();
    // Paced by the sound, no new result is due while paused: the one on display is
    // drawn again, with or without the pause marker.
    if (pacer.followsSound()) {
        lastPainted = -1;
        update();
    }
}

// True when the thread ended within the bounded wait, false when it still runs; only then may its
// error text not be read.
bool DetectDisplay::stopPlayThread() {
    session->requestStop();
    return session->waitForEnd();
}

// The one way out for the window: remembers the geometry, stops the run, shows its error, hands
// the song's chords to the main dialog and then deletes the window. The session has to last until
// its text and chords have been taken.
void DetectDisplay::onCancel() {
    if (closing)
        return;
    // Set before the wait and the error box. While that box is open the timer still ticks, finds
    // the run ended and calls this method again, which then returns at once.
    closing = true;

    const QRect frame = frameGeometry();
    if (owner) {
        const QScreen* desktop = screen() ? screen() : QGuiApplication::primaryScreen();
        const QRect desk = desktop ? desktop->geometry() : QRect();
        // Nearly desktop-sized (maximised) windows are not remembered.
        const int deskWidth = desk.width();
        const int deskHeight = desk.height();
        // Both sides must stay below 95 percent. On a 1920 wide desktop a frame of 1824 gives 95
        // and is not remembered, while 1823 gives 94 and passes if the height does too.
        if (deskWidth > 0 && deskHeight > 0 && frame.width() * 100 / deskWidth < 95 &&
            frame.height() * 100 / deskHeight < 95) {
            // The size is that of the client area but the corner is that of the frame, the pair
            // that placeOnScreen expects.
            owner->detectWindowWidth = width();
            owner->detectWindowHeight = height();
            owner->detectWindowLeft = frame.x();
            owner->detectWindowTop = frame.y();
        }
    }

    if (session) {
        // The wait below blocks the interface. The cursor is restored before an error box can
        // open.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool threadEnded = stopPlayThread();
        QApplication::restoreOverrideCursor();
        // A thread still running may yet write the text; it is read only once it ended.
        const std::string text = threadEnded ? session->errorText() : std::string();
        if (!text.empty())
            errorBox(this, QString::fromStdString(text), QStringLiteral("Tonalyx Error"));
    }

    // No tick may come once the session is let go below.
    timer.stop();
    frameTimer.stop();
    // The main dialog can save the song's chords after the window is gone.
    if (owner)
        owner->keepSongChords(songChords(), painter.titleText());
    // Joins the ended thread, or lets go of one the stop wait gave up on.
    session.reset();

    if (owner) {
        // The main dialog may already point to another window, and that pointer must stay.
        if (owner->detectionWindow == this)
            owner->detectionWindow = nullptr;
        owner->setPlayingStatus();
        owner->updateControlState();
    }

    QDialog::done(QDialog::Rejected);
    // Not deleted directly, because the caller may be this window's own timer or key handler,
    // which still uses it after this returns.
    deleteLater();
}

} // namespace tonalyx
