// Life of the detection window: start of the run, the 100 ms poll that takes the
// results over, their pacing and painting, pause and stop, and the close that hands
// the geometry back.
#include "ui/detect_display.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <QtDebug>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "run/playback_session.h"
#include "ui/main_dialog.h"
#include "platform/path_parts.h"
#include "ui/window_placement.h"
#include "ui_detect_display.h"

namespace tonalyx {

namespace {

std::string titleFor(const MainDialog* owner) {
    return owner ? splitPath(owner->lastPlayedPath).baseName : std::string();
}

} // namespace

DetectDisplay::DetectDisplay(std::unique_ptr<RunOptions> options, MainDialog* ownerDialog,
                             ResultPacer::Clock clock, ErrorBox box)
    : QDialog(nullptr), ui(std::make_unique<Ui::DetectDisplay>()), owner(ownerDialog),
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
    onInitDialog();
}

DetectDisplay::~DetectDisplay() {
    timer.stop();
    // A run still going is stopped with the bounded wait.
    session.reset();
    pacer.clear();
    qDebug("DetectionResult instances remaining: %d", DetectionResult::liveCount());
}

void DetectDisplay::onInitDialog() {
    timer.start(timerPeriod);

    if (owner && owner->detectWindowWidth > 0) {
        const QPoint current = pos();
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
    pacer.setReleaseAtOnce(session->live());

    // The notice may come after the window is gone: it touches nothing of it.
    session->start([] { qDebug("DetectDisplay: play thread ended"); });

    update();
}

QScreen* DetectDisplay::screenNear(QPoint point) const {
    if (QScreen* at = QGuiApplication::screenAt(point))
        return at;
    // A place on a screen that is gone: the screen nearest to it.
    QScreen* nearest = screen() ? screen() : QGuiApplication::primaryScreen();
    int64_t best = -1;
    for (QScreen* candidate : QGuiApplication::screens()) {
        const QRect area = candidate->geometry();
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

void DetectDisplay::placeOnScreen(QPoint frameCorner, QSize clientSize, bool move) {
    const QScreen* target = screenNear(move ? frameCorner : frameGeometry().center());
    if (!target)
        return;
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QRect area = target->availableGeometry();
    // Never smaller than the picture needs, unless the screen itself is smaller.
    setMinimumSize(requiredSize.boundedTo(area.size().shrunkBy(frame)).expandedTo(QSize(1, 1)));
    const WindowPlace place = fitWindow(frameCorner, clientSize, frame, area, minimumSize());
    const bool moved = place.frameTopLeft != frameCorner;
    if (move || moved)
        QDialog::move(place.frameTopLeft);
    if (clientSize != size() || place.clientSize != clientSize)
        resize(place.clientSize);
    // The settings keep what is in use, so that a close does not store the old numbers again.
    if (owner && owner->detectWindowWidth > 0 && (moved || place.clientSize != clientSize)) {
        owner->detectWindowWidth = place.clientSize.width();
        owner->detectWindowHeight = place.clientSize.height();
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
        shownOnce = true;
        placeOnScreen(frameGeometry().topLeft(), size(), false);
    }
}

bool DetectDisplay::playThreadRunning() const {
    return session && session->running();
}

void DetectDisplay::onTimer() {
    if (timerDepth > 0)
        return;
    ++timerDepth;
    if (session && session->hasPlayer()) {
        if (session->running()) {
            takePublishedResults();
            update();
        } else {
            onCancel();
        }
    }
    --timerDepth;
}

void DetectDisplay::takePublishedResults() {
    std::vector<std::unique_ptr<DetectionResult>> results = session->takeResults();
    if (results.empty())
        return;
    pacer.setWaveFormat(session->snapshot().format);
    for (std::unique_ptr<DetectionResult>& result : results)
        pacer.append(std::move(result));
}

DisplayPainter::RunState DetectDisplay::runState() const {
    if (!session)
        return {};
    const PlaybackSession::Snapshot snapshot = session->snapshot();
    return {snapshot.paused, static_cast<int32_t>(snapshot.format.samplesPerSec)};
}

void DetectDisplay::paintEvent(QPaintEvent*) {
    bool painted = false;
    for (const DetectionResult* result = pacer.due(); result && result->sequenceNumber != lastPainted;
         result = pacer.due()) {
        lastPainted = result->sequenceNumber;
        painter.drawResult(runState(), *result, *this, rect());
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
    if (session)
        session->togglePause();
}

bool DetectDisplay::stopPlayThread() {
    session->requestStop();
    return session->waitForEnd();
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

    if (session) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool threadEnded = stopPlayThread();
        QApplication::restoreOverrideCursor();
        // A thread still running may yet write the text; it is read only once it ended.
        const std::string text = threadEnded ? session->errorText() : std::string();
        if (!text.empty())
            errorBox(this, QString::fromStdString(text), QStringLiteral("Tonalyx Error"));
    }

    timer.stop();
    // Joins the ended thread, or lets go of one the stop wait gave up on.
    session.reset();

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
