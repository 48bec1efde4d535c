#include "util/text_merge.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace textmerge {

namespace {

// Past this many lines taken out and put in, a side's change is taken as
// one (everything between the common start and end).
constexpr int32_t kMostEdits = 2000;
// Past this many steps of the search, likewise: a text of many equal lines
// (blank lines, a long code block) never holds a merge for long.
constexpr int64_t kMostSteps = 20'000'000;

struct Line {
    std::string_view words;
    std::string_view end;  // "\n", "\r\n", or none (a last line without a break)
};

std::vector<Line> lines_of(std::string_view text) {
    std::vector<Line> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t feed = text.find('\n', at);
        if (feed == std::string_view::npos) {
            out.push_back({text.substr(at), {}});
            break;
        }
        const size_t words_end = feed > at && text[feed - 1] == '\r' ? feed - 1 : feed;
        out.push_back({text.substr(at, words_end - at), text.substr(words_end, feed + 1 - words_end)});
        at = feed + 1;
    }
    return out;
}

bool blank(std::string_view words) { return words.find_first_not_of(" \t") == std::string_view::npos; }

// Base lines [base_from, base_to) replaced by the side's [side_from, side_to).
struct Hunk {
    int32_t base_from, base_to, side_from, side_to;
};

// The runs of equal lines of the fewest-changes path from a to b (both
// already without their common start and end), as (x, y, length) in
// order; none past the bounds.
struct Run {
    int32_t x, y, length;
};

std::optional<std::vector<Run>> equal_runs(const int32_t* a, int32_t n, const int32_t* b, int32_t m) {
    const int32_t most = std::min<int64_t>(static_cast<int64_t>(n) + m, kMostEdits);
    const int32_t off = most + 1;
    std::vector<int32_t> v(2 * static_cast<size_t>(most) + 3, -1);
    // The furthest points of each round before it (round d keeps the
    // diagonals -d..d of the round before), to walk the path back.
    std::vector<int32_t> trace;
    std::vector<size_t> trace_at;
    int64_t steps = 0;
    // The move into diagonal k at round d: from k+1 (a line put in) or
    // k-1 (a line taken out), whichever reaches further inside the grid
    // (a tie goes to k+1); -1 when neither does.
    auto choose = [&](const int32_t* prev, int32_t d, int32_t k, bool& down) -> int32_t {
        int32_t best = -1;
        down = false;
        if (k - 1 >= -(d - 1) && prev[k - 1] >= 0 && prev[k - 1] + 1 <= n) {
            best = prev[k - 1] + 1;
        }
        if (k + 1 <= d - 1 && prev[k + 1] >= 0 && prev[k + 1] - k <= m && prev[k + 1] >= best) {
            best = prev[k + 1];
            down = true;
        }
        return best;
    };
    for (int32_t d = 0; d <= most; ++d) {
        trace_at.push_back(trace.size());
        trace.insert(trace.end(), v.begin() + (off - d), v.begin() + (off + d + 1));
        for (int32_t k = -d; k <= d; k += 2) {
            int32_t x = 0;
            if (d > 0) {
                bool down = false;
                x = choose(v.data() + off, d, k, down);
                if (x < 0) {
                    v[off + k] = -1;
                    ++steps;
                    continue;
                }
            }
            int32_t y = x - k;
            ++steps;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
                ++steps;
            }
            v[off + k] = x;
            if (x != n || y != m) continue;
            // Found: walk back from (n, m), round by round.
            std::vector<Run> runs;
            for (int32_t back = d; back >= 0; --back) {
                const int32_t kk = x - y;
                int32_t from_x = 0, from_y = 0;
                if (back > 0) {
                    // The round's starting values, indexed by diagonal.
                    const int32_t* prev = trace.data() + trace_at[back] + back;
                    bool down = false;
                    const int32_t reached = choose(prev, back, kk, down);
                    from_x = reached;
                    from_y = reached - kk;
                    // The step itself: a line put in or taken out.
                    const int32_t start_x = down ? prev[kk + 1] : prev[kk - 1];
                    const int32_t start_y = start_x - (down ? kk + 1 : kk - 1);
                    if (x > from_x) runs.push_back({from_x, from_y, x - from_x});
                    x = start_x;
                    y = start_y;
                } else {
                    if (x > 0) runs.push_back({0, 0, x});
                    x = y = 0;
                }
            }
            std::reverse(runs.begin(), runs.end());
            return runs;
        }
        if (steps > kMostSteps) return std::nullopt;
    }
    return std::nullopt;
}

// What turns `base` into `side`, as hunks in the order of `base`.
std::vector<Hunk> hunks(const std::vector<int32_t>& base, const std::vector<int32_t>& side) {
    const int32_t nb = static_cast<int32_t>(base.size()), ns = static_cast<int32_t>(side.size());
    int32_t head = 0;
    while (head < nb && head < ns && base[head] == side[head]) ++head;
    int32_t tail = 0;
    while (tail < nb - head && tail < ns - head && base[nb - 1 - tail] == side[ns - 1 - tail]) ++tail;
    const int32_t n = nb - head - tail, m = ns - head - tail;
    if (n == 0 && m == 0) return {};
    const Hunk whole{head, head + n, head, head + m};
    if (n == 0 || m == 0) return {whole};
    auto runs = equal_runs(base.data() + head, n, side.data() + head, m);
    if (!runs) return {whole};
    std::vector<Hunk> out;
    int32_t x = 0, y = 0;
    for (const auto& r : *runs) {
        if (r.x > x || r.y > y) out.push_back({head + x, head + r.x, head + y, head + r.y});
        x = r.x + r.length;
        y = r.y + r.length;
    }
    if (n > x || m > y) out.push_back({head + x, head + n, head + y, head + m});
    return out;
}

struct Side {
    std::vector<Line> lines;
    std::vector<int32_t> ids;
    std::vector<Hunk> hunks;
};

}  // namespace

Merged merge_lines(std::string_view base, std::string_view first, std::string_view second) {
    if (first == second || second == base) return Merged{std::string(first), false, 0};
    if (first == base) return Merged{std::string(second), false, 0};
    // Each line's words as a number, the same for the same words in all three.
    std::unordered_map<std::string_view, int32_t> known;
    auto read = [&](std::string_view text) {
        Side s;
        s.lines = lines_of(text);
        s.ids.reserve(s.lines.size());
        for (const auto& l : s.lines)
            s.ids.push_back(known.emplace(l.words, static_cast<int32_t>(known.size())).first->second);
        return s;
    };
    const Side o = read(base);
    Side sides[2] = {read(first), read(second)};
    for (auto& s : sides) s.hunks = hunks(o.ids, s.ids);

    struct Tagged {
        Hunk h;
        int side;
    };
    std::vector<Tagged> all;
    for (int s = 0; s < 2; ++s)
        for (const auto& h : sides[s].hunks) all.push_back({h, s});
    std::stable_sort(all.begin(), all.end(), [](const Tagged& x, const Tagged& y) {
        if (x.h.base_from != y.h.base_from) return x.h.base_from < y.h.base_from;
        if (x.h.base_to != y.h.base_to) return x.h.base_to < y.h.base_to;
        return x.side < y.side;
    });

    static constexpr std::string_view kFeed = "\n";
    std::vector<Line> out;
    int32_t delta[2] = {0, 0};  // a side's line index less the base's, before the next place
    auto unchanged = [&](int32_t from, int32_t to) {
        for (int32_t b = from; b < to; ++b) {
            const Line& mine = sides[0].lines[b + delta[0]];
            const Line& theirs = sides[1].lines[b + delta[1]];
            out.push_back({o.lines[b].words, mine.end != o.lines[b].end ? mine.end : theirs.end});
        }
    };
    Merged result;
    const int32_t nbase = static_cast<int32_t>(o.lines.size());
    int32_t at = 0;
    for (size_t i = 0; i < all.size();) {
        const int32_t from = all[i].h.base_from;
        int32_t to = all[i].h.base_to;
        bool has[2] = {false, false};
        size_t j = i;
        while (j < all.size() && (j == i || all[j].h.base_from < to ||
                                  (from == to && all[j].h.base_from == from && all[j].h.base_to == from))) {
            to = std::max(to, all[j].h.base_to);
            has[all[j].side] = true;
            ++j;
        }
        unchanged(at, from);
        // Each side's version of the place.
        int32_t span[2][2];
        for (int s = 0; s < 2; ++s) {
            span[s][0] = from + delta[s];
            for (size_t k = i; k < j; ++k)
                if (all[k].side == s)
                    delta[s] += (all[k].h.side_to - all[k].h.side_from) - (all[k].h.base_to - all[k].h.base_from);
            span[s][1] = to + delta[s];
        }
        auto put = [&](int s) {
            for (int32_t k = span[s][0]; k < span[s][1]; ++k) out.push_back(sides[s].lines[k]);
        };
        const bool alike = std::equal(sides[0].ids.begin() + span[0][0], sides[0].ids.begin() + span[0][1],
                                      sides[1].ids.begin() + span[1][0], sides[1].ids.begin() + span[1][1]);
        if (!has[1] || (has[0] && alike)) {
            put(0);
        } else if (!has[0]) {
            put(1);
        } else {
            result.kept_both = true;
            ++result.kept_places;
            const bool before_blank = !out.empty() && blank(out.back().words);
            put(0);
            const bool both = span[0][1] > span[0][0] && span[1][1] > span[1][0];
            if (both && before_blank && (to == nbase || blank(o.lines[to].words)) &&
                !blank(sides[0].lines[span[0][1] - 1].words) && !blank(sides[1].lines[span[1][0]].words))
                out.push_back({{}, kFeed});
            put(1);
        }
        at = to;
        i = j;
    }
    unchanged(at, nbase);

    size_t size = 0;
    for (const auto& l : out) size += l.words.size() + 2;
    result.text.reserve(size);
    for (size_t k = 0; k < out.size(); ++k) {
        result.text += out[k].words;
        result.text += out[k].end.empty() && k + 1 < out.size() ? kFeed : out[k].end;
    }
    return result;
}

}  // namespace textmerge
