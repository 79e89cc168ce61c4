// 32-bit signed arithmetic of the scoring steps: conversion from double that
// truncates toward zero, and additions that wrap instead of being undefined.
#pragma once

#include <cstdint>
#include <limits>

namespace tonalyx {

// NaN and values outside the 32-bit range give INT32_MIN, as the processor's conversion does.
constexpr int32_t truncToInt(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

constexpr int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace tonalyx
