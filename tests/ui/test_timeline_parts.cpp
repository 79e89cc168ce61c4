// The parts behind the chord timeline: the moved result the picture is painted from,
// the smoothed play position, the strip's mapping of a point to a frame, and the
// beats and bars it draws, the remembered view settings and recent files.
#include "ui_test_support.h"

#include <QPainter>
#include <QSettings>

#include <chrono>

#include "engine/detection_result.h"
#include "ui/dialog_settings.h"
#include "ui/playhead_clock.h"
#include "ui/timeline_strip.h"
#include "ui/transposed_result.h"

using namespace tonalyx;

namespace {

constexpr int32_t rate = 44100;

TEST(TransposedResult, KeyScoresChordsAndNotesMoveTogether) {
    DetectionResult result;
    result.key = 7; // G
    result.keyScores = {0, 1, 2, 3, 4, 5, 6, 70, 8, 9, 10, 11};
    result.chords.push_back(ChordScore(9, 7, 0x091));
    result.chords.push_back(ChordScore(3, -1, 0));
    result.notes = {FrequencyEntry(0.5, 0.0, 70, 600), FrequencyEntry(0.3, 0.0, 3, 400)};
    const DetectionResult moved = transposedResult(result, 7, 73); // up a fifth: D
    EXPECT_EQ(moved.key, 2);
    EXPECT_EQ(moved.keyScores[2], 70);
    EXPECT_EQ(moved.keyScores[7], 0);
    EXPECT_EQ(moved.chords[0].root, 2);
    EXPECT_EQ(moved.chords[0].mask, 0x091);
    EXPECT_EQ(moved.chords[1].root, -1);
    EXPECT_EQ(moved.notes[0].noteIndex, 65); // 77 is past the table: an octave down
    EXPECT_EQ(moved.notes[1].noteIndex, 10);
    // No shift is the result as it is.
    EXPECT_EQ(transposedResult(result, 12, 73).chords, result.chords);
    EXPECT_EQ(transposedResult(result, -5, 73).key, 2);
}

TEST(PlayheadClock, RunsOnBetweenReportsAndTakesJumpsAndStandstillsAsTheyAre) {
    using namespace std::chrono;
    PlayheadClock clock;
    const auto t0 = steady_clock::time_point(seconds(100));
    EXPECT_EQ(clock.update(-1, rate, t0), -1);
    EXPECT_EQ(clock.update(1000, rate, t0), 1000);
    // The device reports in steps of 2048 frames; drawn 16 ms apart the line moves on
    // between them, never by a step.
    int64_t drawn = 1000;
    int64_t largest = 0;
    for (int frame = 1; frame <= 60; ++frame) {
        const auto now = t0 + milliseconds(16 * frame);
        const int64_t reported = 1000 + (16 * frame * rate / 1000) / 2048 * 2048;
        const int64_t next = clock.update(reported, rate, now);
        largest = std::max(largest, next - drawn);
        EXPECT_LT(std::llabs(next - reported), 2 * 2048) << frame;
        drawn = next;
    }
    EXPECT_LT(largest, 16 * rate / 1000 * 2);
    // A seek: taken at once.
    const auto later = t0 + milliseconds(16 * 61);
    EXPECT_EQ(clock.update(10 * rate, rate, later), 10 * rate);
    // Standing still (paused): the line stays where the sound is.
    EXPECT_EQ(clock.update(10 * rate, rate, later + milliseconds(400)), 10 * rate);
}

TEST(TimelineStrip, APointMapsToTheFrameUnderItInEitherRow) {
    SongChords song;
    song.sampleRate = rate;
    song.frames = 100 * rate;
    song.segments.push_back(ChordSegment{0, song.frames, {0, 0x091}, 0});
    const QRect area(0, 400, 1200, TimelineStrip::heightFor(96));
    const QRect overview = TimelineStrip::overviewRow(area);
    const QRect detail = TimelineStrip::detailRow(area);
    // The overview is the whole song.
    EXPECT_EQ(TimelineStrip::sampleAt(area, 300, overview.center().y(), song, 0), 25 * rate);
    // The detail row: the position line a quarter in, 12 s across.
    const int64_t position = 50 * rate;
    EXPECT_NEAR(static_cast<double>(TimelineStrip::sampleAt(area, 300, detail.center().y(), song, position)),
                50.0 * rate, rate * 0.02);
    EXPECT_NEAR(
        static_cast<double>(TimelineStrip::sampleAt(area, 1200 - 1, detail.center().y(), song, position)),
        59.0 * rate, rate * 0.02);
    // Outside the strip, or before the song's start: nothing, or its first frame.
    EXPECT_EQ(TimelineStrip::sampleAt(area, 300, 10, song, position), -1);
    EXPECT_EQ(TimelineStrip::sampleAt(area, 0, detail.center().y(), song, 0), 0);

    // Painting without chords shows the status text only; with them, blocks and the line.
    QImage image(1200, 500, QImage::Format_RGB32);
    image.fill(Qt::black);
    TimelineStrip strip;
    TimelineStrip::View view;
    view.position = position;
    {
        QPainter painter(&image);
        strip.paint(painter, area, &song, view);
    }
    const int lineX = detail.left() + detail.width() / 4;
    bool line = false;
    for (int x = lineX - 2; x <= lineX + 2; ++x)
        line = line || qRed(image.pixel(x, detail.center().y())) == 255;
    EXPECT_TRUE(line);
    EXPECT_EQ(image.pixel(5, detail.bottom() - 2), chordBlockColour(0, true).rgb());
}

TEST(TimelineStrip, BarsAreLinesAcrossTheRowAndOtherBeatsTicksAtItsEdges) {
    SongChords song;
    song.sampleRate = rate;
    song.frames = 100 * rate;
    song.segments.push_back(ChordSegment{0, song.frames, {0, 0x091}, 0});
    // 120 BPM in 4/4 from 0 s: bar lines every 2 s.
    BeatTrack beats;
    for (int i = 0; i < 200; ++i)
        beats.push_back(Beat{i * 0.5, i % 4 + 1});
    const QRect area(0, 0, 1200, TimelineStrip::heightFor(96));
    const QRect detail = TimelineStrip::detailRow(area);
    const auto paint = [&](const BeatTrack* shown) {
        QImage image(area.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        TimelineStrip strip;
        TimelineStrip::View view;
        view.position = 50 * rate;
        view.beats = shown;
        QPainter painter(&image);
        strip.paint(painter, area, &song, view);
        painter.end();
        return image;
    };
    const QImage plain = paint(nullptr);
    const QImage ticked = paint(&beats);
    // 12 s across the row, the line 3 s in: 50 s (a bar) is at the line, 52 s a bar
    // line, 52.5 s a beat.
    const auto xAt = [&](double seconds) {
        return detail.left() + static_cast<int>((seconds - 47.0) / 12.0 * detail.width());
    };
    const auto changed = [&](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            if (plain.pixel(x + dx, y) != ticked.pixel(x + dx, y))
                return true;
        return false;
    };
    EXPECT_TRUE(changed(xAt(52.0), detail.center().y())) << "no bar line";
    EXPECT_TRUE(changed(xAt(52.5), detail.top() + 1)) << "no beat tick";
    EXPECT_FALSE(changed(xAt(52.5), detail.center().y())) << "a beat drawn across the row";
    EXPECT_FALSE(changed(xAt(52.25), detail.center().y()));
}

TEST(TimelineStrip, TheCornerWordsFitANarrowStripBesideTheDiagrams) {
    SongChords song;
    song.sampleRate = rate;
    song.frames = 30 * rate;
    song.segments.push_back(ChordSegment{0, song.frames, {0, 0x091}, 0});
    // The strip beside the diagrams, inside a larger picture that must stay as it was.
    const QColor outside(0, 0, 255);
    const QRect picture(0, 0, 1000, TimelineStrip::heightFor(96) + 40);
    const QRect detail = TimelineStrip::detailRow(QRect(0, 20, 440, TimelineStrip::heightFor(96)));
    for (const int width : {440, 300, 120}) {
        const QRect area(100, 20, width, TimelineStrip::heightFor(96));
        QImage image(picture.size(), QImage::Format_RGB32);
        image.fill(outside);
        TimelineStrip strip;
        TimelineStrip::View view;
        view.position = 10 * rate;
        view.transposition = Transposition{0, 3, 2};
        view.notice = "At the end: Enter plays again";
        QPainter painter(&image);
        strip.paint(painter, area, &song, view);
        painter.end();
        int leaks = 0;
        int white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                leaks += !area.contains(x, y) && pixel != outside ? 1 : 0;
                white +=
                    area.contains(x, y) && y < detail.top() + detail.height() / 2 && qGray(pixel.rgb()) > 200;
            }
        EXPECT_EQ(leaks, 0) << "drawn outside a strip " << width << " wide";
        EXPECT_GT(white, 20) << "no words in a strip " << width << " wide";
    }
}

TEST(ViewSettings, AreRememberedAndBadValuesReadAsDefaults) {
    {
        QSettings raw(QStringLiteral("Velmora"), QStringLiteral("Tonalyx"));
        raw.setValue("Transpose", 40);
        raw.setValue("Capo", -1);
        raw.sync();
    }
    ViewSettings view;
    ASSERT_TRUE(view.load());
    EXPECT_EQ(view.transpose, 0);
    EXPECT_EQ(view.capo, 0);
    EXPECT_TRUE(view.showTimeline);
    EXPECT_FALSE(view.stayOpenAtEnd);
    view.stayOpenAtEnd = true;
    view.transpose = -3;
    view.capo = 5;
    view.showTimeline = false;
    for (int i = 0; i < 12; ++i)
        view.addRecentFile(QStringLiteral("/music/%1.wav").arg(i));
    view.addRecentFile(QStringLiteral("/music/4.wav")); // again: moves to the front, once
    ASSERT_TRUE(view.save());
    ViewSettings read;
    ASSERT_TRUE(read.load());
    EXPECT_EQ(read.transpose, -3);
    EXPECT_EQ(read.capo, 5);
    EXPECT_FALSE(read.showTimeline);
    EXPECT_TRUE(read.stayOpenAtEnd);
    ASSERT_EQ(read.recentFiles.size(), ViewSettings::recentFileCount);
    EXPECT_EQ(read.recentFiles.front(), "/music/4.wav");
    EXPECT_EQ(read.recentFiles.count(QStringLiteral("/music/4.wav")), 1);
    EXPECT_EQ(read.recentFiles.back(), "/music/2.wav"); // 0 and 1 fell off
}

} // namespace
