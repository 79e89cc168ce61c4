// The modeless "Detected Chords" window of one run. It owns the run's playback
// session, polls it every 100 ms, takes the published results, releases them in step
// with the clock and paints the due one.
// Enter pauses and resumes, Esc or the close box stops; it closes itself when the
// run ends, stores its geometry in the main dialog, reports a failure and then
// deletes itself. It opens at least as large as its picture needs (the form's size
// grown to that on first start), and a remembered size and place are fitted to the
// screen it opens on.
#pragma once

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/display_painter.h"
#include "ui/result_pacer.h"

class QKeyEvent;
class QPaintEvent;
class QScreen;
class QShowEvent;
namespace Ui {
class DetectDisplay;
}

namespace tonalyx {

class MainDialog;
class PlaybackSession;
struct RunOptions;

class DetectDisplay : public QDialog {
    Q_OBJECT

public:
    // Shows a run's failure text; replaceable so that tests are not blocked by a box.
    using ErrorBox = std::function<void(QWidget* window, const QString& text, const QString& title)>;

    static constexpr int32_t timerPeriod = 100;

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
    // Null once the window has closed.
    const PlaybackSession* playbackSession() const { return session.get(); }
    const DisplayPainter& displayPainter() const { return painter; }
    const ResultPacer& resultPacer() const { return pacer; }
    int32_t lastPaintedSequenceNumber() const { return lastPainted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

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
    // Asks the run to stop and waits at most the stop wait; true when the thread ended.
    bool stopPlayThread();
    DisplayPainter::RunState runState() const;

    std::unique_ptr<Ui::DetectDisplay> ui;
    MainDialog* owner;
    std::unique_ptr<PlaybackSession> session;
    QTimer timer;
    int32_t timerDepth = 0;
    int32_t lastPainted = -1;
    DisplayPainter painter;
    ResultPacer pacer;
    ErrorBox errorBox;
    bool closing = false;
    bool shownOnce = false;
    // The smallest size at which the painter shows everything (see DisplayPainter).
    QSize requiredSize;
};

} // namespace tonalyx
