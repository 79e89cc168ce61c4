// Line reading for the program's text files (parameter files, chord annotations):
// reads of a bounded length that accept \n, \r\n and \r line ends alike.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tonalyx {

// One read of at most maxChars characters, ending after a line end (\n, \r\n or \r, each
// counted as one character). The line end is not kept, and the text stops at a NUL byte,
// as a C string does. A longer line is continued by the next read. False at the end of
// the file when nothing was read. sawNul, when given, tells whether a NUL byte cut the line.
bool readTextLine(FILE* file, std::string& line, size_t maxChars, bool* sawNul = nullptr);

} // namespace tonalyx
