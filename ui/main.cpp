// tonalyx: the desktop application.
#include "ui/tonalyx_app.h"

using namespace tonalyx;

int main(int argc, char** argv) {
    TonalyxApp app(argc, argv);
    return app.run();
}
