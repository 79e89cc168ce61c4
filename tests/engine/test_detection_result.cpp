// Block results as values: initial fields, copies with new sequence numbers, the
// live count, and the bookkeeping under concurrent use.
#include "engine/detection_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using namespace tonalyx;

namespace {

// Made during static initialisation, before any test: the first record of the process.
const int32_t firstSequenceNumber = DetectionResult().sequenceNumber;

// The values set here differ from those in InitialValues, so a field forgotten by the copy
// constructor or the assignment shows up in expectSameFields. A new field of the record belongs in
// both helpers.
DetectionResult filledResult() {
    DetectionResult r;
    r.blockNumber = 12;
    // The type says which member of the union is in use, so it is set together with u.sample.
    // 196608 is 12 * 16384, the start of block 12.
    r.position.type = timeSamples;
    r.position.u.sample = 196608;
    r.sampleRate = 48000;
    r.notes.emplace_back(0.4, 261.6, 39, 400);
    r.notes.emplace_back(0.3, 329.6, 43, 300);
    r.key = 5;
    // Twelve different values, so that a change of order would be seen as well as a loss.
    r.keyScores = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    r.chords.push_back(ChordScore(85, 0, 145));
    r.chords.push_back(ChordScore(40, 9, 137));
    r.blockScore = 0.75;
    r.meanScore = 0.5;
    r.annotatedChord = {9, 137};
    r.annotatedSample = 88200;
    r.scorePointIndex = 3;
    r.tuning = -0.05;
    return r;
}

// Leaves out sequenceNumber, the one field in which a copy has to differ from its source.
void expectSameFields(const DetectionResult& a, const DetectionResult& b) {
    EXPECT_EQ(a.blockNumber, b.blockNumber);
    EXPECT_EQ(a.position.type, b.position.type);
    EXPECT_EQ(a.position.u.sample, b.position.u.sample);
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    // Guards the indexing below. On a mismatch it leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(a.notes.size(), b.notes.size());
    for (size_t i = 0; i < a.notes.size(); ++i) {
        EXPECT_EQ(a.notes[i].energy, b.notes[i].energy);
        EXPECT_EQ(a.notes[i].frequency, b.notes[i].frequency);
        EXPECT_EQ(a.notes[i].noteIndex, b.notes[i].noteIndex);
        EXPECT_EQ(a.notes[i].weight, b.notes[i].weight);
    }
    EXPECT_EQ(a.topCount, b.topCount);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.keyScores, b.keyScores);
    EXPECT_EQ(a.chords, b.chords);
    EXPECT_EQ(a.blockScore, b.blockScore);
    EXPECT_EQ(a.meanScore, b.meanScore);
    EXPECT_EQ(a.annotatedChord, b.annotatedChord);
    EXPECT_EQ(a.annotatedSample, b.annotatedSample);
    EXPECT_EQ(a.scorePointIndex, b.scorePointIndex);
    EXPECT_EQ(a.tuning, b.tuning);
}

// Numbering starts at 1. The order of static initialisation between source files is not fixed, so
// a record made that way in another file of the program could take the number first.
TEST(DetectionResult, FirstRecordOfTheProcessIsNumberOne) {
    EXPECT_EQ(firstSequenceNumber, 1);
}

// -1 marks fields in which 0 is a real value: block 0 is the first block and key 0 is C.
TEST(DetectionResult, InitialValues) {
    const DetectionResult r;
    EXPECT_EQ(r.blockNumber, -1);
    EXPECT_EQ(r.position.type, 0u);
    EXPECT_EQ(r.position.u.sample, 0u);
    EXPECT_EQ(r.sampleRate, 0);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.topCount, 7);
    EXPECT_EQ(r.key, -1);
    EXPECT_TRUE(r.keyScores.empty());
    EXPECT_TRUE(r.chords.empty());
    EXPECT_EQ(r.chords.limit, 10);
    EXPECT_EQ(r.blockScore, -1.0);
    EXPECT_EQ(r.meanScore, 0.0);
    EXPECT_EQ(r.annotatedChord, ChordValue{});
    EXPECT_EQ(r.annotatedSample, -1);
    EXPECT_EQ(r.scorePointIndex, -1);
    EXPECT_EQ(r.tuning, 0.0);
    // With no candidates there is no first chord to report, and the empty value is returned
    // instead.
    EXPECT_EQ(r.detectedChord(), ChordValue{});
}

TEST(DetectionResult, EachConstructionTakesTheNextNumber) {
    const DetectionResult a;
    const DetectionResult b;
    // Exactly one apart, which holds because no other thread makes records between the two
    // constructions.
    EXPECT_EQ(b.sequenceNumber, a.sequenceNumber + 1);
}

TEST(DetectionResult, CopiesHaveEqualFieldsNewNumbersAndAreCounted) {
    // Other records may be alive in the process, so the test measures differences from this count.
    const int32_t before = DetectionResult::liveCount();
    {
        // The braces end the life of the original and its copies before the final count is taken.
        const DetectionResult original = filledResult();
        EXPECT_EQ(DetectionResult::liveCount(), before + 1);
        EXPECT_EQ(original.detectedChord(), (ChordValue{0, 145}));
        std::vector<DetectionResult> copies;
        // Without the reserve, a growing vector would move its elements into new storage, and
        // those extra constructions would take numbers of their own.
        copies.reserve(3);
        for (int i = 0; i < 3; ++i) {
            copies.push_back(original);
            expectSameFields(copies.back(), original);
            EXPECT_GT(copies.back().sequenceNumber, original.sequenceNumber);
            // After the first push the original and one copy are alive, hence before + 2 at i = 0.
            EXPECT_EQ(DetectionResult::liveCount(), before + 2 + i);
        }
        EXPECT_LT(copies[0].sequenceNumber, copies[1].sequenceNumber);
        EXPECT_LT(copies[1].sequenceNumber, copies[2].sequenceNumber);
    }
    EXPECT_EQ(DetectionResult::liveCount(), before);
}

TEST(DetectionResult, AssignmentCopiesEveryFieldAndTakesANewNumber) {
    const DetectionResult source = filledResult();
    DetectionResult target;
    // Taken after both records exist, so the assignment has to leave the count exactly here.
    const int32_t live = DetectionResult::liveCount();
    const int32_t targetNumber = target.sequenceNumber;
    target = source;
    expectSameFields(target, source);
    // The new number exceeds both old ones: it is neither copied from the source nor kept by the
    // target.
    EXPECT_GT(target.sequenceNumber, std::max(source.sequenceNumber, targetNumber));
    EXPECT_EQ(DetectionResult::liveCount(), live) << "assignment makes no new record";
    DetectionResult& self = target;
    const int32_t number = target.sequenceNumber;
    // Self-assignment is the exception: it changes nothing, so the record keeps its number.
    target = self;
    EXPECT_EQ(target.sequenceNumber, number);
    expectSameFields(target, source);
}

TEST(DetectionResult, BookkeepingHoldsAcrossThreads) {
    constexpr int threadCount = 8;
    constexpr int perThread = 2000;
    // Sized before the threads start, and each thread appends to its own inner vector, so the test
    // itself needs no lock.
    std::vector<std::vector<int32_t>> numbers(threadCount);
    std::vector<std::thread> threads;
    // Made before the count is read, so it is part of the count that must return at the end.
    const DetectionResult shared = filledResult();
    const int32_t before = DetectionResult::liveCount();
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop goes on changing it; the locals captured by
        // reference live until after the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Destroyed at the end of each pass, so construction and destruction both run
                // against those of the other threads.
                DetectionResult copy(shared);
                numbers[t].push_back(copy.sequenceNumber);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<int32_t> unique;
    for (const auto& list : numbers) {
        // Within a thread numbers never fall. A repeated number would pass this check, but then
        // the set below comes out smaller than 8 * 2000 = 16000.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        unique.insert(list.begin(), list.end());
    }
    EXPECT_EQ(unique.size(), static_cast<size_t>(threadCount * perThread));
    EXPECT_EQ(DetectionResult::liveCount(), before);
}

} // namespace
