// The host's floats as the analyser's blocks: the 16-bit conversion's rounding and
// clipping, and the same stream of blocks for every step a host may take.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vamp/block_assembler.h"

using tonalyx::BlockAssembler;

TEST(BlockAssembler, ConvertsToSixteenBitsRoundingAndClipping) {
    struct Case {
        float sample;
        int16_t pcm;
    };
    const Case cases[] = {
        {0.0f, 0},
        {1234.0f / 32768.0f, 1234}, // a 16-bit sample read as a float comes back exactly
        {-32768.0f / 32768.0f, -32768},
        {32767.0f / 32768.0f, 32767},
        {1.0f, 32767}, // full scale clips to the largest sample
        {2.5f, 32767},
        {-3.0f, -32768},
        {0.5f / 32768.0f, 1}, // halves away from zero
        {-0.5f / 32768.0f, -1},
        {0.49f / 32768.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockAssembler::pcmOf(c.sample), c.pcm) << c.sample;
}

namespace {

// Every block a host with this block and step gives, as the assembler hands them on.
std::vector<std::vector<uint8_t>> blocksOf(const std::vector<float>& left, const std::vector<float>& right,
                                           int32_t length, int32_t block, int32_t step) {
    BlockAssembler assembler;
    assembler.prepare(2, length, step);
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<float> a(static_cast<size_t>(block));
    std::vector<float> b(static_cast<size_t>(block));
    const float* channels[] = {a.data(), b.data()};
    const auto takeReady = [&] {
        while (assembler.ready()) {
            EXPECT_EQ(assembler.blockStart(), static_cast<int64_t>(blocks.size()) * length);
            const size_t bytes = static_cast<size_t>(length) * 4;
            blocks.emplace_back(assembler.block(), assembler.block() + bytes);
            assembler.drop();
        }
    };
    for (size_t start = 0; start < left.size(); start += static_cast<size_t>(step)) {
        for (size_t i = 0; i < static_cast<size_t>(block); ++i) {
            a[i] = start + i < left.size() ? left[start + i] : 0.0f;
            b[i] = start + i < right.size() ? right[start + i] : 0.0f;
        }
        assembler.append(channels);
        takeReady();
    }
    if (assembler.padRemainder())
        takeReady();
    return blocks;
}

} // namespace

TEST(BlockAssembler, EveryStepGivesTheSameInterleavedBlocks) {
    std::vector<float> left;
    std::vector<float> right;
    for (int i = 0; i < 10000; ++i) {
        left.push_back(static_cast<float>(std::sin(i * 0.01)) * 0.9f);
        right.push_back(static_cast<float>((i % 200) - 100) / 32768.0f);
    }
    const auto reference = blocksOf(left, right, 1024, 1024, 1024);
    ASSERT_EQ(reference.size(), 10u); // 9 whole blocks and the padded rest
    // Left then right, little-endian: the second frame's right sample is -99.
    EXPECT_EQ(reference[0][6], static_cast<uint8_t>(-99 & 0xff));
    EXPECT_EQ(reference[0][7], 0xff);
    EXPECT_EQ(reference.back()[static_cast<size_t>(10000 - 9 * 1024) * 4], 0) << "padding is silence";
    struct Case {
        int32_t block;
        int32_t step;
    };
    for (const Case& c : {Case{512, 512}, Case{4096, 4096}, Case{2048, 100}, Case{1024, 1}, Case{333, 333}}) {
        const auto blocks = blocksOf(left, right, 1024, c.block, c.step);
        // A host's padding may add silent blocks at the end; the recording's blocks agree.
        ASSERT_GE(blocks.size(), reference.size() - 1) << c.block << "/" << c.step;
        for (size_t i = 0; i + 1 < reference.size(); ++i)
            EXPECT_EQ(blocks[i], reference[i]) << c.block << "/" << c.step << " block " << i;
    }
}
