// The block transform. fftForward is the reference radix-2 transform working in
// place on interleaved complex values; BlockTransform is the fast real-input
// transform (FFTW) that the per-block analysis uses, planned once per length.
#pragma once

#include <cstdint>

struct fftw_plan_s;

namespace tonalyx {

// X[k] = sum x[n] e^(-2 pi i k n / N), unnormalised, natural order, in place on 2N doubles
// (re, im interleaved). N must be a power of two.
void fftForward(double* data, int32_t n);

class BlockTransform {
public:
    BlockTransform() = default;
    ~BlockTransform();
    BlockTransform(const BlockTransform&) = delete;
    BlockTransform& operator=(const BlockTransform&) = delete;

    // Plans a transform of n real values into `spectrum` (2n doubles, interleaved complex).
    // Allocates the input buffer; call again when n or the spectrum storage changes.
    void prepare(int32_t n, double* spectrum);

    // The n real input values of the next transform.
    double* input() { return in; }
    int32_t length() const { return n; }
    const double* output() const { return out; }

    // Transforms input() into the spectrum: bins 0..n/2 from the real-input transform,
    // bins n/2+1..n-1 as their complex conjugate mirrors, so that the whole spectrum equals
    // that of fftForward on the same real signal.
    void execute();

private:
    void release();

    int32_t n = 0;
    double* in = nullptr;
    double* out = nullptr;
    fftw_plan_s* plan = nullptr;
};

} // namespace tonalyx
