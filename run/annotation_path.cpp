// The annotation file of a recording: folder and name kept, the extension (from the
// last dot of the name) replaced by ".cho", or added when the name has none.
#include "run/annotation_path.h"

std::filesystem::path annotationPathFor(const std::filesystem::path& wavePath) {
    std::filesystem::path result = wavePath;
    result.replace_extension(".cho");
    return result;
}
