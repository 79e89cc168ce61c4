// tonalyx-cli: the detection engine without a window. The command line is the option
// vector; the exit status is 0 on success, else non-zero with the error text on stderr.
#include "run/run_options.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    RunOptions* parsed = nullptr;
    int32_t result = parseRunOptions(args, parsed);
    std::unique_ptr<RunOptions> options(parsed);
    if (result != 0) {
        const std::string& text = options->errorText;
        std::fputs(text.c_str(), stderr);
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stderr);
        return result;
    }
    std::fprintf(stderr, "tonalyx-cli: runs are not available in this build yet\n");
    return 1;
}
