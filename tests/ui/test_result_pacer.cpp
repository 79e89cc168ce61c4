// Pacing of displayed results with a clock the test moves: which result is due,
// which are skipped, and how results follow the run after a pause.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/detection_result.h"
#include "ui/result_pacer.h"

using namespace tonalyx;

namespace {

using std::chrono::milliseconds;

struct TestClock {
    std::shared_ptr<int64_t> now = std::make_shared<int64_t>(5000000); // any start
    ResultPacer::Clock clock() const {
        return [now = now] { return milliseconds(*now); };
    }
    void advance(int64_t ms) const { *now += ms; }
};

WaveFormat format(uint32_t rate) {
    WaveFormat f;
    f.formatTag = waveFormatPcm;
    f.channels = 2;
    f.samplesPerSec = rate;
    f.blockAlign = 4;
    f.bitsPerSample = 16;
    f.avgBytesPerSec = rate * 4;
    return f;
}

std::unique_ptr<DetectionResult> resultAt(uint32_t sample) {
    auto result = std::make_unique<DetectionResult>();
    result->position.type = timeSamples;
    result->position.u.sample = sample;
    return result;
}

// One paint of the window: every due result with a new number is painted.
std::vector<uint32_t> paintOnce(ResultPacer& pacer, int32_t& lastPainted) {
    std::vector<uint32_t> painted;
    for (const DetectionResult* r = pacer.due(); r && r->sequenceNumber != lastPainted; r = pacer.due()) {
        lastPainted = r->sequenceNumber;
        painted.push_back(r->position.u.sample);
    }
    return painted;
}

constexpr uint32_t block = 16384; // 371.5 ms at 44100

} // namespace

TEST(ResultPacer, NothingIsDueWithoutResults) {
    TestClock clock;
    ResultPacer pacer(clock.clock());
    EXPECT_EQ(pacer.due(), nullptr);
    clock.advance(3000);
    EXPECT_EQ(pacer.due(), nullptr);
}

TEST(ResultPacer, ResultTimeIsTheTruncatedPlayTimeInMilliseconds) {
    TestClock clock;
    ResultPacer pacer(clock.clock());
    pacer.setWaveFormat(format(44100));
    struct Case {
        uint32_t sample;
        int32_t ms;
    } cases[] = {{0, 0}, {block, 371}, {2886646, 65456}, {44099, 999}, {44100, 1000}};
    for (const Case& c : cases)
        EXPECT_EQ(pacer.resultTime(*resultAt(c.sample)), c.ms) << c.sample;
    // Before the format is known a result counts as time 0.
    ResultPacer unknown(clock.clock());
    EXPECT_EQ(unknown.resultTime(*resultAt(2886646)), 0);
}

TEST(ResultPacer, ElapsedTimeStepsInWholeSecondsFromConstruction) {
    TestClock clock;
    ResultPacer pacer(clock.clock());
    struct Case {
        int64_t after;
        int32_t elapsed;
    } cases[] = {{0, 0}, {999, 0}, {1000, 1000}, {1999, 1000}, {2000, 2000}, {3600 * 1000 + 1, 3600 * 1000}};
    int64_t passed = 0;
    for (const Case& c : cases) {
        clock.advance(c.after - passed);
        passed = c.after;
        EXPECT_EQ(pacer.elapsedTime(), c.elapsed) << c.after;
    }
}

TEST(ResultPacer, ElapsedTimeStepsAtTheClocksSecondBoundaries) {
    // Opened 900 ms into a second: the first step comes 100 ms later, not after 1 s.
    TestClock clock;
    clock.advance(900);
    ResultPacer pacer(clock.clock());
    struct Case {
        int64_t after;
        int32_t elapsed;
    } cases[] = {{0, 0}, {99, 0}, {100, 1000}, {1099, 1000}, {1100, 2000}, {3600 * 1000 + 100, 3601 * 1000}};
    int64_t passed = 0;
    for (const Case& c : cases) {
        clock.advance(c.after - passed);
        passed = c.after;
        EXPECT_EQ(pacer.elapsedTime(), c.elapsed) << c.after;
    }
}

TEST(ResultPacer, SteadyClockTurnsItsSecondsWithTheSystemClock) {
    using namespace std::chrono;
    const ResultPacer::Clock clock = ResultPacer::steadyClock();
    const int64_t system = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t steady = clock().count();
    // The same millisecond within the second, give or take the time between the readings.
    const int64_t difference = ((steady - system) % 1000 + 1000) % 1000;
    EXPECT_TRUE(difference <= 20 || difference >= 980) << difference;
    EXPECT_GT(steady, 0);
}

TEST(ResultPacer, FirstResultIsShownAtOnceEvenWhenLate) {
    TestClock clock;
    ResultPacer pacer(clock.clock());
    pacer.setWaveFormat(format(44100));
    clock.advance(10000);
    pacer.append(resultAt(0));
    const DetectionResult* due = pacer.due();
    ASSERT_NE(due, nullptr);
    EXPECT_EQ(due->position.u.sample, 0u);
    // Alone it stays on display however late it is.
    clock.advance(10000);
    EXPECT_EQ(pacer.due(), due);
}

TEST(ResultPacer, LateResultsAreSkippedAndNeverPainted) {
    TestClock clock;
    ResultPacer pacer(clock.clock());
    pacer.setWaveFormat(format(44100));
    int32_t lastPainted = -1;
    // Blocks at 0, 371, 743, 1114, 1486, 1857, 2229 ms are all queued before any paint.
    for (uint32_t i = 0; i < 7; ++i)
        pacer.append(resultAt(i * block));
    EXPECT_EQ(paintOnce(pacer, lastPainted), std::vector<uint32_t>{0});
    clock.advance(999);
    EXPECT_TRUE(paintOnce(pacer, lastPainted).empty()); // still the first second
    clock.advance(1);
    // At 1 s the 0, 371 and 743 ms results have passed; 1114 ms is due and painted.
    EXPECT_EQ(paintOnce(pacer, lastPainted), std::vector<uint32_t>{3 * block});
    EXPECT_EQ(pacer.queued(), 3u);
    clock.advance(1000);
    EXPECT_EQ(paintOnce(pacer, lastPainted), std::vector<uint32_t>{6 * block});
    EXPECT_EQ(pacer.queued(), 0u);
    // All have passed: the newest stays.
    clock.advance(5000);
    EXPECT_TRUE(paintOnce(pacer, lastPainted).empty());
    EXPECT_EQ(pacer.current()->position.u.sample, 6 * block);
}

TEST(ResultPacer, EveryNewSequenceNumberIsPaintedOnceWhenDue) {
    TestClock clock;
    ResultPacer pacer(clock.clock());
    pacer.setWaveFormat(format(44100));
    int32_t lastPainted = -1;
    // Two results of the same content are two records with their own numbers.
    const auto original = resultAt(44100 + 22050); // 1.5 s
    pacer.append(resultAt(0));
    pacer.append(std::make_unique<DetectionResult>(*original));
    pacer.append(std::make_unique<DetectionResult>(*original));
    std::vector<uint32_t> painted;
    for (int tick = 0; tick < 40; ++tick) {
        for (uint32_t sample : paintOnce(pacer, lastPainted))
            painted.push_back(sample);
        clock.advance(100);
    }
    // 0 s, then at 1 s the first copy (1.5 s is not yet past), at 2 s the second copy.
    EXPECT_EQ(painted, (std::vector<uint32_t>{0, 66150, 66150}));
}

TEST(ResultPacer, AfterAPauseEveryResultFollowsTheRun) {
    TestClock clock;
    ResultPacer pacer(clock.clock());
    pacer.setWaveFormat(format(44100));
    int32_t lastPainted = -1;
    for (uint32_t i = 0; i < 4; ++i)
        pacer.append(resultAt(i * block));
    EXPECT_EQ(paintOnce(pacer, lastPainted), std::vector<uint32_t>{0});
    // Paused for 10 s: nothing new arrives, but the clock does not stop.
    clock.advance(10000);
    EXPECT_EQ(paintOnce(pacer, lastPainted), std::vector<uint32_t>{3 * block});
    // After resuming every result is already late: each shows until the next arrives.
    for (uint32_t i = 4; i < 12; ++i) {
        pacer.append(resultAt(i * block));
        EXPECT_EQ(paintOnce(pacer, lastPainted), std::vector<uint32_t>{i * block}) << i;
        clock.advance(100);
        EXPECT_TRUE(paintOnce(pacer, lastPainted).empty());
        clock.advance(271);
    }
}

TEST(ResultPacer, ClearReleasesEveryResult) {
    TestClock clock;
    const int32_t before = DetectionResult::liveCount();
    {
        ResultPacer pacer(clock.clock());
        pacer.append(resultAt(0));
        pacer.append(resultAt(block));
        pacer.due();
        EXPECT_EQ(DetectionResult::liveCount(), before + 2);
        pacer.clear();
        EXPECT_EQ(DetectionResult::liveCount(), before);
        EXPECT_EQ(pacer.due(), nullptr);
    }
}

TEST(ResultPacer, AfterASeekTheNewPlaceIsDueAtOnceAndAfterALoopsEndItsStartComesInStep) {
    TestClock clock;
    ResultPacer pacer(clock.clock());
    pacer.setWaveFormat(format(44100));
    int32_t last = -1;
    clock.advance(3000);
    // A seek to 60 s: the first result of the new place is due now, the next one once
    // the clock has passed it.
    pacer.clear();
    auto first = resultAt(60 * 44100);
    pacer.restartAt(*first);
    pacer.append(std::move(first));
    pacer.append(resultAt(60 * 44100 + block));
    EXPECT_EQ(paintOnce(pacer, last), std::vector<uint32_t>{60 * 44100});
    EXPECT_EQ(paintOnce(pacer, last), std::vector<uint32_t>{});
    clock.advance(1000);
    EXPECT_EQ(paintOnce(pacer, last), std::vector<uint32_t>{60 * 44100 + block});

    // A loop of 8 blocks went back to 60 s: with its start 8 blocks later than its play
    // time says, it waits its turn instead of being late at once (and skipped).
    const int32_t later = static_cast<int32_t>(int64_t{8} * block * 1000 / 44100);
    pacer.append(resultAt(60 * 44100), later);
    pacer.append(resultAt(60 * 44100 + block), later);
    clock.advance(100);
    EXPECT_EQ(paintOnce(pacer, last), std::vector<uint32_t>{60 * 44100});
    EXPECT_EQ(paintOnce(pacer, last), std::vector<uint32_t>{});
    clock.advance(2000);
    EXPECT_EQ(paintOnce(pacer, last), std::vector<uint32_t>{60 * 44100 + block});
}

TEST(ResultPacer, FollowingTheSoundAResultIsDueOnceItsHopIsHeard) {
    TestClock clock;
    ResultPacer pacer(clock.clock());
    pacer.setWaveFormat(format(44100));
    pacer.setFollowSound(true);
    constexpr uint32_t hop = block / 4; // 92.9 ms
    for (uint32_t i = 0; i < 40; ++i)
        pacer.append(resultAt(i * hop));
    int32_t lastPainted = -1;
    // Nothing heard yet: the first result, at once.
    EXPECT_EQ(paintOnce(pacer, lastPainted), std::vector<uint32_t>{0});
    // Every hop as its sound begins, not in steps of the clock's seconds.
    const struct {
        int32_t heardMs;
        uint32_t shown;
    } steps[] = {{91, 0}, {92, hop}, {500, 5 * hop}, {1000, 10 * hop}, {1010, 10 * hop}, {1500, 16 * hop}};
    for (const auto& step : steps) {
        clock.advance(300);
        pacer.setHeardTime(step.heardMs);
        paintOnce(pacer, lastPainted);
        ASSERT_NE(pacer.current(), nullptr);
        EXPECT_EQ(pacer.current()->position.u.sample, step.shown) << step.heardMs;
    }
    // While the sound stands (a pause) the picture stands, whatever the clock says.
    clock.advance(5000);
    EXPECT_TRUE(paintOnce(pacer, lastPainted).empty());
    EXPECT_EQ(pacer.current()->position.u.sample, 16 * hop);
    // A loop of [10 s, 60 s + a hop): after its wrap the heard time counts on, as the
    // results' later does.
    pacer.clear();
    constexpr int32_t wrapLater = 50092;
    pacer.append(resultAt(60 * 44100));
    pacer.append(resultAt(10 * 44100), wrapLater);
    pacer.setHeardTime(60 * 1000 + 10);
    EXPECT_EQ(paintOnce(pacer, lastPainted), std::vector<uint32_t>{60 * 44100});
    pacer.setHeardTime(60 * 1000 + 90);
    EXPECT_TRUE(paintOnce(pacer, lastPainted).empty());
    pacer.setHeardTime(10 * 1000 + wrapLater);
    EXPECT_EQ(paintOnce(pacer, lastPainted), std::vector<uint32_t>{10 * 44100});
}
