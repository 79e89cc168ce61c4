// tonalyx: the desktop application.
#include "ui/tonalyx_app.h"

int main(int argc, char** argv) {
    CTonalyxApp app(argc, argv);
    return app.run();
}
