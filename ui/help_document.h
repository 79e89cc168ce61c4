// Opens the user's guide, "Tonalyx User's Guide.pdf", with the desktop's PDF viewer
// (through xdg-open, see DesktopOpener). It is looked for beside the program, then in
// the installed documentation folder.
#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tonalyx {

inline constexpr const char* usersGuideName = "Tonalyx User's Guide.pdf";

// True when the address was opened; else false with the reason for the user.
using UrlOpener = std::function<bool(const QUrl& url, QString& reason)>;

// The guide found for a program in programFolder; empty when there is none.
std::filesystem::path findHelpDocument(const std::filesystem::path& programFolder);

// True when the opener took the guide; else false with code 4 (missing) or 1 (the
// opener failed, its reason in reason when asked for).
bool openHelpDocumentFrom(const std::filesystem::path& programFolder, const UrlOpener& open, int32_t& code,
                          QString* reason = nullptr);

// The guide of the running program, opened with the desktop's opener.
bool openHelpDocument(int32_t& code);

} // namespace tonalyx
