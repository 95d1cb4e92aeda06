#include "docuvio/ocr/zone_decode.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace docuvio::ocr {
namespace {

constexpr int SYMBOLS = ZONE_CLASSES - 1;
constexpr int FILLER = SYMBOLS - 1; // "<", last of ZONE_SYMBOLS
constexpr float NONE = -std::numeric_limits<float>::infinity();
// A character taken up again at once, without the blank CTC puts between two equal characters. A
// recogniser that reads a run of fillers as one long filler gives no such blank anywhere in the run;
// the line's length then says how many fillers it holds, and this price keeps the doubling for where
// no blank is seen at all.
constexpr float REPEAT_COST = -12.0f;

// Where the name field is in its shape: outside it, and within it the place of the last character
// read. Names (N1) and single fillers (S1) of the primary identifier, the double filler after it (P2),
// names and single fillers of the secondary identifier (N2, S2), and the fillers that close the field.
enum State : int { OUTSIDE, N1, S1, P2, N2, S2, CLOSING, STATES };

// The state after a character of the name field (`filler` or a letter) read in state `from`; -1 when
// the shape allows no such character there. The field's first character is read from OUTSIDE.
int next_state(int from, bool filler) {
    switch (from) {
    case OUTSIDE:
    case N1:
        return filler ? S1 : N1;
    case S1:
        return filler ? P2 : N1;
    case P2:
        return filler ? CLOSING : N2;
    case N2:
        return filler ? S2 : N2;
    case S2:
        return filler ? CLOSING : N2;
    case CLOSING:
        return filler ? CLOSING : -1;
    default:
        return -1;
    }
}

// One way a position may be read: its character and the name field's state after it.
struct Node {
    int symbol;
    int state;
};

// The nodes of every position, side by side, and for each the states at the position before from which
// it may be reached.
struct Lattice {
    std::vector<Node> nodes;
    std::vector<int> offset;          // of each position's nodes in `nodes`; one more entry at the end
    std::vector<uint8_t> from_states; // per node, a bit per state of the position before
    // Per position and state, the node of each symbol, or -1.
    std::vector<std::array<std::array<int, SYMBOLS>, STATES>> index;

    explicit Lattice(const ZoneLineShape& shape) {
        const int length = static_cast<int>(shape.allowed.size());
        index.resize(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) {
            offset.push_back(static_cast<int>(nodes.size()));
            for (auto& row : index[static_cast<size_t>(i)])
                row.fill(-1);
            const bool names = i >= shape.names_begin && i < shape.names_end;
            for (int c = 0; c < SYMBOLS; ++c) {
                if (!(shape.allowed[static_cast<size_t>(i)] >> c & 1))
                    continue;
                for (int s = 0; s < STATES; ++s) {
                    uint8_t from = 0;
                    if (!names) {
                        if (s != OUTSIDE)
                            continue;
                        from = 0xFF;
                    } else {
                        for (int p = 0; p < STATES; ++p) {
                            // The field's first position follows a position outside it, whatever state.
                            const int before = i == shape.names_begin ? OUTSIDE : p;
                            if (next_state(before, c == FILLER) == s)
                                from |= uint8_t(1u << p);
                        }
                        if (!from)
                            continue;
                    }
                    index[static_cast<size_t>(i)][static_cast<size_t>(s)][static_cast<size_t>(c)] =
                        static_cast<int>(nodes.size());
                    nodes.push_back({c, s});
                    from_states.push_back(from);
                }
            }
        }
        offset.push_back(static_cast<int>(nodes.size()));
    }
};

// The best scores among one state's nodes of a position: on a character (the best and the best of
// another character, which may follow it directly) and on the blank after one.
struct Best {
    float on = NONE, other = NONE, blank = NONE;
    int on_node = -1, other_node = -1, blank_node = -1;

    void add_on(float v, int node, const std::vector<Node>& nodes) {
        if (v > on) {
            if (on_node >= 0 &&
                nodes[static_cast<size_t>(on_node)].symbol != nodes[static_cast<size_t>(node)].symbol) {
                other = on;
                other_node = on_node;
            }
            on = v;
            on_node = node;
        } else if (v > other &&
                   nodes[static_cast<size_t>(node)].symbol != nodes[static_cast<size_t>(on_node)].symbol) {
            other = v;
            other_node = node;
        }
    }
};

// How a step's score at a node was reached, for tracing the path back.
constexpr int STAY = -1;
constexpr int START = -2;

cv::Mat log_probs(const cv::Mat& probs) {
    cv::Mat out;
    cv::max(probs, 1e-30f, out);
    cv::log(out, out);
    return out;
}

QString spelled(const std::vector<int>& symbols) {
    QString out;
    for (int s : symbols)
        out += QChar(ZONE_SYMBOLS[static_cast<size_t>(s)]);
    return out;
}

} // namespace

uint64_t zone_mask(std::u16string_view chars) {
    uint64_t m = 0;
    for (char16_t c : chars) {
        const auto at = ZONE_SYMBOLS.find(c);
        if (at != std::u16string_view::npos)
            m |= uint64_t{1} << at;
    }
    return m;
}

ZoneDecoding decode_zone_line(const ZonePosteriors& posteriors, const ZoneLineShape& shape) {
    ZoneDecoding out;
    const int steps = posteriors.steps();
    const int length = static_cast<int>(shape.allowed.size());
    if (length == 0 || steps < length || posteriors.probs.cols != ZONE_CLASSES)
        return out;
    const Lattice lattice(shape);
    const cv::Mat logp = log_probs(posteriors.probs);
    const size_t total = lattice.nodes.size();

    // on[n]: the best path up to this step that reads its node's character at this step; blank[n]: that
    // has read it and is on a blank since. `start`: only blanks so far.
    std::vector<float> on(total, NONE), blank(total, NONE), next_on(total), next_blank(total);
    float start = 0;
    std::vector<int> came_on(static_cast<size_t>(steps) * total);
    std::vector<uint8_t> came_blank(static_cast<size_t>(steps) * total);
    std::array<Best, STATES> best;

    for (int t = 0; t < steps; ++t) {
        const float* lp = logp.ptr<float>(t);
        const float lp_blank = lp[0];
        std::fill(next_on.begin(), next_on.end(), NONE);
        std::fill(next_blank.begin(), next_blank.end(), NONE);
        int* came = &came_on[static_cast<size_t>(t) * total];
        uint8_t* came_b = &came_blank[static_cast<size_t>(t) * total];
        // Each position needs a step of its own before this one and after it.
        const int lo = std::max(0, length - (steps - t));
        const int hi = std::min(length - 1, t);
        for (int i = lo; i <= hi; ++i) {
            const int begin = lattice.offset[static_cast<size_t>(i)],
                      end = lattice.offset[static_cast<size_t>(i) + 1];
            if (i > 0) {
                best.fill(Best{});
                for (int m = lattice.offset[static_cast<size_t>(i) - 1]; m < begin; ++m) {
                    Best& b = best[static_cast<size_t>(lattice.nodes[static_cast<size_t>(m)].state)];
                    if (on[static_cast<size_t>(m)] > NONE)
                        b.add_on(on[static_cast<size_t>(m)], m, lattice.nodes);
                    if (blank[static_cast<size_t>(m)] > b.blank) {
                        b.blank = blank[static_cast<size_t>(m)];
                        b.blank_node = m;
                    }
                }
            }
            for (int n = begin; n < end; ++n) {
                const Node& node = lattice.nodes[static_cast<size_t>(n)];
                float score = on[static_cast<size_t>(n)];
                int from = STAY;
                if (i == 0) {
                    if (t == 0 || start > score) {
                        score = t == 0 ? 0 : start;
                        from = START;
                    }
                } else {
                    for (int s = 0; s < STATES; ++s) {
                        if (!(lattice.from_states[static_cast<size_t>(n)] >> s & 1))
                            continue;
                        const Best& b = best[static_cast<size_t>(s)];
                        if (b.blank > score) {
                            score = b.blank;
                            from = b.blank_node * 2 + 1;
                        }
                        const bool same = b.on_node >= 0 &&
                                          lattice.nodes[static_cast<size_t>(b.on_node)].symbol == node.symbol;
                        const float direct = same ? b.other : b.on;
                        if (direct > score) {
                            score = direct;
                            from = (same ? b.other_node : b.on_node) * 2;
                        }
                        const int again = lattice.index[static_cast<size_t>(i) - 1][static_cast<size_t>(s)]
                                                       [static_cast<size_t>(node.symbol)];
                        if (again >= 0 && on[static_cast<size_t>(again)] + REPEAT_COST > score) {
                            score = on[static_cast<size_t>(again)] + REPEAT_COST;
                            from = again * 2;
                        }
                    }
                }
                if (score > NONE) {
                    next_on[static_cast<size_t>(n)] = score + lp[node.symbol + 1];
                    came[n] = from;
                }
                const bool from_on = on[static_cast<size_t>(n)] >= blank[static_cast<size_t>(n)];
                const float stay = from_on ? on[static_cast<size_t>(n)] : blank[static_cast<size_t>(n)];
                if (stay > NONE) {
                    next_blank[static_cast<size_t>(n)] = stay + lp_blank;
                    came_b[n] = from_on ? 0 : 1;
                }
            }
        }
        start += lp_blank;
        std::swap(on, next_on);
        std::swap(blank, next_blank);
    }

    // The path ends on the last position's character or on a blank after it.
    float end_score = NONE;
    int node = -1;
    bool on_char = true;
    for (int n = lattice.offset[static_cast<size_t>(length) - 1];
         n < lattice.offset[static_cast<size_t>(length)]; ++n) {
        if (on[static_cast<size_t>(n)] > end_score) {
            end_score = on[static_cast<size_t>(n)];
            node = n;
            on_char = true;
        }
        if (blank[static_cast<size_t>(n)] > end_score) {
            end_score = blank[static_cast<size_t>(n)];
            node = n;
            on_char = false;
        }
    }
    if (node < 0)
        return out;

    std::vector<int> symbols(static_cast<size_t>(length));
    out.first.assign(static_cast<size_t>(length), steps);
    out.last.assign(static_cast<size_t>(length), -1);
    int i = length - 1;
    for (int t = steps - 1; t >= 0 && i >= 0; --t) {
        const size_t cell = static_cast<size_t>(t) * total + static_cast<size_t>(node);
        if (!on_char) {
            on_char = came_blank[cell] == 0;
            continue;
        }
        symbols[static_cast<size_t>(i)] = lattice.nodes[static_cast<size_t>(node)].symbol;
        out.first[static_cast<size_t>(i)] = t;
        out.last[static_cast<size_t>(i)] = std::max(out.last[static_cast<size_t>(i)], t);
        const int from = came_on[cell];
        if (from == STAY)
            continue;
        if (from == START)
            break;
        node = from / 2;
        on_char = from % 2 == 0;
        --i;
    }
    out.text = spelled(symbols);
    out.log_prob = end_score;

    out.support = cv::Mat(length, SYMBOLS, CV_32F, cv::Scalar(0));
    for (int k = 0; k < length; ++k) {
        // The blanks beside a character, but not the characters beside it: an alternative seen a step
        // early or late is the same glyph, a neighbour is another.
        const int left = k > 0 ? out.last[static_cast<size_t>(k) - 1] + 1 : 0;
        const int right = k + 1 < length ? out.first[static_cast<size_t>(k) + 1] - 1 : steps - 1;
        const int a = std::max(left, out.first[static_cast<size_t>(k)] - 1);
        const int b = std::min(right, out.last[static_cast<size_t>(k)] + 1);
        float* row = out.support.ptr<float>(k);
        for (int t = a; t <= b; ++t) {
            const float* p = posteriors.probs.ptr<float>(t) + 1;
            for (int c = 0; c < SYMBOLS; ++c)
                row[c] = std::max(row[c], p[c]);
        }
    }
    return out;
}

ZoneDecoding greedy_zone_line(const ZonePosteriors& posteriors) {
    ZoneDecoding out;
    if (posteriors.probs.cols != ZONE_CLASSES)
        return out;
    std::vector<int> symbols;
    int previous = 0;
    for (int t = 0; t < posteriors.steps(); ++t) {
        const float* p = posteriors.probs.ptr<float>(t);
        const int k = static_cast<int>(std::max_element(p, p + ZONE_CLASSES) - p);
        out.log_prob += std::log(std::max(p[k], 1e-30f));
        if (k > 0 && k != previous) {
            symbols.push_back(k - 1);
            out.first.push_back(t);
            out.last.push_back(t);
        } else if (k > 0) {
            out.last.back() = t;
        }
        previous = k;
    }
    out.text = spelled(symbols);
    return out;
}

} // namespace docuvio::ocr
