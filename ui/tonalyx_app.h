// The application object: sets up Qt and runs the main dialog; the process ends when
// the dialog does.
#pragma once

#include <QApplication>
#include <string>

namespace tonalyx {

class TonalyxApp : public QApplication {
    Q_OBJECT

public:
    TonalyxApp(int& argc, char** argv);

    // Runs the main dialog, with the file named on the command line chosen when there
    // is one. Gives the process's exit status.
    int run();

private:
    std::string commandLineFile;
};

} // namespace tonalyx
