// A private folder for one Python call's files (the parameter file the run reads, the
// wave file that numpy samples become), made with mode 0700 and removed with everything
// in it when the call is done.
#pragma once

#include <filesystem>

namespace tonalyx {

class WorkFolder {
public:
    // Raises TextException with the system's reason when no folder can be made.
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

} // namespace tonalyx
