// tonalyx: the desktop application. "--version" prints the version and ends before
// any window opens.
#include <cstdio>
#include <cstring>

#include "ui/tonalyx_app.h"

using namespace tonalyx;

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("tonalyx " TONALYX_VERSION "\n", stdout);
        return 0;
    }
    TonalyxApp app(argc, argv);
    return app.run();
}
