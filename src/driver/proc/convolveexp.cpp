#include "driver/proc/convolveexp.h"

#include <algorithm>
#include <cmath>

TNX7_ConvolveExp::TNX7_ConvolveExp() = default;

void TNX7_ConvolveExp::ConvolveInit(int n)
{
    n = std::clamp(n, 0, MaxChannels);
    if (n == FMatrixCount) return;
    FMatrixCount = n;
    for (int i = 0; i < n; ++i) {
        // Kernel taps that fall on the array for a finger centred on wire i.
        double sum = 0.0;
        int used = 0;
        for (int j = 0; j < n; ++j) {
            const int k = j + KernelCentre - i;
            if (k >= 0 && k <= KernelLast) {
                sum += FKernel[k];
                ++used;
            }
        }
        const double mean = used > 0 ? sum / used : 0.0;
        double var = 0.0;
        for (int j = 0; j < n; ++j) {
            const int k = j + KernelCentre - i;
            if (k >= 0 && k <= KernelLast) var += (FKernel[k] - mean) * (FKernel[k] - mean);
        }
        const double sd = used > 0 ? std::sqrt(var / used) : 0.0;
        for (int j = 0; j < MaxChannels; ++j) {
            const int k = j + KernelCentre - i;
            const bool tap = j < n && k >= 0 && k <= KernelLast && sd > 0.0;
            FMatrix[i][j] = tap ? static_cast<float>((FKernel[k] - mean) / sd) : 0.0f;
        }
    }
    for (int k = 0; k <= KernelLast; ++k)
        for (int i = 0; i < BandWidth; ++i) {
            const int j = i + k - KernelCentre;
            FBand[k][i] = i < n && j >= 0 && j < n ? FMatrix[i][j] : 0.0f;
        }
}

void TNX7_ConvolveExp::Convolve(int n, const float* in, float* out) const
{
    n = std::clamp(n, 0, MaxChannels);
    // Each row's band is summed in column order from +0, as the full row would be. Off the
    // array the weights and the padding are 0, and adding 0 × 0 = +0 to such a sum changes no
    // bit.
    std::array<float, BandWidth + KernelLast> padded;
    std::fill_n(padded.begin(), KernelCentre, 0.0f);
    std::copy_n(in, n, padded.begin() + KernelCentre);
    std::fill(padded.begin() + KernelCentre + n, padded.end(), 0.0f);
    std::array<float, BandWidth> acc;
    for (int i = 0; i < BandWidth; ++i)
        acc[i] = 0.0f + padded[i] * FBand[0][i];
    for (int k = 1; k < KernelLast; ++k)
        for (int i = 0; i < BandWidth; ++i)
            acc[i] += padded[i + k] * FBand[k][i];
    for (int i = 0; i < n; ++i)
        out[i] = acc[i] + padded[i + KernelLast] * FBand[KernelLast][i];
}

void TNX7_ConvolveExp::Input(void* /*theSender*/, int theLength, const float* theData)
{
    const int n = theLength;
    if (n < 3 || !FActive || theData == nullptr || n > MaxChannels) {
        if (OnOutput) OnOutput(this, theLength, theData);
        return;
    }
    ConvolveInit(n);
    Convolve(n, theData, FOutput.data());
    if (OnOutput) OnOutput(this, n, FOutput.data());
}
