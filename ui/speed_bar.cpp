// The speed and pitch bar.
#include "ui/speed_bar.h"

#include <QHBoxLayout>

#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>

namespace tonalyx {

namespace {

// Semitones with their sign: "+2", "0", "-3".
class SignedSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // QSpinBox calls this for the number alone and adds the suffix itself.
    QString textFromValue(int value) const override {
        return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
    }
};

QLabel* label(const QString& text, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    shown->setForegroundRole(QPalette::WindowText);
    return shown;
}

} // namespace

// Both boxes are children of the bar, so Qt deletes them with it. The pitch box is held as a plain
// QSpinBox, but its virtual textFromValue still writes the sign.
SpeedBar::SpeedBar(QWidget* parent)
    : QWidget(parent), speedSpin(new QSpinBox(this)), pitchSpin(new SignedSpinBox(this)) {
    // Dark like the picture above it.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(24, 24, 24));
    colours.setColor(QPalette::WindowText, QColor(200, 200, 200));
    setPalette(colours);
    // A plain child widget does not paint its Window colour unless this is set.
    setAutoFillBackground(true);

    speedSpin->setRange(slowest, fastest);
    speedSpin->setSingleStep(speedStep);
    speedSpin->setSuffix(tr(" %"));
    // Must follow setRange: a new box ends at 99 and would cut 100 down to it. It also comes
    // before the connection, so the starting value emits no changed.
    speedSpin->setValue(100);
    speedSpin->setToolTip(tr("The sound's speed; its pitch stays ([ slower, ] faster)"));
    pitchSpin->setRange(lowestPitch, highestPitch);
    pitchSpin->setSuffix(tr(" semitones"));
    pitchSpin->setToolTip(tr("The sound's pitch; the names shown move with it ({ down, } up)"));
    for (QSpinBox* box : {speedSpin, pitchSpin}) {
        box->setFocusPolicy(Qt::NoFocus);
        // A typed number is reported once it is finished, not after each digit.
        box->setKeyboardTracking(false);
        // Either box reports both values, so a receiver always gets the complete pair.
        connect(box, &QSpinBox::valueChanged, this, [this] { emit changed(speed(), pitch()); });
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->addStretch(1);
    row->addWidget(label(tr("Speed"), this));
    row->addWidget(speedSpin);
    row->addSpacing(16);
    row->addWidget(label(tr("Pitch"), this));
    row->addWidget(pitchSpin);
}

// The blockers last until the function returns, so neither setValue leads to changed. Values
// outside a box's range are clamped: 200 % is shown, and then returned by speed(), as 150.
void SpeedBar::showValues(int32_t speedPercent, int32_t semitones) {
    const QSignalBlocker quietSpeed(speedSpin);
    const QSignalBlocker quietPitch(pitchSpin);
    speedSpin->setValue(speedPercent);
    pitchSpin->setValue(semitones);
}

int32_t SpeedBar::speed() const {
    return speedSpin->value();
}

int32_t SpeedBar::pitch() const {
    return pitchSpin->value();
}

int SpeedBar::heightFor(int dpi) {
    // 96 dpi gives 32 pixels and 144 dpi gives 48; below 84 dpi the minimum of 28 holds.
    return std::max(28, dpi * 32 / 96);
}

} // namespace tonalyx
