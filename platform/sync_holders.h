// Holders of synchronisation objects: a machine-wide named mutex (a flock lock file)
// and a counting semaphore with a maximum and timed waits. Each holder owns its handle
// and closes it when destroyed; without a handle every operation fails quietly.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <string>

namespace tonalyx {

// Wait time meaning "no limit".
inline constexpr uint32_t waitForever = 0xFFFFFFFFu;

class SyncObject {
public:
    // errno of the last failed platform call, 0 when none failed.
    int32_t lastError = 0;
};

class SyncHolder : public SyncObject {
public:
    // Waits at most the given time (waitForever: no limit) for the object; true only when it
    // was obtained within that time. Without a handle: false.
    virtual bool wait(uint32_t milliseconds) = 0;
    virtual bool release() = 0;

protected:
    // Holders are members or locals, never deleted through a base pointer.
    SyncHolder() = default;
    ~SyncHolder() = default;
    SyncHolder(const SyncHolder&) = delete;
    SyncHolder& operator=(const SyncHolder&) = delete;
};

// A machine-wide mutex known by name to every process; see platform/named_lock.h.
class NamedMutex final : public SyncHolder {
public:
    NamedMutex() = default;
    ~NamedMutex();

    // Opens the named mutex; false (with lastError) when its lock file cannot be opened.
    // Ownership is taken with wait.
    bool create(const std::string& name);
    bool wait(uint32_t milliseconds) override;
    // Gives up ownership; true.
    bool release() override;
    void close();
    bool hasHandle() const { return descriptor >= 0; }

private:
    int descriptor = -1;
};

class CountingSemaphore final : public SyncHolder {
public:
    CountingSemaphore() = default;
    ~CountingSemaphore();

    // Closes any old handle and makes a new semaphore; false (with lastError) on failure.
    bool create(int32_t initialCount, int32_t maximumCount);
    bool wait(uint32_t milliseconds) override;
    // Raises the count by 1; true. False without a handle or at the maximum count.
    bool release() override;
    // Raises the count by several at once; false (count unchanged) beyond the maximum.
    bool release(int32_t count);
    void close();
    bool hasHandle() const { return handle != nullptr; }

private:
    std::unique_ptr<sem_t> handle;
    int32_t maximum = 0;
    std::mutex raiseLock; // keeps the maximum check and the raise together
};

} // namespace tonalyx
