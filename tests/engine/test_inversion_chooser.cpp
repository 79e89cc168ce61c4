// The improved mode's inversion naming from the bass chroma of a chord's run: which tone
// is named the bass, the ratio a tone other than the root must pass, the weight of the
// run's first hops, a bass range with nothing in it, and a new run forgetting the last.
#include "engine/improved/inversion_chooser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tonalyx {
namespace {

constexpr int32_t majorMask = 145;    // 0 4 7
constexpr int32_t seventhMask = 1169; // 0 4 7 10

// One hop's bass chroma with energy on some pitch classes.
std::array<float, 12> bassOf(std::initializer_list<std::pair<int, float>> tones) {
    std::array<float, 12> b{};
    for (const auto& [pc, e] : tones)
        b[static_cast<size_t>(pc)] = e;
    return b;
}

InversionChooser chooser(double ratio, double decay) {
    ImprovedValues values;
    values.set(ImprovedParam::improved_InversionRatio, ratio);
    values.set(ImprovedParam::improved_InversionDecay, decay);
    InversionChooser c;
    c.prepare(values);
    return c;
}

TEST(InversionChooser, NamesTheBassToneThatClearlyLeadsTheRoot) {
    struct Case {
        std::string what;
        ChordValue chord;
        std::vector<std::array<float, 12>> hops;
        int32_t expected;
    };
    const double treble = 100.0; // per hop; the audible share is 1 % of it
    const std::vector<Case> cases = {
        {"bass on the root", {0, majorMask}, {bassOf({{0, 10}, {7, 4}})}, 0},
        {"bass on the third, 5 times the root", {0, majorMask}, {bassOf({{4, 10}, {0, 2}})}, 4},
        {"bass on the fifth", {0, majorMask}, {bassOf({{7, 10}})}, 7},
        {"the seventh of G7 in the bass", {7, seventhMask}, {bassOf({{5, 10}, {7, 1}})}, 10},
        {"third only twice the root: below the ratio", {0, majorMask}, {bassOf({{4, 10}, {0, 5}})}, 0},
        {"a tone outside the chord", {0, majorMask}, {bassOf({{2, 10}, {0, 1}})}, 0},
        {"nothing audible in the bass range", {0, majorMask}, {bassOf({{4, 0.5F}})}, 0},
        {"root and fifth alternating",
         {9, majorMask},
         {bassOf({{9, 8}}), bassOf({{4, 9}}), bassOf({{9, 8}})},
         0},
        {"no chord", {}, {bassOf({{4, 10}})}, 0},
    };
    for (const Case& c : cases) {
        InversionChooser inversions = chooser(3.0, 1.0);
        for (const auto& hop : c.hops)
            inversions.add(hop, treble);
        EXPECT_EQ(inversions.bassOf(c.chord), c.expected) << c.what;
    }
}

TEST(InversionChooser, TheRunsFirstHopsWeighMostAndANewRunStartsAfresh) {
    // A bass that lands on the third at the change and then walks on the root: with
    // every hop alike the root wins, with the first hops weighing most the third does.
    const std::vector<std::array<float, 12>> run = {bassOf({{4, 10}}), bassOf({{4, 10}}), bassOf({{0, 6}}),
                                                    bassOf({{0, 6}}), bassOf({{0, 6}})};
    InversionChooser alike = chooser(1.5, 1.0);
    InversionChooser early = chooser(1.5, 0.5);
    for (const auto& hop : run) {
        alike.add(hop, 100.0);
        early.add(hop, 100.0);
    }
    EXPECT_EQ(alike.bassOf({0, majorMask}), 0);
    EXPECT_EQ(early.bassOf({0, majorMask}), 4);

    early.startSpan();
    early.add(bassOf({{0, 10}}), 100.0);
    EXPECT_EQ(early.bassOf({0, majorMask}), 0);
}

TEST(InversionChooser, RatioAndDecayOutsideTheirRangesAreRefused) {
    for (const auto& [param, value] : {std::pair{ImprovedParam::improved_InversionRatio, 0.5},
                                       std::pair{ImprovedParam::improved_InversionDecay, 1.5},
                                       std::pair{ImprovedParam::improved_InversionDecay, -0.1}}) {
        ImprovedValues values;
        values.set(param, value);
        InversionChooser c;
        EXPECT_THROW(c.prepare(values), std::exception)
            << improvedParameterDefinitions[static_cast<size_t>(param)].name;
    }
}

} // namespace
} // namespace tonalyx
