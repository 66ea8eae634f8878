/*
 * Implements the measurements declared in codec_measure.h. channelOf splits interleaved 16-bit PCM
 * into one channel of doubles. findDelay searches for the lag that best lines `out` up with `in`.
 * snrDb compares the two with that lag applied, and rmsDb gives plain signal power. readTableRows
 * parses tab-separated reference tables, and fft transforms a power-of-two block in place.
 */
#include "codec_measure.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace codectest {

TableRows readTableRows(const std::string& path) {
    std::ifstream f(path);
    TableRows rows;
    std::vector<std::string> header;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string v;
        while (std::getline(ss, v, '\t')) fields.push_back(v);
        // The first kept line becomes the header. On later lines, fields past the header's width
        // are dropped, and a short line simply lacks the missing columns in its map.
        if (header.empty()) {
            header = fields;
            continue;
        }
        std::map<std::string, std::string> r;
        for (size_t i = 0; i < header.size() && i < fields.size(); ++i) r[header[i]] = fields[i];
        rows.push_back(r);
    }
    return rows;
}

std::vector<double> channelOf(const std::vector<int16_t>& interleaved, int channels, int c) {
    // The frame count is size / channels, rounded down, so a trailing partial frame is dropped: 7
    // samples in 2 channels give 3 values.
    std::vector<double> v(interleaved.size() / channels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = interleaved[i * channels + c];
    return v;
}

int findDelay(const std::vector<double>& in, const std::vector<double>& out, int maxLag, size_t window) {
    // The window starts a third of the way in and is capped at a third of `in`. For a 3000-sample
    // input and a window of 4096, that gives from = 1000 and len = 1000.
    const size_t from = in.size() / 3, len = std::min(window, in.size() / 3);
    int best = 0;
    double bestC = -1e300;
    for (int d = 0; d <= maxLag; ++d) {
        // The search stops at the first lag whose window would run past the end of `out`. If even
        // lag 0 does not fit, 0 is returned.
        if (from + d + len > out.size()) break;
        double c = 0;
        for (size_t i = 0; i < len; ++i) c += in[from + i] * out[from + d + i];
        // A strict comparison keeps the smallest lag among equal correlations.
        if (c > bestC) {
            bestC = c;
            best = d;
        }
    }
    return best;
}

double rmsDb(const std::vector<double>& x, size_t from, size_t count) {
    double s = 0;
    for (size_t i = from; i < from + count; ++i) s += x[i] * x[i];
    // The 1e-30 floor keeps the log finite for silence: an all-zero span gives -300 dB.
    return 10 * std::log10(s / static_cast<double>(count) + 1e-30);
}

double snrDb(const std::vector<double>& in, const std::vector<double>& out, int delay, size_t from, size_t count) {
    double sig = 0, err = 0;
    for (size_t i = from; i < from + count; ++i) {
        sig += in[i] * in[i];
        const double e = in[i] - out[i + delay];
        err += e * e;
    }
    // The floor in the denominator keeps an exact match (err = 0) finite instead of dividing by
    // zero.
    return 10 * std::log10(sig / (err + 1e-30));
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // This is the bit-reversal permutation, with j tracking the reversed index of i. For n = 8, i
    // = 1 gives j = 4, so a[1] and a[4] swap. The test i < j swaps each pair only once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        // The twiddle step is e^(-2πi/len), a forward transform with no 1/n scaling.
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                // Butterfly: the lower half gets u + v·w^k and the upper half gets u − v·w^k.
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

}  // namespace codectest
