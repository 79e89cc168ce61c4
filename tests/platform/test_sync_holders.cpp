// Synchronisation holders: semaphore counting, maximum and timed waits; the named mutex
// between holders, across processes and after its holder was killed.
#include "platform/named_lock.h"
#include "platform/sync_holders.h"
#include "support/lock_holder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tonalyx;

namespace {

using Clock = std::chrono::steady_clock;

// Puts CountingSemaphore and NamedMutex through waits and releases and judges them by their return
// values. A wait of 0 is a poll, a positive number a limit in milliseconds, and waitForever no
// limit. Timed cases take a steady-clock start and measure with elapsedMs: lower bounds show that
// a wait really blocked, loose upper bounds leave room for a slow machine. Mutex cases that need a
// lock file build its name from the process id, so runs side by side do not meet, and remove the
// file at the end.
long elapsedMs(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string testLockName() {
    return "TonalyxTest\\Lock-" + std::to_string(getpid());
}

TEST(Semaphore, WithoutHandleEverythingFails) {
    CountingSemaphore s;
    EXPECT_FALSE(s.hasHandle());
    EXPECT_FALSE(s.wait(0));
    // Even an endless wait has to return at once without a handle; otherwise the test would hang
    // here.
    EXPECT_FALSE(s.wait(waitForever));
    EXPECT_FALSE(s.release());
    EXPECT_EQ(s.lastError, 0);
}

TEST(Semaphore, CountsDownFromTheInitialCount) {
    CountingSemaphore s;
    ASSERT_TRUE(s.create(2, 4096));
    EXPECT_TRUE(s.wait(0));
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
    // The two initial units are used up, so a release of 4 must give exactly four waits and no
    // fifth.
    EXPECT_TRUE(s.release(4));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(s.wait(waitForever));
    EXPECT_FALSE(s.wait(0));
}

TEST(Semaphore, RefusesToRiseAboveTheMaximum) {
    CountingSemaphore s;
    ASSERT_TRUE(s.create(3, 4));
    EXPECT_TRUE(s.release());
    EXPECT_FALSE(s.release());
    // The count went from 3 to its maximum of 4. Refused releases must leave it there, so the loop
    // below gets four units and the next poll none.
    EXPECT_FALSE(s.release(2));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
    // From an empty count, 5 is refused as a whole instead of being cut down to the maximum; 4
    // then fits exactly.
    EXPECT_FALSE(s.release(5));
    EXPECT_TRUE(s.release(4));
}

TEST(Semaphore, InvalidCountsAreRefused) {
    CountingSemaphore s;
    EXPECT_FALSE(s.create(5, 4));
    EXPECT_FALSE(s.create(-1, 4));
    EXPECT_FALSE(s.create(0, 0));
    EXPECT_FALSE(s.hasHandle());
}

TEST(Semaphore, TimedWaitEndsAfterItsTime) {
    CountingSemaphore s;
    ASSERT_TRUE(s.create(0, 10));
    auto start = Clock::now();
    EXPECT_FALSE(s.wait(150));
    long took = elapsedMs(start);
    EXPECT_GE(took, 140);
    EXPECT_LT(took, 2000);
}

TEST(Semaphore, ReleaseFromAnotherThreadEndsTheWait) {
    CountingSemaphore s;
    ASSERT_TRUE(s.create(0, 10));
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.release();
    });
    auto start = Clock::now();
    EXPECT_TRUE(s.wait(5000));
    // Staying well below the 5000 ms limit shows that the release ended the wait, not the timeout.
    EXPECT_LT(elapsedMs(start), 4000);
    raiser.join();
}

TEST(Semaphore, CreateAgainReplacesTheOldHandle) {
    CountingSemaphore s;
    ASSERT_TRUE(s.create(1, 10));
    // The first semaphore still had a unit and the second has none, so a failing poll proves that
    // the wait uses the new one.
    ASSERT_TRUE(s.create(0, 10));
    EXPECT_FALSE(s.wait(0));
}

TEST(NamedMutex, WithoutHandleEverythingFails) {
    NamedMutex m;
    EXPECT_FALSE(m.wait(0));
    EXPECT_FALSE(m.release());
}

TEST(NamedMutex, LockFileLivesInTheSharedFolder) {
    auto path = namedLockPath("Global\\VAVIRU");
    EXPECT_EQ(path.filename(), "Global-VAVIRU.lock");
    EXPECT_TRUE(path.parent_path() == "/run/lock" || path.parent_path() == "/tmp");
}

TEST(NamedMutex, SecondHolderWaitsUntilRelease) {
    NamedMutex first, second;
    ASSERT_TRUE(first.create(testLockName()));
    ASSERT_TRUE(second.create(testLockName()));
    ASSERT_TRUE(first.wait(0));
    auto start = Clock::now();
    // Both holders live in one process and thread, yet the second must be kept out like a
    // stranger.
    EXPECT_FALSE(second.wait(100));
    EXPECT_GE(elapsedMs(start), 95);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first.release();
    });
    EXPECT_TRUE(second.wait(5000));
    releaser.join();
    EXPECT_TRUE(second.release());
    std::filesystem::remove(namedLockPath(testLockName()));
}

TEST(NamedMutex, KilledHolderDoesNotBlock) {
    const std::string name = testLockName(); // taken before the fork: the child's pid differs
    LockHolderProcess holder(name);
    ASSERT_TRUE(holder.ok());
    NamedMutex waiter;
    ASSERT_TRUE(waiter.create(name));
    EXPECT_FALSE(waiter.wait(50)); // the child holds it
    holder.kill();
    auto start = Clock::now();
    EXPECT_TRUE(waiter.wait(10000));
    EXPECT_LT(elapsedMs(start), 1000);
    std::filesystem::remove(namedLockPath(name));
}

TEST(NamedMutex, PlantedSymbolicLinkIsRefused) {
    std::string name = testLockName() + "-link";
    auto path = namedLockPath(name);
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/etc/hostname", path);
    NamedMutex m;
    EXPECT_FALSE(m.create(name));
    EXPECT_NE(m.lastError, 0);
    std::filesystem::remove(path);
}

TEST(NamedMutex, PlantedFifoIsRefusedWithoutHanging) {
    std::string name = testLockName() + "-fifo";
    auto path = namedLockPath(name);
    std::filesystem::remove(path);
    // Opening a FIFO can block until its other end is opened, so create must refuse it without
    // waiting for that.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    NamedMutex m;
    EXPECT_FALSE(m.create(name));
    EXPECT_FALSE(m.hasHandle());
    std::filesystem::remove(path);
}

} // namespace
