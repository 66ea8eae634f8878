// Measurements the audio encoder tests make on decoded PCM, and the reader of
// the standard-table copies in codec/tables.
#pragma once
#include <cstddef>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace codectest {

// Rows of a tab-separated table file, column name to text; the first line that
// is neither empty nor a '#' comment names the columns. Empty when the file
// cannot be read.
using TableRows = std::vector<std::map<std::string, std::string>>;
TableRows readTableRows(const std::string& path);

// Channel c of an interleaved buffer as doubles.
std::vector<double> channelOf(const std::vector<int16_t>& interleaved, int channels, int c);
// Lag (0..maxLag) of `out` behind `in` that maximises their correlation over
// `window` samples taken a third of the way into `in`.
int findDelay(const std::vector<double>& in, const std::vector<double>& out, int maxLag, size_t window);
// Mean power of x[from, from + count) in dB.
double rmsDb(const std::vector<double>& x, size_t from, size_t count);
// SNR of out (shifted by delay) against in over [from, from + count).
double snrDb(const std::vector<double>& in, const std::vector<double>& out, int delay, size_t from, size_t count);
// In-place radix-2 FFT; the size is a power of two.
void fft(std::vector<std::complex<double>>& a);

}  // namespace codectest
