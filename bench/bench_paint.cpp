// Cost of painting one detection result in a full-HD window (1920 x 1080 at 96 dpi):
// composing the off-screen picture and copying it to the target. The goal is under
// 10 ms a paint; the goal_ratio counter says how far below it a paint stays.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <vector>

#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/session_state.h"
#include "tests/support/loaded_detector.h"
#include "ui/chord_diagram_panel.h"
#include "ui/display_painter.h"
#include "ui/timeline_strip.h"

using namespace tonalyx;

namespace {

constexpr double goalMs = 10.0;

QImage windowPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setDotsPerMeterX(3780); // 96 dpi
    image.setDotsPerMeterY(3780);
    return image;
}

// A result as the engine makes it: a few blocks of a ringing Cmaj7 chord analysed
// by the real Detector, so the chord row, the key and the note rows are all full.
DetectionResult analysedChord() {
    SessionState session;
    ParameterRequest request;
    request.source = ParameterSource::BuiltIn;
    LoadedDetector detector(session, request);
    detector.setUp(44100, 2, 16);
    const int32_t frames = detector.blockLength();
    std::vector<uint8_t> block(static_cast<size_t>(frames) * 4);
    DetectionResult result;
    for (int b = 0; b < 4; ++b) {
        for (int32_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(b * frames + i) / 44100.0;
            double v = 0.0;
            for (double midi : {48.0, 60.0, 64.0, 67.0, 71.0})
                for (int h = 1; h <= 3; ++h)
                    v +=
                        0.05 / h * std::sin(2.0 * M_PI * h * 440.0 * std::pow(2.0, (midi - 69.0) / 12.0) * t);
            const auto s = static_cast<int16_t>(v * 32767.0);
            for (int c = 0; c < 2; ++c) {
                block[static_cast<size_t>(i) * 4 + c * 2] = static_cast<uint8_t>(s & 0xFF);
                block[static_cast<size_t>(i) * 4 + c * 2 + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
            }
        }
        MediaTime position;
        position.type = timeSamples;
        position.u.sample = static_cast<uint32_t>(b * frames);
        result = DetectionResult();
        detector.analyseBlock(block.data(), position, result);
    }
    return result;
}

void BM_PaintFullHd(benchmark::State& state) {
    const DetectionResult result = analysedChord();
    DisplayPainter painter;
    painter.setTitle("Tonalyx demo recording");
    QImage target = windowPicture(1920, 1080);
    const DisplayPainter::RunState run{false, 44100};
    painter.drawResult(run, result, target, target.rect()); // first paint: bitmap and glyphs
    for (auto _ : state) {
        painter.drawResult(run, result, target, target.rect());
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["candidates"] = static_cast<double>(result.chords.size());
}
BENCHMARK(BM_PaintFullHd)->Unit(benchmark::kMillisecond);

// A 5-minute song of chords two seconds long, as the song scan gives it.
SongChords fiveMinuteSong() {
    SongChords song;
    song.sampleRate = 44100;
    song.frames = 300 * 44100;
    const int32_t roots[] = {0, 7, 9, 5};
    for (int i = 0; i < 150; ++i)
        song.segments.push_back(ChordSegment{int64_t{i} * 2 * 44100, int64_t{i + 1} * 2 * 44100,
                                             ChordValue{roots[i % 4], i % 4 == 2 ? 0x089 : 0x091}, 0});
    return song;
}

// The window with the timeline at 1920 x 1080: the picture above (a new result) and
// the strip below, painted as the window's paint handler does them.
struct TimelineScene {
    TimelineScene() { painter.setTitle("Tonalyx demo recording"); }

    // Milliseconds one paint took, at that play position.
    double paint(int64_t position) {
        const int stripHeight = TimelineStrip::heightFor(96);
        const QRect picture(0, 0, target.width(), target.height() - stripHeight);
        const QRect below(0, picture.height(), target.width(), stripHeight);
        const DisplayPainter::RunState run{false, 44100};
        TimelineStrip::View view;
        view.position = position;
        view.loopStart = position;
        view.loopEnd = position + 4 * 44100;
        view.transposition = Transposition{2, 0};
        const auto start = std::chrono::steady_clock::now();
        painter.drawResult(run, result, target, picture);
        QPainter screen(&target);
        strip.paint(screen, below, &song, view);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    DetectionResult result = analysedChord();
    SongChords song = fiveMinuteSong();
    DisplayPainter painter;
    TimelineStrip strip;
    QImage target = windowPicture(1920, 1080);
};

void BM_PaintFullHdWithTimeline(benchmark::State& state) {
    TimelineScene scene;
    int64_t position = 60 * 44100;
    scene.paint(position); // first paint: bitmap and glyphs
    for (auto _ : state) {
        position += 735; // one frame at 60 frames a second
        scene.paint(position);
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_PaintFullHdWithTimeline)->Unit(benchmark::kMillisecond);

// The chord diagrams beside the strip at 1920 x 1080: the chords of now and next looked
// up, their grips searched for and both pairs of diagrams drawn, as at a chord change.
struct DiagramScene {
    double paint(int64_t position) {
        const QRect area(target.width() - ChordDiagramPanel::widthFor(96),
                         target.height() - ChordDiagramPanel::heightFor(96), ChordDiagramPanel::widthFor(96),
                         ChordDiagramPanel::heightFor(96));
        const auto start = std::chrono::steady_clock::now();
        const ChordDiagramPanel::Chords chords = ChordDiagramPanel::chordsAt(&song, position, {}, -1, 2);
        QPainter screen(&target);
        panel.paint(screen, area, chords, Transposition{2, 0});
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    SongChords song = fiveMinuteSong();
    ChordDiagramPanel panel;
    QImage target = windowPicture(1920, 1080);
};

void BM_PaintChordDiagrams(benchmark::State& state) {
    DiagramScene scene;
    int64_t position = 60 * 44100;
    scene.paint(position);
    for (auto _ : state) {
        position += 2 * 44100; // the next chord
        scene.paint(position);
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_PaintChordDiagrams)->Unit(benchmark::kMillisecond);

// The first paint of a window: the back picture is made and every glyph is new.
void BM_FirstPaintFullHd(benchmark::State& state) {
    const DetectionResult result = analysedChord();
    const DisplayPainter::RunState run{false, 44100};
    for (auto _ : state) {
        state.PauseTiming();
        DisplayPainter painter;
        painter.setTitle("Tonalyx demo recording");
        QImage target = windowPicture(1920, 1080);
        state.ResumeTiming();
        painter.drawResult(run, result, target, target.rect());
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FirstPaintFullHd)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "bench_paint";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    // The goal, measured once outside the benchmark loop so the ratio can be printed.
    {
        const DetectionResult result = analysedChord();
        DisplayPainter painter;
        painter.setTitle("Tonalyx demo recording");
        QImage target = windowPicture(1920, 1080);
        const DisplayPainter::RunState run{false, 44100};
        painter.drawResult(run, result, target, target.rect());
        constexpr int paints = 200;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < paints; ++i)
            painter.drawResult(run, result, target, target.rect());
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            paints;
        std::printf("paint 1920x1080 with %zu candidates: %.3f ms a paint, goal %.1f ms, ratio %.3f (%s)\n",
                    result.chords.size(), ms, goalMs, ms / goalMs, ms < goalMs ? "met" : "MISSED");
    }

    {
        TimelineScene scene;
        scene.paint(60 * 44100);
        constexpr int paints = 200;
        double total = 0.0;
        for (int i = 0; i < paints; ++i)
            total += scene.paint(60 * 44100 + i * 735);
        const double ms = total / paints;
        std::printf(
            "paint 1920x1080 with the chord timeline: %.3f ms a paint, goal %.1f ms, ratio %.3f (%s)\n", ms,
            goalMs, ms / goalMs, ms < goalMs ? "met" : "MISSED");
    }

    {
        DiagramScene scene;
        scene.paint(60 * 44100);
        constexpr int paints = 100;
        double total = 0.0;
        for (int i = 0; i < paints; ++i)
            total += scene.paint(60 * 44100 + int64_t{i} * 2 * 44100);
        const double ms = total / paints;
        std::printf("paint the chord diagrams at 1920x1080: %.3f ms a paint, goal %.1f ms, ratio %.3f (%s)\n",
                    ms, goalMs, ms / goalMs, ms < goalMs ? "met" : "MISSED");
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
