// Play's preparation of the chosen file: a file that plays as it is stays; any other
// accepted file is converted (wait cursor) into the temporary folder. Every problem is
// reported in a message box owned by the main dialog.
#pragma once

#include <string>

namespace tonalyx {

class MainDialog;

// True with path set to the file to play; false after the box that says why.
bool prepareWaveFile(MainDialog& dialog, std::string& path);

} // namespace tonalyx
