// Error types of the engine and the run: a plain text exception, the multimedia
// error with its code, and the detector error raised with a printf-style message.
// All derive from std::exception so that one handler can turn any of them into text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tonalyx {

// Result code of file and device routines that fail without a more specific code.
inline constexpr int32_t failureResult = static_cast<int32_t>(0x80004005u);

class TextException : public std::exception {
public:
    explicit TextException(const std::string& message) : text(message) {}
    explicit TextException(const char* message) : text(message ? message : "") {}
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

class MultimediaException : public std::exception {
public:
    explicit MultimediaException(int32_t code);
    MultimediaException(int32_t code, const std::string& detail);
    const char* what() const noexcept override { return message.c_str(); }

    int32_t code;
    std::string message;
};

// Builds "\nDetector error: <message>\n" and throws it as std::runtime_error.
[[noreturn]] void raiseDetectorError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text of a multimedia result code: the own codes 23..29, else the audio layer's text.
std::string multimediaErrorText(int32_t code);

// The audio layer registers how it words its own result codes; an empty text means it
// has no wording for that code. Without a provider every other code is unexplained.
using PlatformErrorTextProvider = std::string (*)(int32_t code);
void setPlatformErrorTextProvider(PlatformErrorTextProvider provider);

} // namespace tonalyx
