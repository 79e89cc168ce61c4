// The bar below the picture of the "Detected Chords" window that sets the sound's speed
// (50..150 %, in steps of 5) and pitch (-12..12 semitones). Its boxes never take the
// keyboard: the window's keys ([ ] { }, Enter, Esc, the arrows) stay the window's.
#pragma once

#include <QWidget>

#include <cstdint>

class QSpinBox;

namespace tonalyx {

class SpeedBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int32_t slowest = 50;
    static constexpr int32_t fastest = 150;
    static constexpr int32_t speedStep = 5;
    static constexpr int32_t lowestPitch = -12;
    static constexpr int32_t highestPitch = 12;

    explicit SpeedBar(QWidget* parent = nullptr);

    // Shows the values without telling anyone.
    void showValues(int32_t speedPercent, int32_t semitones);
    int32_t speed() const;
    int32_t pitch() const;
    QSpinBox* speedBox() const { return speedSpin; }
    QSpinBox* pitchBox() const { return pitchSpin; }

    // The bar's height at the window's resolution.
    static int heightFor(int dpi);

signals:
    // The user changed one of the values.
    void changed(int32_t speedPercent, int32_t semitones);

private:
    QSpinBox* speedSpin;
    QSpinBox* pitchSpin;
};

} // namespace tonalyx
