// Opens the user's guide, "Tonalyx User's Guide.pdf", with the desktop's PDF viewer.
// It is looked for beside the program, then in the installed documentation folder.
#pragma once

#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tonalyx {

inline constexpr const char* usersGuideName = "Tonalyx User's Guide.pdf";

using UrlOpener = std::function<bool(const QUrl&)>;

// The guide found for a program in programFolder; empty when there is none.
std::filesystem::path findHelpDocument(const std::filesystem::path& programFolder);

// True when the guide was handed to the opener; else false with code 4 (missing) or 1
// (the opener failed).
bool openHelpDocumentFrom(const std::filesystem::path& programFolder, const UrlOpener& open, int32_t& code);

// The guide of the running program, opened with QDesktopServices.
bool openHelpDocument(int32_t& code);

} // namespace tonalyx
