// A machine-wide lock named like a global mutex, kept as a lock file taken with flock.
// The kernel drops the lock when its holder dies, so a crashed writer never blocks others.
// The file lives in /run/lock (or /tmp where that folder is missing) and is never deleted:
// removing it while another process waits would let two holders in at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tonalyx {

// Where the lock of the given name lives: the name with '\' and '/' turned into '-'.
std::filesystem::path namedLockPath(const std::string& name);

// Opens (creating when needed) the lock file of the name; gives the descriptor, or -1 with
// the errno value in error. The file is opened without following symbolic links and must be
// a regular file, so a planted link in the shared folder cannot redirect it.
int openNamedLock(const std::string& name, int32_t& error);

// Takes the lock within the time limit (0xFFFFFFFF: no limit); true when it was taken.
bool lockNamedLock(int descriptor, uint32_t milliseconds, int32_t& error);

void unlockNamedLock(int descriptor);
void closeNamedLock(int descriptor);

} // namespace tonalyx
