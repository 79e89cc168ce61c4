// The result codes of a media conversion (platform/media_converter.h); their texts come
// from conversionErrorText (run/media_conversion.h).
#pragma once

#include <cstdint>

namespace tonalyx {

// Conversion result codes; their texts come from conversionErrorText.
inline constexpr int32_t conversionSuccessful = 0;
inline constexpr int32_t conversionUnknownError = 1;
inline constexpr int32_t conversionHelperNotFound = 3;
inline constexpr int32_t conversionSourceNotFound = 4;
inline constexpr int32_t conversionDeleteDuplicateFailed = 5;
inline constexpr int32_t conversionTempFolderError = 7;
inline constexpr int32_t conversionCannotLocateConverter = 8;
inline constexpr int32_t conversionStartFailed = 10;
inline constexpr int32_t conversionOutputMissing = 12;
inline constexpr int32_t conversionTimedOut = 13;
// Not in the message table: the user stopped it, so there is nothing to tell.
inline constexpr int32_t conversionCancelled = -1;

} // namespace tonalyx
