// The reference transform: a radix-2 FFT in place on interleaved complex values,
// against which the block transform (engine/block_transform.h) is checked.
#pragma once

#include <cstdint>

namespace tonalyx {

// X[k] = sum x[n] e^(-2 pi i k n / N), unnormalised, natural order, in place on 2N doubles
// (re, im interleaved). N must be a power of two.
void fftForward(double* data, int32_t n);

} // namespace tonalyx
