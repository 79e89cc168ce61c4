// The annotation file of a recording: folder and name kept, the extension replaced by
// ".cho", or added when the name has none. The extension runs from the last dot of the
// name, so a name that is all extension (".wav") leaves no name: ".cho".
#include "run/annotation_path.h"

#include <string>

namespace tonalyx {

std::filesystem::path annotationPathFor(const std::filesystem::path& wavePath) {
    const std::string text = wavePath.string();
    const size_t slash = text.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = text.rfind('.');
    const size_t nameEnd = (dot != std::string::npos && dot >= nameStart) ? dot : text.size();
    return std::filesystem::path(text.substr(0, nameEnd) + ".cho");
}

} // namespace tonalyx
