#pragma once
// Attention of one head in double precision, the plain way: for each query t, softmax over the keys s
// of q(i, t) k(i, s) summed over the features i, times v(i, s). Returns out[i * tokens + t].
#include <algorithm>
#include <cmath>
#include <vector>

namespace docuvio::ocr::testing {

template <class Q, class K, class V>
std::vector<double> attention_reference(int tokens, int dim, const Q& q, const K& k, const V& v) {
    std::vector<double> out(static_cast<std::size_t>(dim) * tokens);
    for (int t = 0; t < tokens; ++t) {
        std::vector<double> w(tokens);
        double top = -1e300, total = 0;
        for (int s = 0; s < tokens; ++s) {
            for (int i = 0; i < dim; ++i)
                w[s] += static_cast<double>(q(i, t)) * k(i, s);
            top = std::max(top, w[s]);
        }
        for (double& x : w)
            total += x = std::exp(x - top);
        for (int i = 0; i < dim; ++i) {
            double o = 0;
            for (int s = 0; s < tokens; ++s)
                o += w[s] * v(i, s);
            out[static_cast<std::size_t>(i) * tokens + t] = o / total;
        }
    }
    return out;
}

} // namespace docuvio::ocr::testing
