// Finding a recording's chord reference beside it.
#include "run/reference_file.h"

#include <system_error>

#include "run/annotation_path.h"

namespace tonalyx {

// Picks the annotation file beside a recording, .cho before .lab, and tells .lab files by their
// extension, folding ASCII letters only so that the locale plays no part.
bool isLabFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return extension == ".lab";
}

std::filesystem::path referenceBeside(const std::filesystem::path& recording) {
    const std::filesystem::path cho = annotationPathFor(recording);
    // With an error code exists gives false instead of throwing, so a failed look-up counts as
    // absent.
    std::error_code error;
    if (std::filesystem::exists(cho, error))
        return cho;
    std::filesystem::path lab = cho;
    lab.replace_extension(".lab");
    if (std::filesystem::exists(lab, error))
        return lab;
    return cho;
}

} // namespace tonalyx
