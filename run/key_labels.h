// Reading key annotations: a global key file (one line "tonic<TAB>mode", or "X" for no
// key) and a key-lab file of spans ("start<TAB>end<TAB>tonic mode", or "X" for a span
// without key). Tonics are the spellings mir_eval knows (C C# Db D D# Eb E F F# Gb G G#
// Ab A A# Bb B, in any case), modes "major" or "minor". Fields are split at tabs and
// spaces alike; blank lines and lines starting with '#' are passed over, as in .lab files.
#pragma once

#include <string>
#include <vector>

#include "run/key_score.h"

namespace tonalyx {

// A key from its tonic and mode words, or from the one word "X"; false with why not.
bool parseKey(const std::vector<std::string>& words, MusicalKey& key, std::string& why);

// The global key of a file; throws TextException naming the file (and line) when it
// cannot be read or holds anything but one key.
MusicalKey readKeyFile(const std::string& path);

// The key spans of a key-lab file, in order; throws TextException naming the file and
// line for a line that is not one, or a span that starts before the one above ends.
std::vector<KeySpan> readKeyLabFile(const std::string& path);

} // namespace tonalyx
