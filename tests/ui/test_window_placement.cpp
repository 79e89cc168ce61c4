// Where a window with a remembered place and size goes: always on the screen's
// available area, as large as asked where it fits, never below its minimum unless the
// area itself is smaller.
#include <gtest/gtest.h>

#include <QMargins>
#include <QRect>

#include <limits>

#include "ui/window_placement.h"

using namespace tonalyx;

namespace {

constexpr int most = std::numeric_limits<int>::max();

TEST(WindowPlacement, RememberedGeometryIsFittedIntoTheAvailableArea) {
    const QRect screen(0, 0, 1280, 800);
    const QRect belowPanel(0, 32, 1280, 768); // a panel at the top
    const QRect halfScale(0, 0, 640, 400);    // 1280 x 800 at scale factor 2
    const QRect right(1280, 0, 1920, 1080);   // a second screen to the right
    const QMargins frame(4, 28, 4, 4);
    const struct {
        const char* name;
        QPoint corner;
        QSize size;
        QRect area;
        QSize minimum;
        QPoint expectedCorner;
        QSize expectedSize;
    } cases[] = {
        {"fits as it is", {100, 50}, {600, 400}, screen, {}, {100, 50}, {600, 400}},
        {"left 2000 on a 1280 screen", {2000, 100}, {600, 400}, screen, {}, {672, 100}, {600, 400}},
        {"above the top", {10, -300}, {600, 400}, belowPanel, {}, {10, 32}, {600, 400}},
        {"1800x900 at scale 2 on 1280x800", {0, 0}, {1800, 900}, halfScale, {}, {0, 0}, {632, 368}},
        {"the largest numbers", {most, most}, {most, most}, screen, {}, {0, 0}, {1272, 768}},
        {"30000x30000", {0, 0}, {30000, 30000}, screen, {}, {0, 0}, {1272, 768}},
        {"below the minimum", {20, 20}, {300, 200}, screen, {700, 260}, {20, 20}, {700, 260}},
        {"a minimum larger than the area", {20, 20}, {300, 200}, halfScale, {700, 260}, {0, 20}, {632, 260}},
        {"on the second screen", {1500, 100}, {800, 500}, right, {}, {1500, 100}, {800, 500}},
        {"off the second screen's right", {4000, 100}, {800, 500}, right, {}, {2392, 100}, {800, 500}},
        {"left of the second screen", {0, 0}, {800, 500}, right, {}, {1280, 0}, {800, 500}},
    };
    for (const auto& c : cases) {
        const WindowPlace place = fitWindow(c.corner, c.size, frame, c.area, c.minimum);
        EXPECT_EQ(place.frameTopLeft, c.expectedCorner) << c.name;
        EXPECT_EQ(place.clientSize, c.expectedSize) << c.name;
        // The whole frame lies on the area.
        const QRect whole(place.frameTopLeft, place.clientSize.grownBy(frame));
        EXPECT_TRUE(c.area.contains(whole)) << c.name;
    }
}

TEST(WindowPlacement, TheWindowKeepsClearOfTheDialogAndAboveAllOfItsControls) {
    const QRect screen(0, 0, 1280, 800);
    const QRect dialog(100, 100, 480, 360);
    const QRect controls(490, 130, 80, 320); // the button column at the dialog's right
    // Clear of the dialog already: stays.
    EXPECT_EQ(clearOfDialog(QRect(700, 100, 500, 400), controls, dialog, screen), QPoint(700, 100));
    // On top of it: to its right, where there is room, at the same height.
    EXPECT_EQ(clearOfDialog(QRect(150, 120, 500, 400), controls, dialog, screen), QPoint(588, 120));
    // Dialog at the right of the screen: to its left.
    const QRect right(780, 200, 480, 360);
    const QRect rightControls(1170, 230, 80, 320);
    EXPECT_EQ(clearOfDialog(QRect(800, 200, 500, 400), rightControls, right, screen), QPoint(272, 200));
    // No room beside it anywhere: where it covers least of the controls, on the screen.
    EXPECT_EQ(clearOfDialog(QRect(150, 120, 900, 600), controls, dialog, screen), QPoint(150, 200));
}

} // namespace
