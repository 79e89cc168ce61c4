// The converter runs in a process group of its own, so that whatever it starts (a
// wrapper script's children) ends with it and cannot go on writing into the private
// folder.
#pragma once

#include <sys/types.h>

namespace tonalyx {

// Kills every process of the group and waits at most waitMs until none of them runs
// any more (an ended process nobody has reaped yet counts as ended).
void endProcessGroup(pid_t group, int waitMs = 2000);

} // namespace tonalyx
