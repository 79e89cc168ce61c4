// Parts of the program that live in modules of their own - the settings store on Qt and
// the sound output on PortAudio - loaded on first use, so that a run that needs neither
// (a scan) never loads those libraries. A module is loaded from ../<libdir>/tonalyx
// beside the running program: lib/tonalyx of the build folder, <libdir>/tonalyx once
// installed.
#pragma once

#include <string>

namespace tonalyx {

// The address of entryName in the module fileName, loaded once and kept for the life of
// the process; null with the reason in problem when the module or the entry is missing.
void* programModuleEntry(const char* fileName, const char* entryName, std::string& problem);

} // namespace tonalyx
