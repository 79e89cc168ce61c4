// The lines a batch writes on standard error.
#include "cli/batch_messages.h"

#include <cstdio>

namespace tonalyx {

void say(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

std::string oneLine(std::string text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == ' '))
        text.erase(text.begin());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

} // namespace tonalyx
