// Bounded line reads with any of the three line ends.
#include "engine/reference/text_lines.h"

namespace tonalyx {

bool readTextLine(FILE* file, std::string& line, size_t maxChars, bool* sawNul) {
    line.clear();
    size_t taken = 0;
    bool unseen = false;
    bool& stopped = sawNul != nullptr ? *sawNul : unseen; // a NUL byte ended the text
    stopped = false;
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
