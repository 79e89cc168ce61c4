// Texts of the error types: the multimedia codes of our own, the audio layer's wording
// for its codes through a registered provider, and the detector error, formatted in full.
#include "core/errors.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tonalyx {

namespace {

std::atomic<PlatformErrorTextProvider> platformProvider{nullptr};

const char* ownCodeText(int32_t code) {
    switch (code) {
    case 23:
        return "out of memory";
    case 24:
        return "buffer state invalid";
    case 25:
        return "invalid parameter to function";
    case 26:
        return "invalid device state";
    case 27:
        return "buffer in use";
    case 28:
        return "file open failure";
    case 29:
        return "unexpected error";
    default:
        return nullptr;
    }
}

std::string buildMessage(int32_t code, const std::string& detail) {
    std::string message = "MMException during WAV file reading: " + multimediaErrorText(code);
    if (!detail.empty())
        message += " (" + detail + ")";
    return message;
}

} // namespace

void setPlatformErrorTextProvider(PlatformErrorTextProvider provider) {
    platformProvider.store(provider);
}

std::string multimediaErrorText(int32_t code) {
    if (const char* own = ownCodeText(code))
        return own;
    // The platform is asked with room for 1000 characters; keep the same bound.
    constexpr size_t platformTextRoom = 1000;
    PlatformErrorTextProvider provider = platformProvider.load();
    if (provider) {
        std::string text = provider(code);
        if (!text.empty())
            return text.size() > platformTextRoom - 1 ? text.substr(0, platformTextRoom - 1) : text;
    }
    return "Unexpected error message (conversion failure)";
}

MultimediaException::MultimediaException(int32_t code)
    : code(code), message(buildMessage(code, std::string())) {}

MultimediaException::MultimediaException(int32_t code, const std::string& detail)
    : code(code), message(buildMessage(code, detail)) {}

void raiseDetectorError(const char* format, ...) {
    std::string text;
    if (format) {
        va_list args;
        va_start(args, format);
        va_list measure;
        va_copy(measure, args);
        int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length > 0) {
            // Measured first so that a long message is never cut short.
            std::vector<char> buffer(static_cast<size_t>(length) + 1);
            std::vsnprintf(buffer.data(), buffer.size(), format, args);
            text.assign(buffer.data(), static_cast<size_t>(length));
        }
        va_end(args);
    }
    throw std::runtime_error("\nDetector error: " + text + "\n");
}

} // namespace tonalyx
