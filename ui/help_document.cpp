// Finds and opens the user's guide.
#include "ui/help_document.h"

#include "platform/program_folder.h"
#include "run/media_conversion.h"
#include "ui/desktop_opener.h"

#include <system_error>

namespace tonalyx {

#ifndef TONALYX_DOC_RELATIVE
// The guide's installed folder, taken from the program's own unless the build defines another. For
// a program in /opt/x/bin the second candidate lies in /opt/x/bin/../share/doc/tonalyx.
#define TONALYX_DOC_RELATIVE "../share/doc/tonalyx"
#endif

std::filesystem::path findHelpDocument(const std::filesystem::path& programFolder) {
    for (const std::filesystem::path& candidate :
         {programFolder / usersGuideName, programFolder / TONALYX_DOC_RELATIVE / usersGuideName}) {
        // With an error code to fill, the checks do not throw: a path that cannot be examined
        // counts as no match and the search goes on.
        std::error_code error;
        if (std::filesystem::exists(candidate, error) && !std::filesystem::is_directory(candidate, error)) {
            // Folds the ".." away, so that messages and the opener get /opt/x/share/doc/tonalyx.
            return candidate.lexically_normal();
        }
    }
    return {};
}

bool openHelpDocumentFrom(const std::filesystem::path& programFolder, const UrlOpener& open, int32_t& code,
                          QString* reason) {
    const std::filesystem::path document = findHelpDocument(programFolder);
    if (document.empty()) {
        code = conversionSourceNotFound;
        return false;
    }
    QString why;
    // The guide was found before this step, so the code set here tells a failed opener from a
    // missing file.
    if (!open(QUrl::fromLocalFile(QString::fromStdString(document.string())), why)) {
        code = conversionUnknownError;
        if (reason)
            *reason = why;
        return false;
    }
    code = conversionSuccessful;
    return true;
}

bool openHelpDocument(int32_t& code) {
    const DesktopOpener opener;
    return openHelpDocumentFrom(
        programFolder(), [&opener](const QUrl& url, QString& reason) { return opener.open(url, reason); },
        code);
}

} // namespace tonalyx
