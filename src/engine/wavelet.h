#pragma once
// Wave boundaries on the dyadic wavelet transform of a representative beat.
//
// The wavelet is the derivative of a quadratic spline smoothing function,
// computed à trous (Mallat's algorithm without decimation): scale 2^k is the
// slope of the signal smoothed over about 2^k samples. A wave's steepest
// slopes are modulus maxima of the transform; its boundaries lie where the
// modulus falls below a share of the outermost maximum, or has a local minimum
// before that (a neighbouring wave begins). Centred, so no delay to undo.

#include <vector>

namespace hes::detail {

inline constexpr int kWaveletScales = 5;  // 2^1 … 2^5

// The transform of x at scale 2^k, k = 1 … kWaveletScales, same length as x.
std::vector<double> WaveletScale(const std::vector<double>& x, int k);
// The same, computed over [from, to] only (zero elsewhere): a boundary search
// reads a window, and one beat's transforms then cost that window's length.
std::vector<double> WaveletScale(const std::vector<double>& x, int k, int from, int to);

// The end of a wave whose last modulus maximum is at m: the first sample
// after m where |w| falls below share · |w[m]| or has a local minimum; at most
// `to`.
int WaveletEnd(const std::vector<double>& w, int m, double share, int to);
// The start, mirrored: walking back from the first modulus maximum m, at
// least `from`.
int WaveletStart(const std::vector<double>& w, int m, double share, int from);

// The modulus maximum of the given sign (+1 rising, −1 falling) with the
// largest modulus in [from, to]; -1 when w never has that sign there.
int StrongestMaximum(const std::vector<double>& w, int from, int to, int sign);

}  // namespace hes::detail
