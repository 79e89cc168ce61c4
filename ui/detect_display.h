// The modeless "Detected Chords" window of one run. It owns the run's playback
// session, polls it every 100 ms, takes the published results, releases them in step
// with the clock and paints the due one.
// Enter pauses and resumes, Esc or the close box stops; it closes itself when the
// run ends, stores its geometry in the main dialog, reports a failure and then
// deletes itself. It opens at least as large as its picture needs (the form's size
// grown to that on first start), and a remembered size and place are fitted to the
// screen it opens on.
// Below the picture it shows the song's chord timeline (T hides and shows it): a click
// there seeks, a drag selects a loop (Esc clears it, a second Esc stops), the arrow
// keys jump between chord changes. Beside the timeline, D shows and hides the guitar
// and piano diagrams of the chord now and the next one. + and - transpose the names
// shown, the context menu also sets a capo and saves, prints or copies the song's
// chords. [ and ] slow the sound down and speed it up, { and } move its pitch (the names
// shown move with it); the speed bar below shows and sets both. Audio files dropped on it
// are played instead. With "Stay open at the end" (context menu, remembered) the window
// waits at the end of the song instead of closing, and Enter plays it again from the
// start or the loop.
#pragma once

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

#include "run/beat_grid.h"
#include "run/chord_chart.h"
#include "run/run_options.h"
#include "ui/chord_diagram_panel.h"
#include "ui/display_painter.h"
#include "ui/playhead_clock.h"
#include "ui/result_pacer.h"
#include "ui/song_chords_file.h"
#include "ui/timeline_strip.h"

class QContextMenuEvent;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;
class QPagedPaintDevice;
class QPaintEvent;
class QPrinter;
class QResizeEvent;
class QScreen;
class QShowEvent;
namespace Ui {
class DetectDisplay;
}

namespace tonalyx {

class MainDialog;
class ViewSettings;
class PlaybackSession;
class SpeedBar;
struct RunOptions;
struct SongScanResult;

class DetectDisplay : public QDialog {
    Q_OBJECT

public:
    // Shows a run's failure text; replaceable so that tests are not blocked by a box.
    using ErrorBox = std::function<void(QWidget* window, const QString& text, const QString& title)>;

    // Asks where to save the song's chords; gives the path (empty: cancelled) and the
    // file type chosen. Replaceable for tests.
    using SaveChooser =
        std::function<QString(QWidget* window, const QString& suggested, ChordsFileType& type)>;
    // Asks how to print (the print dialog, set up for a PDF file); false: cancelled.
    // Replaceable for tests.
    using PrintChooser = std::function<bool(QWidget* window, QPrinter& printer)>;

    static constexpr int32_t timerPeriod = 100;
    // The timeline is redrawn this often (ms): about 60 frames a second.
    static constexpr int32_t framePeriod = 16;

    // Takes ownership of the options. The owner (may be null) gives the saved
    // geometry and the title, and is returned to idle when the window closes.
    // The run starts at once; show() the window afterwards.
    DetectDisplay(std::unique_ptr<RunOptions> options, MainDialog* owner, ResultPacer::Clock clock = {},
                  ErrorBox errorBox = {});
    ~DetectDisplay() override;

    // Pause toggle (Enter).
    void onOk();
    // Stops the run and closes the window (Esc, the close box, the end of the run,
    // and the main dialog when it closes). Does nothing the second time. The object
    // deletes itself afterwards through deleteLater().
    void onCancel();

    void accept() override { onOk(); }
    void reject() override { onCancel(); }
    // Shown, the window comes to the front with the keyboard: Enter must pause the run,
    // not press the main dialog's default button.
    void setVisible(bool visible) override;

    bool playThreadRunning() const;

    // The chord timeline below the picture; the choice is remembered.
    bool timelineShown() const { return showTimeline; }
    void setTimelineShown(bool shown);
    // The chord diagrams beside the timeline; the choice is remembered.
    bool diagramsShown() const { return showDiagrams; }
    void setDiagramsShown(bool shown);
    // The names shown, moved (remembered); semitones -11..11, capo 0..11.
    const Transposition& transposition() const { return shownTransposition; }
    void setTransposition(int32_t semitones, int32_t capo);

    // The sound's speed (50..150 %) and pitch (-12..12 semitones), remembered; the
    // names shown move with the pitch. Everything else stays in the song's own time.
    void setStretch(int32_t speedPercent, int32_t semitones);
    int32_t speedPercent() const { return speed; }
    int32_t pitchSemitones() const { return shownTransposition.pitch; }
    // The speed bar below the picture (and the strip); the choice is remembered.
    bool speedBarShown() const { return showBar; }
    void setSpeedBarShown(bool shown);
    SpeedBar* speedBar() const { return bar; }
    QRect speedBarRect() const;

    // Plays on from the sample frame; the picture shows that place's chords.
    void seekTo(int64_t sample);
    // Loops [start, end) from its start; clearLoop lets the song play on.
    void setLoop(int64_t start, int64_t end);
    void clearLoop();
    bool hasLoop() const { return loopEnd > loopStart; }
    int64_t loopStartFrame() const { return loopStart; }
    int64_t loopEndFrame() const { return loopEnd; }
    // To the next or the previous chord change of the song.
    void jumpToChordChange(bool forward);

    // The song scan's result; null while it runs.
    std::shared_ptr<const SongScanResult> songChords() const;
    // The chord chart of the song with the names as shown; empty before the scan ended.
    QString chordChart() const;
    // Writes the chart, the .lab lines or the ChordPro file; false with the reason.
    bool saveChords(const QString& path, ChordsFileType type, QString& reason) const;
    void onSaveChords();
    void onCopyChords();
    void setSaveChooser(SaveChooser chooser) { saveChooser = std::move(chooser); }
    // Prints the chart with the diagrams of the chords used; false with the reason.
    bool printChords(QPagedPaintDevice& device, QString& reason) const;
    void onPrintChords();
    void setPrintChooser(PrintChooser chooser) { printChooser = std::move(chooser); }

    // "Stay open at the end" (remembered): the window then waits at the end of the song.
    bool staysOpenAtEnd() const { return stayOpen; }
    void setStayOpenAtEnd(bool stay);
    // True while the window waits at the end of the song.
    bool waitingAtEnd() const { return atEnd; }
    // From the wait at the end: plays the song again from the frame (the loop's start
    // and the loop when one is set).
    void playAgain(int64_t from = 0);

    // What the strip says while it shows no chords (the scan, its failure, a live run).
    QString stripStatusText() const;

    QRect pictureRect() const;
    QRect stripRect() const;
    QRect diagramRect() const;
    // The chords the diagrams show now.
    ChordDiagramPanel::Chords diagramChords() const;
    // Where the timeline's line was drawn last, and how many times it was drawn.
    int64_t drawnPosition() const { return lastDrawnPosition; }
    int64_t stripPaintCount() const { return stripPaints; }
    // Null once the window has closed.
    const PlaybackSession* playbackSession() const { return session.get(); }
    const DisplayPainter& displayPainter() const { return painter; }
    const ResultPacer& resultPacer() const { return pacer; }
    int32_t lastPaintedSequenceNumber() const { return lastPainted; }
    // The sample frame whose play time the picture shows (of the result painted last);
    // -1 before the first paint.
    int64_t paintedPosition() const { return lastPaintedPosition; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void onInitDialog();
    // Moves (when move is set, or when it must) and sizes the window to the available
    // area of the screen nearest to the corner, and hands the result back to the owner's
    // remembered geometry.
    void placeOnScreen(QPoint frameCorner, QSize clientSize, bool move);
    QScreen* screenNear(QPoint point) const;
    // Takes the published results and asks for a paint; closes the window once the run ended.
    void onTimer();
    void takePublishedResults();
    // The heard frame as a time on the scale of the pacer's results (a loop's wraps
    // counted as for their later); -1 while nothing is heard.
    int32_t heardTime();
    // Asks the run to stop and waits at most the stop wait; true when the thread ended.
    bool stopPlayThread();
    DisplayPainter::RunState runState() const;
    void onFrame();
    void paintStrip();
    void updateRequiredSize();
    // The same, and the window's least size set to it, within the screen.
    void fitRequiredSize();
    // Height of the band below the picture (the strip, the diagrams beside it).
    int32_t bandHeight() const;
    // Shows or hides a part of the band (remembered in that setting); the window grows
    // or shrinks by the band's change, the picture keeping its size.
    void showInBand(bool& part, bool ViewSettings::*remembered, bool shown);
    // The frame under a point of the strip; -1 outside it or before the scan ended.
    int64_t stripSampleAt(QPoint point) const;
    // The loop a drag between two frames makes: whole bars while Shift is held and the
    // beats are known (see barLoop), else the frames dragged over.
    BarLoop draggedLoop(int64_t from, int64_t to, Qt::KeyboardModifiers modifiers) const;
    // After the run ended by itself: waits there with the song's chords kept.
    void waitAtEnd();
    // The results come from a new place: the pacer and the line start afresh.
    void forgetShownPlace();

    std::unique_ptr<Ui::DetectDisplay> ui;
    MainDialog* owner;
    RunOptions replayOptions; // the run's options as given, for a replay
    std::unique_ptr<PlaybackSession> session;
    QTimer timer;
    int32_t timerDepth = 0;
    int32_t lastPainted = -1;
    int64_t lastPaintedPosition = -1;
    DisplayPainter painter;
    ResultPacer pacer;
    ErrorBox errorBox;
    bool closing = false;
    bool shownOnce = false;
    // The smallest size at which the painter shows everything (see DisplayPainter),
    // with the strip when it is shown.
    QSize requiredSize;
    QSize pictureRequiredSize;

    QTimer frameTimer;
    TimelineStrip strip;
    PlayheadClock playhead;
    bool showTimeline = true;
    bool showDiagrams = false;
    ChordDiagramPanel diagramPanel;
    ChordDiagramPanel::Chords drawnDiagramChords;
    // The best chord of the picture painted last, unmoved, and its key.
    ChordValue paintedChord;
    int32_t paintedKey = -1;
    Transposition shownTransposition;
    SpeedBar* bar = nullptr;
    bool showBar = false;
    int32_t speed = 100;
    // Once the speed was not the song's, results are due by the heard frame, not the clock.
    bool pacedBySound = false;
    bool pacerRestart = false; // the next results come from a new place
    // The position of the result taken last, and how much later than their play time
    // says the results after loops sound (ms).
    int64_t lastPosition = -1;
    int32_t loopLater = 0;
    // The heard frame seen last, and the loop's wraps it went through (ms).
    int64_t lastHeard = -1;
    int32_t heardLater = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    // A press in the strip: where, and the frame under it then (a drag selects a loop).
    bool pressed = false;
    bool dragging = false;
    QPoint pressPoint;
    int64_t pressFrame = -1;
    int64_t dragFrame = -1;
    int64_t lastDrawnPosition = -1;
    int64_t stripPaints = 0;
    SaveChooser saveChooser;
    // The song's chords of the run before a replay (the song is not scanned again).
    std::shared_ptr<const SongScanResult> keptSong;
    bool stayOpen = false;
    bool atEnd = false;
    PrintChooser printChooser;
};

} // namespace tonalyx
