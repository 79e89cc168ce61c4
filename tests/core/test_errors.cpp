// Texts of the error types: own multimedia codes, the audio layer's wording, the
// detector error and its line breaks.
#include "core/errors.h"

#include <gtest/gtest.h>

#include <string>

using namespace tonalyx;

namespace {

// Checks the exact wording that the error types give through what(). Codes 23 to 29 have text of
// their own, while the other codes tried here ask a replaceable provider and fall back to a fixed
// sentence when there is none or it answers with an empty string. Detector errors are formatted in
// the manner of printf and wrapped in line breaks. The provider is shared by the whole process, so
// the test that installs this one, which knows code 32 alone, sets it back to null before it ends.
std::string sampleProvider(int32_t code) {
    if (code == 32)
        return "Invalid sample format";
    return std::string();
}

struct OwnCode {
    int32_t code;
    const char* text;
};

class OwnCodes : public ::testing::TestWithParam<OwnCode> {};

TEST_P(OwnCodes, FillTheTemplateWithoutDetail) {
    MultimediaException e(GetParam().code);
    EXPECT_EQ(e.code, GetParam().code);
    EXPECT_EQ(std::string(e.what()), std::string("MMException during WAV file reading: ") + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(All, OwnCodes,
                         ::testing::Values(OwnCode{23, "out of memory"}, OwnCode{24, "buffer state invalid"},
                                           OwnCode{25, "invalid parameter to function"},
                                           OwnCode{26, "invalid device state"}, OwnCode{27, "buffer in use"},
                                           OwnCode{28, "file open failure"},
                                           OwnCode{29, "unexpected error"}));

TEST(MMExceptionText, DetailIsAppendedInParentheses) {
    MultimediaException e(28, "/tmp/missing file.wav");
    EXPECT_STREQ(e.what(), "MMException during WAV file reading: file open failure (/tmp/missing file.wav)");
}

TEST(MMExceptionText, EmptyDetailAddsNoParentheses) {
    MultimediaException e(26, "");
    EXPECT_STREQ(e.what(), "MMException during WAV file reading: invalid device state");
}

// The order matters: null first, so that the fallback shows whatever ran before, then the
// provider. Each temporary exception lives until the comparison in its statement is over, so the
// pointer from what() is still valid there.
TEST(MMExceptionText, PlatformCodeUsesTheProviderOrTheFallback) {
    setPlatformErrorTextProvider(nullptr);
    EXPECT_STREQ(MultimediaException(32).what(),
                 "MMException during WAV file reading: Unexpected error message (conversion failure)");
    setPlatformErrorTextProvider(&sampleProvider);
    EXPECT_STREQ(MultimediaException(32).what(),
                 "MMException during WAV file reading: Invalid sample format");
    // A code the provider has no wording for falls back as well.
    EXPECT_STREQ(MultimediaException(-9999).what(),
                 "MMException during WAV file reading: Unexpected error message (conversion failure)");
    // Own codes never ask the provider.
    EXPECT_EQ(multimediaErrorText(27), "buffer in use");
    // The EXPECT checks above do not leave the test when they fail, so this reset still runs and
    // later tests find no provider.
    setPlatformErrorTextProvider(nullptr);
}

TEST(MMExceptionText, CaughtAsStandardException) {
    try {
        throw MultimediaException(25, "x");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "MMException during WAV file reading: invalid parameter to function (x)");
    }
}

TEST(DetectorError, FormatsAndWrapsInLineBreaks) {
    try {
        raiseDetectorError("bad block length %d for %s", 1000, "file.wav");
        // FAIL leaves the test as failed; without it a call that returned normally would pass
        // unnoticed.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "\nDetector error: bad block length 1000 for file.wav\n");
    }
}

TEST(DetectorError, LongMessageIsNeverCutShort) {
    std::string longText(100000, 'x');
    // The end mark makes a message cut at the tail differ from the expected one; the text is
    // 100003 characters long before wrapping.
    longText += "END";
    try {
        raiseDetectorError("%s", longText.c_str());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        std::string text = e.what();
        EXPECT_EQ(text, "\nDetector error: " + longText + "\n");
    }
}

TEST(TextException, KeepsMessageAndNullGivesEmpty) {
    EXPECT_STREQ(TextException("plain").what(), "plain");
    // Building a std::string straight from a null pointer is undefined, so the constructor has to
    // handle null itself.
    EXPECT_STREQ(TextException(static_cast<const char*>(nullptr)).what(), "");
}

} // namespace
