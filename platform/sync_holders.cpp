// Synchronisation holders over flock lock files and POSIX semaphores.
#include "platform/sync_holders.h"

#include "platform/named_lock.h"

#include <cerrno>
#include <ctime>

namespace tonalyx {

// Wraps a lock file and a semaphore behind the same calls. create comes first and drops any
// earlier handle, so a holder can be set up again; the destructors close what is left. A failure
// leaves its code in lastError, which a later success does not reset.
NamedMutex::~NamedMutex() {
    close();
}

bool NamedMutex::create(const std::string& name) {
    close();
    int32_t error = 0;
    descriptor = openNamedLock(name, error);
    if (descriptor < 0) {
        lastError = error;
        return false;
    }
    return true;
}

bool NamedMutex::wait(uint32_t milliseconds) {
    if (descriptor < 0)
        return false;
    int32_t error = 0;
    if (lockNamedLock(descriptor, milliseconds, error))
        return true;
    lastError = error;
    return false;
}

bool NamedMutex::release() {
    if (descriptor < 0)
        return false;
    // The descriptor stays open, so wait can follow again without another create.
    unlockNamedLock(descriptor);
    return true;
}

void NamedMutex::close() {
    closeNamedLock(descriptor);
    descriptor = -1;
}

CountingSemaphore::~CountingSemaphore() {
    close();
}

bool CountingSemaphore::create(int32_t initialCount, int32_t maximumCount) {
    close();
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount) {
        lastError = EINVAL;
        return false;
    }
    auto created = std::make_unique<sem_t>();
    if (sem_init(created.get(), 0, static_cast<unsigned>(initialCount)) != 0) {
        lastError = errno;
        return false;
    }
    // Stored only once initialised, so close never destroys a semaphore that sem_init refused.
    handle = std::move(created);
    maximum = maximumCount;
    return true;
}

bool CountingSemaphore::wait(uint32_t milliseconds) {
    if (!handle)
        return false;
    if (milliseconds == waitForever) {
        while (sem_wait(handle.get()) != 0) {
            // A signal handler can interrupt the wait; that is no failure, so it starts again.
            if (errno != EINTR) {
                lastError = errno;
                return false;
            }
        }
        return true;
    }
    // Measured on the monotonic clock so that a change of the wall clock cannot stretch it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Nanoseconds must stay below one second or the wait fails with EINVAL: 2750 ms from 10.6 s
    // gives 12 s and 1350000000 ns, carried to 13 s and 350000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so retrying after a signal adds no time. Running out of time
    // leaves ETIMEDOUT in lastError.
    while (sem_clockwait(handle.get(), CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) {
            lastError = errno;
            return false;
        }
    }
    return true;
}

bool CountingSemaphore::release() {
    return release(1);
}

bool CountingSemaphore::release(int32_t count) {
    if (!handle || count <= 0)
        return false;
    std::lock_guard<std::mutex> guard(raiseLock);
    // Waiters only lower the value, so a check made under the lock can only err on the safe side.
    int value = 0;
    sem_getvalue(handle.get(), &value);
    // Subtracting avoids the overflow value + count could cause. With maximum 5 and count 2, a
    // value of 3 passes and 4 is refused.
    if (value > maximum - count) {
        lastError = EOVERFLOW;
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        sem_post(handle.get());
    return true;
}

void CountingSemaphore::close() {
    if (handle) {
        // No thread may still be waiting here: destroying a semaphore with waiters is undefined.
        sem_destroy(handle.get());
        handle.reset();
    }
}

} // namespace tonalyx
