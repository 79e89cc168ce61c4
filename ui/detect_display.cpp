// Life of the detection window: start of the run, the 100 ms poll, the take-over
// and pacing of results, pause and stop, and the close that hands the geometry back.
#include "ui/detect_display.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QScreen>
#include <QtDebug>

#include <chrono>
#include <stdexcept>

#include "run/wave_player.h"
#include "run/run_options.h"
#include "ui/main_dialog.h"
#include "ui/path_parts.h"
#include "ui_detect_display.h"

namespace tonalyx {

DetectDisplay::PlayRun::~PlayRun() {
    // The player refers to the options, so it goes first.
    player.reset();
    options.reset();
}

DetectDisplay::DetectDisplay(std::unique_ptr<RunOptions> options, MainDialog* ownerDialog,
                             ResultPacer::Clock clock, ErrorBox box)
    : QDialog(nullptr), ui(std::make_unique<Ui::DetectDisplay>()), run(std::make_shared<PlayRun>()),
      owner(ownerDialog), pacer(clock ? std::move(clock) : ResultPacer::steadyClock()),
      errorBox(std::move(box)) {
    run->options = std::move(options);
    ui->setupUi(this);
    ui->okButton->hide();
    ui->cancelButton->hide();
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
    onInitDialog();
}

DetectDisplay::~DetectDisplay() {
    timer.stop();
    if (run)
        releaseRun(stopPlayThread());
    pacer.clear();
    qDebug("DetectionResult instances remaining: %d", DetectionResult::liveCount());
}

void DetectDisplay::onInitDialog() {
    timer.start(timerPeriod);

    if (owner && owner->detectWindowWidth > 0) {
        const QPoint current = pos();
        const int x = owner->detectWindowLeft >= 0 ? owner->detectWindowLeft : current.x();
        const int y = owner->detectWindowTop >= 0 ? owner->detectWindowTop : current.y();
        lastPainted = -1;
        if (owner->detectWindowLeft >= 0 || owner->detectWindowTop >= 0)
            move(x, y);
        resize(owner->detectWindowWidth, owner->detectWindowHeight);
    }

    if (run->options)
        run->player = std::make_unique<WavePlayer>(run->options.get());
    run->running = true;

    if (owner)
        painter.setTitle(splitPath(owner->lastPlayedPath).baseName);

    playThread = std::thread([state = run]() mutable {
        if (state->options)
            state->options->errorText.clear();
        if (state->player)
            state->player->runAndCapture();
        state->running = false;
        // Let go of the run before saying so: after a given-up stop wait this is the
        // last reference, and the player is destroyed here, on its own thread.
        state.reset();
        qDebug("DetectDisplay: play thread ended");
    });

    update();
}

bool DetectDisplay::playThreadRunning() const {
    return run && run->running;
}

WavePlayer* DetectDisplay::player() const {
    return run ? run->player.get() : nullptr;
}

void DetectDisplay::onTimer() {
    if (timerDepth > 0)
        return;
    ++timerDepth;
    if (player()) {
        if (run->running)
            update();
        else
            onCancel();
    }
    --timerDepth;
}

void DetectDisplay::takePublishedResults() {
    WavePlayer* current = player();
    if (!current)
        return;
    std::unique_lock lock(current->displayMutex);
    // The run sets its format before it publishes anything, so a copy taken under
    // this lock once results are there never races that write.
    if (!current->displayQueue.empty())
        pacer.setWaveFormat(current->waveFormat);
    while (!current->displayQueue.empty()) {
        auto copy = std::make_unique<DetectionResult>(current->displayQueue.front());
        current->displayQueue.pop_front();
        lock.unlock();
        pacer.append(std::move(copy));
        lock.lock();
    }
}

void DetectDisplay::paintEvent(QPaintEvent*) {
    takePublishedResults();
    bool painted = false;
    for (const DetectionResult* result = pacer.due(); result && result->sequenceNumber != lastPainted;
         result = pacer.due()) {
        lastPainted = result->sequenceNumber;
        const DisplayPainter::RunState state =
            player() ? DisplayPainter::readRunState(*player()) : DisplayPainter::RunState{};
        painter.drawResult(state, *result, *this, rect());
        painted = true;
    }
    // Nothing new is due: the window keeps its last picture.
    if (!painted)
        painter.repaintLast(*this, rect());
}

void DetectDisplay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onOk();
        return;
    case Qt::Key_Escape:
        onCancel();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void DetectDisplay::onOk() {
    if (WavePlayer* current = player())
        current->togglePause();
}

bool DetectDisplay::stopPlayThread() {
    if (!run->player || !run->options)
        return !run->running;
    if (!run->running)
        return true;
    run->player->stopRequested = true;
    int32_t waited = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stopWaitStep));
        waited += stopWaitStep;
        if (!run->running)
            return true;
        if (waited > stopWaitLimit)
            return false; // given up; nothing is shown for the time-out itself
    }
}

void DetectDisplay::releaseRun(bool threadEnded) {
    if (playThread.joinable()) {
        if (threadEnded)
            playThread.join();
        else
            playThread.detach(); // the thread keeps its own reference to the run
    }
    run.reset();
}

void DetectDisplay::onCancel() {
    if (closing)
        return;
    closing = true;

    const QRect frame = frameGeometry();
    if (owner) {
        const QScreen* desktop = screen() ? screen() : QGuiApplication::primaryScreen();
        const QRect desk = desktop ? desktop->geometry() : QRect();
        // Nearly desktop-sized (maximised) windows are not remembered.
        const int deskWidth = desk.width();
        const int deskHeight = desk.height();
        if (deskWidth > 0 && deskHeight > 0 && frame.width() * 100 / deskWidth < 95 &&
            frame.height() * 100 / deskHeight < 95) {
            owner->detectWindowWidth = width();
            owner->detectWindowHeight = height();
            owner->detectWindowLeft = frame.x();
            owner->detectWindowTop = frame.y();
        }
    }

    bool threadEnded = true;
    if (run) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        threadEnded = stopPlayThread();
        QApplication::restoreOverrideCursor();
        // A thread still running may yet write the text; it is read only once it ended.
        if (threadEnded && run->options && !run->options->errorText.empty())
            errorBox(this, QString::fromStdString(run->options->errorText), QStringLiteral("Tonalyx Error"));
    }

    timer.stop();
    if (run)
        releaseRun(threadEnded);

    if (owner) {
        if (owner->detectionWindow == this)
            owner->detectionWindow = nullptr;
        owner->setPlayingStatus();
        owner->updateControlState();
    }

    QDialog::done(QDialog::Rejected);
    deleteLater();
}

} // namespace tonalyx
