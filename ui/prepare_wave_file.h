// Play's preparation of the chosen file: a file that plays as it is stays; any other
// accepted file is converted into the temporary folder, with its progress and a Cancel
// button shown while it takes. Every problem is reported in a message box owned by the
// main dialog, with the converter's own reason where it gave one; a cancelled
// conversion is not a problem.
#pragma once

#include <string>

namespace tonalyx {

class MainDialog;

// True with path set to the file to play; false after the box that says why.
bool prepareWaveFile(MainDialog& dialog, std::string& path);

} // namespace tonalyx
