// How a batch words what it says on standard error: whole lines, each error on one line.
#pragma once

#include <string>

namespace tonalyx {

// One line on standard error; the stream's lock keeps lines of several workers whole.
void say(const std::string& text);

// Error texts of a run begin and end with line breaks where they are detector errors; a
// batch reports each on one line.
std::string oneLine(std::string text);

} // namespace tonalyx
