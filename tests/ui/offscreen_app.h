// Test helper: the one QApplication of a window test program, on the off-screen
// platform unless the environment picks another (xvfb for screenshots).
#pragma once

#include <QApplication>
#include <QImage>

#include <cstdlib>

inline QApplication& offscreenApp() {
    static int argc = 1;
    static char name[] = "tonalyx-ui-test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// A black picture of the given size whose logical resolution is dpi pixels per inch.
inline QImage blankPicture(int width, int height, int dpi = 96) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    const int dotsPerMeter = static_cast<int>(dpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}
