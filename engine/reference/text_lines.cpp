// Bounded line reads with any of the three line ends.
#include "engine/reference/text_lines.h"

namespace tonalyx {

bool readTextLine(FILE* file, std::string& line, size_t maxChars) {
    line.clear();
    size_t taken = 0;
    bool stopped = false; // a NUL byte ended the text
    while (taken < maxChars) {
        const int c = getc_unlocked(file);
        if (c == EOF)
            return taken > 0;
        ++taken;
        if (c == '\n')
            return true;
        if (c == '\r') {
            const int next = getc_unlocked(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            return true;
        }
        if (c == '\0')
            stopped = true;
        if (!stopped)
            line += static_cast<char>(c);
    }
    return true;
}

} // namespace tonalyx
