#include "tests/bench/byte_floor.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "pc/terminal/terminal_caps.h"

namespace bench {
namespace {

constexpr uint32_t kInf = std::numeric_limits<uint32_t>::max() / 4;
constexpr int kBig = 1 << 20;

using pc::terminal::Fill;
using pc::terminal::WithoutPadding;

// The parameters of a lone SGR sequence ("\E[38;5;21m" gives "38;5;21"); empty when it is not one.
std::string SgrParams(const std::string& seq) {
  if (seq.size() < 4 || seq[0] != '\x1b' || seq[1] != '[' || seq.back() != 'm') return {};
  std::string params = seq.substr(2, seq.size() - 3);
  for (char c : params) {
    if ((c < '0' || c > '9') && c != ';' && c != ':') return {};
  }
  return params;
}

bool IsBlank(const std::string& text) { return text == " " || text == "\u00a0"; }
bool IsBlock(const std::string& text) { return text == "\u2588"; }

// What the tty makes of bytes the program writes.
std::string OnWire(const Entry& e, const std::string& bytes) {
  if (!e.crlf) return bytes;
  std::string out;
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Cursor moves.

struct Edge {
  int from, to, cost;
  std::string bytes;
};

// All shortest paths of a small graph.
struct Graph {
  int n = 0;
  std::vector<Edge> edges;
  std::vector<int> dist, via;  // [source * n + node]; via: the last edge, -1 at the source

  void Add(int from, int to, const std::string& bytes) {
    if (bytes.empty() || from == to) return;
    edges.push_back({from, to, static_cast<int>(bytes.size()), bytes});
  }
  void Solve() {
    std::vector<std::vector<int>> out(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < edges.size(); ++i) out[static_cast<std::size_t>(edges[i].from)].push_back(static_cast<int>(i));
    dist.assign(static_cast<std::size_t>(n * n), kBig);
    via.assign(static_cast<std::size_t>(n * n), -1);
    for (int s = 0; s < n; ++s) {
      int* d = dist.data() + s * n;
      int* v = via.data() + s * n;
      std::vector<bool> done(static_cast<std::size_t>(n), false);
      d[s] = 0;
      for (;;) {
        int u = -1;
        for (int i = 0; i < n; ++i) {
          if (!done[static_cast<std::size_t>(i)] && d[i] < kBig && (u < 0 || d[i] < d[u])) u = i;
        }
        if (u < 0) break;
        done[static_cast<std::size_t>(u)] = true;
        for (int ei : out[static_cast<std::size_t>(u)]) {
          const Edge& e = edges[static_cast<std::size_t>(ei)];
          if (d[u] + e.cost < d[e.to]) {
            d[e.to] = d[u] + e.cost;
            v[e.to] = ei;
          }
        }
      }
    }
  }
  int Dist(int s, int t) const { return dist[static_cast<std::size_t>(s * n + t)]; }
  std::string Path(int s, int t) const {
    std::string bytes;
    while (t != s) {
      const Edge& e = edges[static_cast<std::size_t>(via[static_cast<std::size_t>(s * n + t)])];
      bytes.insert(0, e.bytes);
      t = e.from;
    }
    return bytes;
  }
};

class Moves {
 public:
  Moves(const Entry& e, int rows, int cols) : rows_(rows), cols_(cols), n_(rows * cols) {
    h_.n = cols;
    for (int c = 0; c < cols; ++c) {
      for (int x = 0; x < cols; ++x) {
        h_.Add(c, x, Fill(e.hpa, x));
        if (x > c) h_.Add(c, x, Fill(e.cuf, x - c));
        if (x < c) h_.Add(c, x, Fill(e.cub, c - x));
      }
      h_.Add(c, 0, e.cr);
      if (c + 1 < cols) h_.Add(c, c + 1, e.cuf1);
      if (c > 0) h_.Add(c, c - 1, e.cub1);
      if (e.tabs > 0 && !e.tabsExpand) {
        if (c + 1 < cols) h_.Add(c, std::min((c / e.tabs + 1) * e.tabs, cols - 1), e.ht);
        if (c > 0) h_.Add(c, (c - 1) / e.tabs * e.tabs, e.cbt);
      }
    }
    h_.Solve();
    // Rows, and whether the column has been sent to 0 on the way (nel, or LF through ONLCR).
    v_.n = rows * 2;
    const bool lf = e.cud1 == "\n" || e.ind == "\n";
    for (int r = 0; r < rows; ++r) {
      for (int f = 0; f < 2; ++f) {
        const int at = r * 2 + f;
        for (int y = 0; y < rows; ++y) {
          v_.Add(at, y * 2 + f, Fill(e.vpa, y));
          if (y > r) v_.Add(at, y * 2 + f, Fill(e.cud, y - r));
          if (y < r) v_.Add(at, y * 2 + f, Fill(e.cuu, r - y));
        }
        if (r > 0) v_.Add(at, (r - 1) * 2 + f, e.cuu1);
        if (r + 1 < rows) {  // below the last row these scroll
          if (e.cud1 != "\n") v_.Add(at, (r + 1) * 2 + f, e.cud1);
          if (lf && !e.crlf) v_.Add(at, (r + 1) * 2 + f, "\n");
          if (lf && e.crlf) v_.Add(at, (r + 1) * 2 + 1, OnWire(e, "\n"));
          v_.Add(at, (r + 1) * 2 + 1, OnWire(e, e.nel));
        }
      }
    }
    v_.Solve();
    home_ = e.home;
    cr_ = e.cr;
    cup_.resize(static_cast<std::size_t>(n_));
    hpa_.resize(static_cast<std::size_t>(cols));
    vpa_.resize(static_cast<std::size_t>(rows));
    for (int i = 0; i < n_; ++i) cup_[static_cast<std::size_t>(i)] = Fill(e.cup, i / cols, i % cols);
    for (int c = 0; c < cols; ++c) hpa_[static_cast<std::size_t>(c)] = Fill(e.hpa, c);
    for (int r = 0; r < rows; ++r) vpa_[static_cast<std::size_t>(r)] = Fill(e.vpa, r);

    cost_.assign(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_), kBig);
    for (int a = 0; a < n_; ++a) {
      for (int b = 0; b < n_; ++b) cost_[Index(a, b)] = Plan(a, b, nullptr);
    }
    edge_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(n_), kBig);
    for (int r = 0; r < rows; ++r) {
      for (int b = 0; b < n_; ++b) edge_[static_cast<std::size_t>(r * n_ + b)] = PlanFromEdge(r, b, nullptr);
    }
    for (int b = 0; b < n_; ++b) longest_ = std::max(longest_, Absolute(b, nullptr));
  }

  int Cost(int from, int to) const { return cost_[Index(from, to)]; }
  // From the last column of `row` with the cursor waiting to wrap (or maybe waiting).
  int CostFromEdge(int row, int to) const { return edge_[static_cast<std::size_t>(row * n_ + to)]; }
  std::string Path(int from, int to) const {
    std::string bytes;
    Plan(from, to, &bytes);
    return bytes;
  }
  std::string PathFromEdge(int row, int to) const {
    std::string bytes;
    PlanFromEdge(row, to, &bytes);
    return bytes;
  }
  // The dearest move there is: no run of cells written again is worth more than this.
  int Longest() const { return longest_; }

 private:
  std::size_t Index(int a, int b) const { return static_cast<std::size_t>(a) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(b); }
  int Vkeep(int r1, int r2) const { return v_.Dist(r1 * 2, r2 * 2); }
  int Vzero(int r1, int r2) const { return v_.Dist(r1 * 2, r2 * 2 + 1); }

  // A move from nowhere in particular: cup, or home and relative moves from there.
  int Absolute(int b, std::string* bytes) const {
    const int r = b / cols_, c = b % cols_;
    const std::string& cup = cup_[static_cast<std::size_t>(b)];
    int best = cup.empty() ? kBig : static_cast<int>(cup.size());
    int way = 0;
    if (!home_.empty()) {
      const int h = static_cast<int>(home_.size());
      const int keep = h + Vkeep(0, r) + h_.Dist(0, c);
      const int zero = h + Vzero(0, r) + h_.Dist(0, c);
      if (keep < best) best = keep, way = 1;
      if (zero < best) best = zero, way = 2;
    }
    if (bytes != nullptr) {
      if (way == 0) *bytes += cup;
      if (way == 1) *bytes += home_ + v_.Path(0, r * 2) + h_.Path(0, c);
      if (way == 2) *bytes += home_ + v_.Path(0, r * 2 + 1) + h_.Path(0, c);
    }
    return best;
  }

  int Plan(int a, int b, std::string* bytes) const {
    if (a == b) return 0;
    const int r1 = a / cols_, c1 = a % cols_, r2 = b / cols_, c2 = b % cols_;
    int best = Absolute(b, nullptr);
    int way = 0;
    const int keep = Vkeep(r1, r2) + h_.Dist(c1, c2);
    const int zero = Vzero(r1, r2) + h_.Dist(0, c2);
    if (keep < best) best = keep, way = 1;
    if (zero < best) best = zero, way = 2;
    if (bytes != nullptr) {
      if (way == 0) Absolute(b, bytes);
      if (way == 1) *bytes += v_.Path(r1 * 2, r2 * 2) + h_.Path(c1, c2);
      if (way == 2) *bytes += v_.Path(r1 * 2, r2 * 2 + 1) + h_.Path(0, c2);
    }
    return best;
  }

  // Waiting to wrap, the cursor's column is not the same to every terminal: only cr and the
  // absolute moves are sure.
  int PlanFromEdge(int row, int b, std::string* bytes) const {
    int best = Absolute(b, nullptr);
    std::string first;
    int via = -1;
    auto consider = [&](const std::string& step, int at) {
      if (step.empty()) return;
      const int c = static_cast<int>(step.size()) + Cost(at, b);
      if (c < best) {
        best = c;
        first = step;
        via = at;
      }
    };
    consider(cr_, row * cols_);
    for (int x = 0; x < cols_; ++x) consider(hpa_[static_cast<std::size_t>(x)], row * cols_ + x);
    for (int y = 0; y < rows_; ++y) consider(vpa_[static_cast<std::size_t>(y)], y * cols_ + cols_ - 1);
    if (bytes != nullptr) {
      if (via < 0) {
        Absolute(b, bytes);
      } else {
        *bytes += first;
        Plan(via, b, bytes);
      }
    }
    return best;
  }

  int rows_, cols_, n_;
  Graph h_, v_;
  std::string home_, cr_;
  std::vector<std::string> cup_, hpa_, vpa_;
  std::vector<int> cost_, edge_;
  int longest_ = 0;
};

// The moves of an entry on a screen size, worked out once: a walk computes the floor of many
// frames on the same terminal.
const Moves& MovesFor(const Entry& e, int rows, int cols) {
  static std::unordered_map<std::string, std::unique_ptr<Moves>> cache;
  std::string key = std::to_string(rows) + "x" + std::to_string(cols) + (e.crlf ? "n" : "") + (e.tabsExpand ? "t" : "") +
                    std::to_string(e.tabs);
  for (const std::string* cap : {&e.cup, &e.home, &e.hpa, &e.vpa, &e.cuf, &e.cuf1, &e.cub, &e.cub1, &e.cud, &e.cud1,
                                 &e.cuu, &e.cuu1, &e.cr, &e.ht, &e.cbt, &e.nel, &e.ind}) {
    key += '\0';
    key += *cap;
  }
  auto& slot = cache[key];
  if (!slot) {
    if (cache.size() > 8) {
      cache.clear();
      return MovesFor(e, rows, cols);
    }
    slot = std::make_unique<Moves>(e, rows, cols);
  }
  return *slot;
}

// ---------------------------------------------------------------------------------------------
// Pens, as indices into the product of the values the frame can need.

enum Part { kFg, kBg, kBold, kBlink, kUnderline, kReverse, kParts };

class PenSpace {
 public:
  PenSpace(const Entry& e, const Screen& before, const Screen& after) {
    auto add = [](std::vector<Colour>& values, Colour c) {
      if (std::find(values.begin(), values.end(), c) == values.end()) values.push_back(c);
    };
    add(fg_, kDefaultColour);
    add(bg_, kDefaultColour);
    add(fg_, before.pen.fg);
    add(bg_, before.pen.bg);
    std::array<bool, kParts> on{};
    on[kBold] = before.pen.bold;
    on[kBlink] = before.pen.blink;
    on[kUnderline] = before.pen.underline;
    on[kReverse] = before.pen.reverse;
    for (const Cell& cell : after.cells) {
      const Pen& p = cell.pen;
      const bool fgShows = !IsBlank(cell.text), bgShows = !IsBlock(cell.text);
      if ((fgShows && !p.reverse) || (bgShows && p.reverse)) add(fg_, p.fg);
      if ((bgShows && !p.reverse) || (fgShows && p.reverse)) add(bg_, p.bg);
      if (bgShows && !p.reverse) add(bg_, p.bg);  // an erase can make it
      on[kBold] = on[kBold] || (fgShows && p.bold);
      on[kBlink] = on[kBlink] || (fgShows && p.blink);
      on[kUnderline] = on[kUnderline] || p.underline;
      on[kReverse] = on[kReverse] || p.reverse;
    }
    dims_[kFg] = static_cast<int>(fg_.size());
    dims_[kBg] = static_cast<int>(bg_.size());
    for (int k = kBold; k < kParts; ++k) dims_[static_cast<std::size_t>(k)] = on[static_cast<std::size_t>(k)] ? 2 : 1;
    size_ = 1;
    for (int k = kParts - 1; k >= 0; --k) {
      strides_[static_cast<std::size_t>(k)] = size_;
      size_ *= dims_[static_cast<std::size_t>(k)];
    }
    // The parameter of each value of each part, and whether a change may set it.
    for (int k = 0; k < kParts; ++k) {
      auto& words = words_[static_cast<std::size_t>(k)];
      auto& allowed = allowed_[static_cast<std::size_t>(k)];
      for (int v = 0; v < dims_[static_cast<std::size_t>(k)]; ++v) {
        std::string word;
        bool ok = true;
        if (k == kFg || k == kBg) {
          const Colour c = (k == kFg ? fg_ : bg_)[static_cast<std::size_t>(v)];
          word = ColourWord(e, c, k == kFg);
          ok = c != kDefaultColour || e.defaultCodes;
        } else {
          static constexpr std::array<const char*, kParts> kOff = {"", "", "22", "25", "24", "27"};
          static constexpr std::array<const char*, kParts> kOn = {"", "", "1", "5", "4", "7"};
          const std::string& cap = k == kBold ? e.bold : k == kBlink ? e.blink : k == kUnderline ? e.smul : e.rev;
          if (v == 1) {
            word = SgrParams(cap);
            if (word.empty()) word = kOn[static_cast<std::size_t>(k)];
          } else {
            word = kOff[static_cast<std::size_t>(k)];
            ok = e.offCodes;
          }
        }
        words.push_back(word);
        allowed.push_back(ok);
      }
    }
    parts_.resize(static_cast<std::size_t>(size_) * kParts);
    resetCost_.resize(static_cast<std::size_t>(size_));
    for (int p = 0; p < size_; ++p) {
      uint32_t cost = 3;  // ESC [ m, the empty parameter of the reset
      for (int k = 0; k < kParts; ++k) {
        const int v = p / strides_[static_cast<std::size_t>(k)] % dims_[static_cast<std::size_t>(k)];
        parts_[static_cast<std::size_t>(p * kParts + k)] = static_cast<int16_t>(v);
        if (v != Default(k)) cost += Weight(k, v);
      }
      resetCost_[static_cast<std::size_t>(p)] = cost;
    }
  }

  int size() const { return size_; }
  int Part(int pen, int k) const { return parts_[static_cast<std::size_t>(pen * kParts + k)]; }
  int Dim(int k) const { return dims_[static_cast<std::size_t>(k)]; }
  int Stride(int k) const { return strides_[static_cast<std::size_t>(k)]; }
  // The value a reset gives each part: the default colours were added first, and off is 0.
  static int Default(int) { return 0; }
  uint32_t Weight(int k, int v) const {  // the parameter and its separator
    return static_cast<uint32_t>(words_[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)].size() + 1);
  }
  bool Allowed(int k, int v) const { return allowed_[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)]; }
  uint32_t ResetCost(int pen) const { return resetCost_[static_cast<std::size_t>(pen)]; }
  int BgIndex(Colour c) const {
    const auto it = std::find(bg_.begin(), bg_.end(), c);
    return it == bg_.end() ? -1 : static_cast<int>(it - bg_.begin());
  }
  int FgIndex(Colour c) const {
    const auto it = std::find(fg_.begin(), fg_.end(), c);
    return it == fg_.end() ? -1 : static_cast<int>(it - fg_.begin());
  }
  Colour BgValue(int v) const { return bg_[static_cast<std::size_t>(v)]; }
  int PenOf(const Pen& pen) const {
    const std::array<int, kParts> v = {FgIndex(pen.fg), BgIndex(pen.bg), pen.bold ? 1 : 0, pen.blink ? 1 : 0,
                                       pen.underline ? 1 : 0, pen.reverse ? 1 : 0};
    int p = 0;
    for (int k = 0; k < kParts; ++k) p += v[static_cast<std::size_t>(k)] * strides_[static_cast<std::size_t>(k)];
    return p;
  }

  std::string Change(int from, int to) const {
    std::string params;
    for (int k = 0; k < kParts; ++k) {
      if (Part(from, k) == Part(to, k)) continue;
      if (!params.empty()) params += ';';
      params += words_[static_cast<std::size_t>(k)][static_cast<std::size_t>(Part(to, k))];
    }
    return "\x1b[" + params + "m";
  }
  std::string Reset(int to) const {
    std::string params;
    for (int k = 0; k < kParts; ++k) {
      if (Part(to, k) == Default(k)) continue;
      params += ';';
      params += words_[static_cast<std::size_t>(k)][static_cast<std::size_t>(Part(to, k))];
    }
    return "\x1b[" + params + "m";
  }

 private:
  static std::string ColourWord(const Entry& e, Colour c, bool fg) {
    if (c == kDefaultColour) return fg ? "39" : "49";
    if ((c & kRgb) != 0) {
      return std::string(fg ? "38;2;" : "48;2;") + std::to_string((c >> 16) & 0xFF) + ";" +
             std::to_string((c >> 8) & 0xFF) + ";" + std::to_string(c & 0xFF);
    }
    if (c < e.colors) {
      const std::string word = SgrParams(Fill(fg ? e.setaf : e.setab, c));
      if (!word.empty()) return word;
    }
    return std::string(fg ? "38;5;" : "48;5;") + std::to_string(c);
  }

  std::vector<Colour> fg_, bg_;
  std::array<int, kParts> dims_{}, strides_{};
  int size_ = 1;
  std::array<std::vector<std::string>, kParts> words_;
  std::array<std::vector<bool>, kParts> allowed_;
  std::vector<int16_t> parts_;
  std::vector<uint32_t> resetCost_;
};

// ---------------------------------------------------------------------------------------------
// Erased runs ahead of the cursor: a stack, the innermost on top. A run of ech may end at any
// cell up to its deadline (its length is chosen when it ends; ech costs the same for every
// length of the same number of digits); el, ed and el1 end where they end.

constexpr int kDepth = 2;

struct Level {
  int deadline = 0;  // the run covers cells before this
  int bg = 0;        // index into the pen space's backgrounds
  bool closable = false;
  int tag = 0;  // for the witness: which ech it is
};

struct Stack {
  std::array<Level, kDepth> lv{};
  int depth = 0;

  // Runs that have ended by `pos` go.
  void Expire(int pos) {
    int d = 0;
    for (int i = 0; i < depth; ++i) {
      if (lv[static_cast<std::size_t>(i)].deadline > pos) lv[static_cast<std::size_t>(d++)] = lv[static_cast<std::size_t>(i)];
    }
    depth = d;
  }
  // The innermost run covering `pos`, below level `below`; -1: none.
  int Covering(int pos, int below) const {
    for (int i = below - 1; i >= 0; --i) {
      if (lv[static_cast<std::size_t>(i)].deadline > pos) return i;
    }
    return -1;
  }
  void Remove(int i) {
    for (int j = i; j + 1 < depth; ++j) lv[static_cast<std::size_t>(j)] = lv[static_cast<std::size_t>(j + 1)];
    --depth;
  }
  // A new run on top, if fewer than `cap` are open; one of el, ed or el1 hides every run that
  // ends no later.
  bool Push(const Level& level, int cap = kDepth) {
    if (!level.closable) {
      int d = 0;
      for (int i = 0; i < depth; ++i) {
        if (lv[static_cast<std::size_t>(i)].deadline > level.deadline) lv[static_cast<std::size_t>(d++)] = lv[static_cast<std::size_t>(i)];
      }
      depth = d;
    }
    if (depth > 0) {
      const Level& top = lv[static_cast<std::size_t>(depth - 1)];
      if (top.bg == level.bg && top.deadline >= level.deadline) return false;  // changes nothing
    }
    if (depth >= cap) return false;
    lv[static_cast<std::size_t>(depth++)] = level;
    return true;
  }
};

struct Key {
  std::array<uint32_t, kDepth + 1> w{};
  friend bool operator==(const Key&, const Key&) = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::size_t h = 1469598103934665603ull;
    for (uint32_t x : k.w) h = (h ^ x) * 1099511628211ull;
    return h;
  }
};

Key KeyOf(int kind, const Stack& s) {
  Key k;
  k.w[0] = static_cast<uint32_t>(kind) | static_cast<uint32_t>(s.depth) << 4;
  for (int i = 0; i < s.depth; ++i) {
    const Level& l = s.lv[static_cast<std::size_t>(i)];
    k.w[static_cast<std::size_t>(i + 1)] =
        static_cast<uint32_t>(l.deadline) << 8 | static_cast<uint32_t>(l.bg) << 1 | (l.closable ? 1u : 0u);
  }
  return k;
}

// ---------------------------------------------------------------------------------------------

enum Kind : uint8_t { kAt, kWaiting };  // the cursor at the group's cell, or waiting to wrap before it

enum Op : uint8_t { kNone, kSgrChange, kSgrReset, kGlyph, kJump, kEl1Jump, kEch, kEl, kEd, kEl1, kSettle };

struct Group {
  int pos;
  Kind kind;
  Stack stack;
  uint32_t rest = 0;  // the least the cells still to come cost
};

struct Back {
  int32_t prev = -1;
  Op op = kNone;
  int32_t arg = 0;
};

struct JumpRecord {
  std::vector<int> closes;  // where ech runs ended on the way, in order
  int to = 0;
  int bg = 0;  // el1's
};

class Search {
 public:
  Search(const Screen& before, const Screen& after, const Entry& e, bool witness, std::size_t bound, int depth)
      : bound_(bound >= kInf ? kInf : static_cast<uint32_t>(bound)),
        depth_(depth),
        e_(e), before_(before), after_(after), rows_(after.rows), cols_(after.cols), n_(rows_ * cols_),
        moves_(MovesFor(e, rows_, cols_)), pens_(e, before, after), P_(pens_.size()), witness_(witness) {
    const std::size_t n = static_cast<std::size_t>(n_);
    ok_.resize(n);
    for (std::size_t i = 0; i < n; ++i) ok_[i] = LookSame(before.cells[i], after.cells[i]);
    nextBad_.assign(n + 1, n_);
    for (int i = n_ - 1; i >= 0; --i) nextBad_[static_cast<std::size_t>(i)] = ok_[static_cast<std::size_t>(i)] ? nextBad_[static_cast<std::size_t>(i + 1)] : i;
    const int bgs = pens_.Dim(kBg);
    erasedOk_.assign(static_cast<std::size_t>(bgs), std::vector<bool>(n));
    nextUnerased_.assign(static_cast<std::size_t>(bgs), std::vector<int>(n + 1, n_));
    for (int b = 0; b < bgs; ++b) {
      Cell erased;
      erased.pen.bg = pens_.BgValue(b);
      auto& okB = erasedOk_[static_cast<std::size_t>(b)];
      auto& next = nextUnerased_[static_cast<std::size_t>(b)];
      for (std::size_t i = 0; i < n; ++i) okB[i] = LookSame(erased, after.cells[i]);
      for (int i = n_ - 1; i >= 0; --i) next[static_cast<std::size_t>(i)] = okB[static_cast<std::size_t>(i)] ? next[static_cast<std::size_t>(i + 1)] : i;
    }
    // For telling fast whether a run still makes a difference: the next cell it would make
    // right, and the next it would change at all, over the cells as they were.
    nextErased_.assign(static_cast<std::size_t>(bgs), std::vector<int>(n + 1, n_));
    nextFix_.assign(static_cast<std::size_t>(bgs), std::vector<int>(n + 1, n_));
    nextDiff_.assign(static_cast<std::size_t>(bgs), std::vector<int>(n + 1, n_));
    for (int b = 0; b < bgs; ++b) {
      const auto& okB = erasedOk_[static_cast<std::size_t>(b)];
      for (int i = n_ - 1; i >= 0; --i) {
        const std::size_t u = static_cast<std::size_t>(i);
        nextErased_[static_cast<std::size_t>(b)][u] = okB[u] ? i : nextErased_[static_cast<std::size_t>(b)][u + 1];
        nextFix_[static_cast<std::size_t>(b)][u] = okB[u] && !ok_[u] ? i : nextFix_[static_cast<std::size_t>(b)][u + 1];
        nextDiff_[static_cast<std::size_t>(b)][u] = okB[u] != ok_[u] ? i : nextDiff_[static_cast<std::size_t>(b)][u + 1];
      }
    }
    // The glyph bytes of the cells ahead that an erase cannot make: those that look wrong, and
    // those that look right.
    mustWrite_.assign(n + 1, 0);
    looksRight_.assign(n + 1, 0);
    for (int i = n_ - 1; i >= 0; --i) {
      const std::size_t u = static_cast<std::size_t>(i);
      const Cell& c = after.cells[u];
      const uint32_t bytes = c.text == " " ? 0 : static_cast<uint32_t>(c.text.size());
      mustWrite_[u] = mustWrite_[u + 1] + (ok_[u] ? 0 : bytes);
      looksRight_[u] = looksRight_[u + 1] + (ok_[u] ? bytes : 0);
    }
    // What each cell needs of the pen: a value of each part, or -1 for any.
    need_.assign(n * kParts, -1);
    for (std::size_t i = 0; i < n; ++i) {
      const Cell& c = after.cells[i];
      const Pen& p = c.pen;
      const bool fgShows = !IsBlank(c.text), bgShows = !IsBlock(c.text);
      int16_t* need = need_.data() + i * kParts;
      if ((fgShows && !p.reverse) || (bgShows && p.reverse)) need[kFg] = static_cast<int16_t>(pens_.FgIndex(p.fg));
      if ((bgShows && !p.reverse) || (fgShows && p.reverse)) need[kBg] = static_cast<int16_t>(pens_.BgIndex(p.bg));
      if (fgShows) {
        need[kBold] = static_cast<int16_t>(p.bold ? 1 : 0);
        need[kBlink] = static_cast<int16_t>(p.blink ? 1 : 0);
      }
      need[kUnderline] = static_cast<int16_t>(p.underline ? 1 : 0);
      need[kReverse] = static_cast<int16_t>(p.reverse ? 1 : 0);
      for (int k = kBold; k < kParts; ++k) {
        if (need[k] >= pens_.Dim(k)) need[k] = -2;  // cannot be drawn
      }
    }
    // The pens an erase can use for each background.
    erasePens_.assign(static_cast<std::size_t>(bgs), {});
    const int plain = pens_.BgIndex(kDefaultColour);
    for (int p = 0; p < P_; ++p) {
      if (pens_.Part(p, kReverse) != 0) continue;
      const int b = pens_.Part(p, kBg);
      if (e.bce) {
        erasePens_[static_cast<std::size_t>(b)].push_back(p);
      } else if (b == plain) {
        erasePens_[static_cast<std::size_t>(plain)].push_back(p);
      }
    }
    for (int k = 1; k <= 3; ++k) {
      int most = 9;
      for (int j = 1; j < k; ++j) most = most * 10 + 9;
      echMost_.push_back(most);
      echCost_.push_back(static_cast<uint32_t>(Fill(e.ech, most).size()));
    }
    index_.resize(n + 1);
  }

  Floor Run() {
    const int r0 = before_.cursorRow, c0 = std::min(before_.cursorCol, cols_ - 1);
    const bool waits = before_.cursorWaits && c0 == cols_ - 1;
    const int start = r0 * cols_ + c0;
    // The root: the cursor where it is, the pen as it is.
    Group root{-1, waits ? kWaiting : kAt, Stack{}};
    groups_.push_back(root);
    cost_.assign(static_cast<std::size_t>(P_), kInf);
    if (witness_) back_.assign(static_cast<std::size_t>(P_), Back{});
    cost_[static_cast<std::size_t>(pens_.PenOf(before_.pen))] = 0;
    RelaxSgr(0);
    auto rootMove = [&](int q) { return waits ? moves_.CostFromEdge(r0, q) : moves_.Cost(start, q); };
    if (!waits && nextBad_[0] >= start) Jump(0, {}, start, 0, Stack{});
    const int below = (r0 + 1) * cols_;
    if (waits && r0 + 1 < rows_ && nextBad_[0] >= below) {
      // Waiting to wrap, the cursor is as good as at the next row's first cell for a glyph.
      const int to = GroupOf(below, kWaiting, Stack{}, Least(0, [](int) { return true; }));
      for (int pen = 0; to >= 0 && pen < P_; ++pen) {
        if (cost_[State(0, pen)] < kInf) Relax(State(to, pen), cost_[State(0, pen)], State(0, pen), kNone, 0);
      }
    }
    Branches(0, Stack{}, rootMove, 0, waits ? r0 : -1);

    for (int p = 0; p <= n_; ++p) {
      if (index_[static_cast<std::size_t>(p)].empty()) continue;
      Closure(p);
      std::vector<int> here;
      for (const auto& [key, g] : index_[static_cast<std::size_t>(p)]) here.push_back(g);
      std::sort(here.begin(), here.end());
      for (int g : here) Forward(g);
      index_[static_cast<std::size_t>(p)].clear();
    }
    Floor floor;
    if (best_ >= kInf) throw std::runtime_error("the frame cannot be drawn with this entry");
    floor.bytes = best_;
    if (before_.cursorVisible != after_.cursorVisible) floor.bytes += (after_.cursorVisible ? e_.cnorm : e_.civis).size();
    if (witness_) floor.witness = Witness();
    if (before_.cursorVisible != after_.cursorVisible) floor.witness += after_.cursorVisible ? e_.cnorm : e_.civis;
    return floor;
  }

 private:
  std::size_t State(int g, int pen) const { return static_cast<std::size_t>(g) * static_cast<std::size_t>(P_) + static_cast<std::size_t>(pen); }
  int Row(int pos) const { return pos / cols_; }
  int RowEnd(int pos) const { return (pos / cols_ + 1) * cols_; }

  bool Draws(int pen, int cell) const {
    const int16_t* need = need_.data() + static_cast<std::size_t>(cell) * kParts;
    for (int k = 0; k < kParts; ++k) {
      if (need[k] == -2) return false;
      if (need[k] >= 0 && pens_.Part(pen, k) != need[k]) return false;
    }
    return true;
  }

  // The group a step leads to, made when first reached; -1 when the least the step can cost
  // there (`least`), with the least the rest costs, is beyond the bound.
  int GroupOf(int pos, Kind kind, Stack stack, uint32_t least) {
    if (least >= kInf) return -1;
    Canon(stack, pos, [](const Level&, int) {});
    auto& at = index_[static_cast<std::size_t>(pos)];
    const Key key = KeyOf(kind, stack);
    const auto it = at.find(key);
    if (it != at.end()) return it->second;
    if (least + Rest(pos, stack) > bound_) return -1;
    const int g = static_cast<int>(groups_.size());
    groups_.push_back({pos, kind, stack, Rest(pos, stack)});
    cost_.resize(cost_.size() + static_cast<std::size_t>(P_), kInf);
    if (witness_) back_.resize(back_.size() + static_cast<std::size_t>(P_));
    at.emplace(key, g);
    return g;
  }

  // The glyphs that must still be written: every cell ahead that only a glyph makes right
  // (not a space) and that does not look right already, or will not once a run that cannot
  // end early has erased it.
  uint32_t Rest(int pos, const Stack& stack) const {
    int spoiled = pos;
    for (int i = 0; i < stack.depth; ++i) {
      if (!stack.lv[static_cast<std::size_t>(i)].closable) spoiled = std::max(spoiled, stack.lv[static_cast<std::size_t>(i)].deadline);
    }
    const auto p = static_cast<std::size_t>(pos), q = static_cast<std::size_t>(spoiled);
    return mustWrite_[p] + (looksRight_[p] - looksRight_[q]);
  }

  // The least cost of group g over the pens `pens` admits.
  template <class Admits>
  uint32_t Least(int g, Admits&& pens) const {
    uint32_t least = kInf;
    for (int pen = 0; pen < P_; ++pen) {
      if (pens(pen)) least = std::min(least, cost_[State(g, pen)]);
    }
    return least;
  }

  bool Relax(std::size_t to, uint32_t c, std::size_t from, Op op, int arg) {
    if (c >= cost_[to] || c + groups_[to / static_cast<std::size_t>(P_)].rest > bound_) return false;
    cost_[to] = c;
    if (witness_) back_[to] = {static_cast<int32_t>(from), op, arg};
    return true;
  }

  // Every pen from every other in one SGR, part by part (the cost of a change is the sum of
  // its parameters' lengths, so the parts can be relaxed one after another).
  bool RelaxSgr(int g) {
    uint32_t* c = cost_.data() + State(g, 0);
    std::vector<uint32_t>& e = scratch_;
    e.assign(c, c + P_);
    std::vector<int>& src = scratchSrc_;
    src.resize(static_cast<std::size_t>(P_));
    for (int p = 0; p < P_; ++p) src[static_cast<std::size_t>(p)] = p;
    for (int k = 0; k < kParts; ++k) {
      const int d = pens_.Dim(k), s = pens_.Stride(k);
      if (d == 1) continue;
      for (int outer = 0; outer < P_; outer += s * d) {
        for (int inner = 0; inner < s; ++inner) {
          const int base = outer + inner;
          int arg = base;
          for (int v = 1; v < d; ++v) {
            if (e[static_cast<std::size_t>(base + v * s)] < e[static_cast<std::size_t>(arg)]) arg = base + v * s;
          }
          const uint32_t m = e[static_cast<std::size_t>(arg)];
          if (m >= kInf) continue;
          for (int v = 0; v < d; ++v) {
            const int q = base + v * s;
            if (q == arg || !pens_.Allowed(k, v)) continue;
            const uint32_t via = m + pens_.Weight(k, v);
            if (via < e[static_cast<std::size_t>(q)]) {
              e[static_cast<std::size_t>(q)] = via;
              src[static_cast<std::size_t>(q)] = src[static_cast<std::size_t>(arg)];
            }
          }
        }
      }
    }
    int least = 0;
    for (int p = 1; p < P_; ++p) {
      if (c[p] < c[least]) least = p;
    }
    const uint32_t floor = c[least];
    bool changed = false;
    for (int p = 0; p < P_; ++p) {
      const int from = src[static_cast<std::size_t>(p)];
      if (from != p && e[static_cast<std::size_t>(p)] < kInf) {
        changed |= Relax(State(g, p), 2 + e[static_cast<std::size_t>(p)], State(g, from), kSgrChange, 0);
      }
      if (floor < kInf && least != p) changed |= Relax(State(g, p), floor + pens_.ResetCost(p), State(g, least), kSgrReset, 0);
    }
    return changed;
  }

  // Runs on top that no longer make a difference go, so that equal states meet: a run that
  // may end goes (ends here, for free) once it would fix no cell more, a run that may not once
  // it shows the same as what lies below it. `ended` hears of each run that ends.
  template <class Ended>
  void Canon(Stack& s, int pos, Ended&& ended) const {
    s.Expire(pos);
    while (s.depth > 0) {
      const Level top = s.lv[static_cast<std::size_t>(s.depth - 1)];
      // The top run against what lies below it, stretch by stretch.
      bool keep = false;
      for (int cur = pos; cur < top.deadline && !keep;) {
        const int cover = s.Covering(cur, s.depth - 1);
        const std::size_t u = static_cast<std::size_t>(cur);
        const std::size_t b = static_cast<std::size_t>(top.bg);
        int end = top.deadline, hit = n_;
        if (cover >= 0) {
          const Level& low = s.lv[static_cast<std::size_t>(cover)];
          end = std::min(end, low.deadline);
          if (low.bg != top.bg) {  // no blank is in both colours
            hit = top.closable ? nextErased_[b][u] : std::min(nextErased_[b][u], nextErased_[static_cast<std::size_t>(low.bg)][u]);
          }
        } else {
          hit = top.closable ? nextFix_[b][u] : nextDiff_[b][u];
        }
        keep = hit < end;
        cur = end;
      }
      if (keep) return;
      if (top.closable) ended(top, pos);
      --s.depth;
    }
  }

  // Everything done at one cell before going on: SGRs, erases, the settling of a waiting cursor.
  void Closure(int p) {
    std::vector<int> work;
    for (const auto& [key, g] : index_[static_cast<std::size_t>(p)]) work.push_back(g);
    auto queued = [&](int g) -> char& {
      if (queued_.size() <= static_cast<std::size_t>(g)) queued_.resize(static_cast<std::size_t>(g) + 1024, 0);
      return queued_[static_cast<std::size_t>(g)];
    };
    for (int g : work) queued(g) = 1;
    auto requeue = [&](int g) {
      if (!queued(g)) {
        queued(g) = 1;
        work.push_back(g);
      }
    };
    while (!work.empty()) {
      const int g = work.back();
      work.pop_back();
      queued(g) = 0;
      RelaxSgr(g);
      const Group group = groups_[static_cast<std::size_t>(g)];
      if (p == n_) continue;
      if (group.kind == kWaiting) {
        const uint32_t m = static_cast<uint32_t>(moves_.CostFromEdge(Row(p) - 1, p));
        const int to = GroupOf(p, kAt, group.stack, Least(g, [](int) { return true; }) + m);
        if (to < 0) continue;
        bool changed = false;
        for (int pen = 0; pen < P_; ++pen) {
          const uint32_t c = cost_[State(g, pen)];
          if (c < kInf) changed |= Relax(State(to, pen), c + m, State(g, pen), kSettle, 0);
        }
        if (changed) requeue(to);
        continue;
      }
      const int rowStart = Row(p) * cols_;
      for (int b = 0; b < pens_.Dim(kBg); ++b) {
        const auto& usable = erasePens_[static_cast<std::size_t>(b)];
        if (usable.empty()) continue;
        auto push = [&](const Level& level, uint32_t bytes, Op op, int arg) {
          Stack s = group.stack;
          if (!s.Push(level, depth_)) return;
          Canon(s, p, [](const Level&, int) {});
          const Level& top = s.lv[static_cast<std::size_t>(std::max(0, s.depth - 1))];
          if (s.depth == 0 || top.deadline != level.deadline || top.bg != level.bg) return;  // it fixes nothing
          uint32_t least = kInf;
          for (int pen : usable) least = std::min(least, cost_[State(g, pen)]);
          const int to = GroupOf(p, kAt, s, least + bytes);
          if (to < 0) return;
          bool changed = false;
          for (int pen : usable) {
            const uint32_t c = cost_[State(g, pen)];
            if (c < kInf) changed |= Relax(State(to, pen), c + bytes, State(g, pen), op, arg);
          }
          if (changed) requeue(to);
        };
        if (!e_.ech.empty()) {
          for (std::size_t k = 0; k < echMost_.size(); ++k) {
            const int deadline = std::min(p + echMost_[k], RowEnd(p));
            push({deadline, b, true, 0}, echCost_[k], kEch, static_cast<int>(k));
            if (deadline == RowEnd(p)) break;
          }
        }
        if (!e_.el.empty()) push({RowEnd(p), b, false, 0}, static_cast<uint32_t>(e_.el.size()), kEl, 0);
        if (!e_.ed.empty()) push({n_, b, false, 0}, static_cast<uint32_t>(e_.ed.size()), kEd, 0);
        if (!e_.el1.empty() && nextUnerased_[static_cast<std::size_t>(b)][static_cast<std::size_t>(rowStart)] > p) {
          push({p + 1, b, false, 0}, static_cast<uint32_t>(e_.el1.size()), kEl1, 0);
        }
      }
    }
  }

  // Where the next cell to fix is, for each way of ending the ech runs on the way: a run ends
  // (for free) at the first cell it would spoil, or goes on.
  struct Branch {
    int f;
    Stack stack;  // as it stands after the runs ended on the way, not yet expired
    std::vector<int> closes;
    int lo;  // moves land after the last run ended
  };
  void Scan(int from, const Stack& base, const std::vector<int>& closes, int lo, std::vector<Branch>& out) const {
    Stack work = base;
    int cur = from;
    for (;;) {
      work.Expire(cur);
      if (work.depth == 0) {
        out.push_back({nextBad_[static_cast<std::size_t>(cur)], base, closes, lo});
        return;
      }
      const Level& top = work.lv[static_cast<std::size_t>(work.depth - 1)];
      const int i = nextUnerased_[static_cast<std::size_t>(top.bg)][static_cast<std::size_t>(cur)];
      if (i >= top.deadline) {
        cur = top.deadline;
        continue;
      }
      out.push_back({i, base, closes, lo});
      if (!top.closable) return;
      const int below = work.Covering(i, work.depth - 1);
      const bool fine = below >= 0 ? erasedOk_[static_cast<std::size_t>(work.lv[static_cast<std::size_t>(below)].bg)][static_cast<std::size_t>(i)]
                                   : ok_[static_cast<std::size_t>(i)];
      if (!fine) return;
      // End the run at i: it is the innermost run of `base` still open at i.
      Stack ended = base;
      ended.Remove(ended.Covering(i, ended.depth));
      std::vector<int> more = closes;
      more.push_back(i);
      Scan(i, ended, more, i + 1, out);
      return;
    }
  }

  // The cursor moved on to `to` (the ech runs in `closes` ended on the way), and el1 there
  // when el1Bg is a background.
  void Jump(int g, const std::vector<int>& closes, int to, uint32_t bytes, Stack stack, int el1Bg = -1) {
    stack.Expire(to);
    if (el1Bg >= 0 && !stack.Push({to + 1, el1Bg, false, 0}, depth_)) return;
    const std::vector<int>* pens = el1Bg >= 0 ? &erasePens_[static_cast<std::size_t>(el1Bg)] : nullptr;
    uint32_t least = kInf;
    if (pens != nullptr) {
      for (int pen : *pens) least = std::min(least, cost_[State(g, pen)]);
    } else {
      least = Least(g, [](int) { return true; });
    }
    const int target = GroupOf(to, kAt, stack, least + bytes);
    if (target < 0) return;
    const Op op = el1Bg >= 0 ? kEl1Jump : kJump;
    int arg = -1;
    auto step = [&](int pen) {
      const uint32_t c = cost_[State(g, pen)];
      if (c >= kInf || c + bytes >= cost_[State(target, pen)]) return;
      if (witness_ && arg < 0) {
        arg = static_cast<int>(jumps_.size());
        jumps_.push_back({closes, to, el1Bg});
      }
      Relax(State(target, pen), c + bytes, State(g, pen), op, arg);
    };
    if (pens != nullptr) {
      for (int pen : *pens) step(pen);
    } else {
      for (int pen = 0; pen < P_; ++pen) step(pen);
    }
  }

  void Finish(int g, uint32_t move, const std::vector<int>& closes) {
    for (int pen = 0; pen < P_; ++pen) {
      const uint32_t c = cost_[State(g, pen)];
      if (c + move < best_ && c + move <= bound_) {
        best_ = c + move;
        bestState_ = State(g, pen);
        bestMove_ = static_cast<int>(move);
        if (witness_) bestCloses_ = closes;
      }
    }
  }

  // The cursor's final place, where it shows; one that waits to wrap shows at the last column.
  uint32_t FinalMove(const std::function<int(int)>& move, int edgeRow) const {
    if (!after_.cursorVisible) return 0;
    if (edgeRow == after_.cursorRow && after_.cursorCol == cols_ - 1) return 0;
    return static_cast<uint32_t>(move(after_.cursorRow * cols_ + after_.cursorCol));
  }

  // The steps on from group g, whose cursor `move` tells the cost of moving (edgeRow: the row
  // at whose end it waits to wrap, or -1).
  void Branches(int g, const Stack& stack, const std::function<int(int)>& move, int lo, int edgeRow) {
    const int from = groups_[static_cast<std::size_t>(g)].pos < 0 ? 0 : groups_[static_cast<std::size_t>(g)].pos;
    std::vector<Branch> branches;
    Scan(from, stack, {}, lo, branches);
    const int reach = moves_.Longest();
    for (const Branch& br : branches) {
      if (br.f >= n_) {
        Finish(g, FinalMove(move, edgeRow), br.closes);
        // Where the cursor shows, a run of cells written again can bring it there too.
        if (after_.cursorVisible) {
          const int target = after_.cursorRow * cols_ + after_.cursorCol;
          for (int q = std::max(br.lo, target - reach); q <= target; ++q) {
            Jump(g, br.closes, q, static_cast<uint32_t>(move(q)), br.stack);
          }
        }
        continue;
      }
      for (int q = std::max(br.lo, br.f - reach); q <= br.f; ++q) {
        Jump(g, br.closes, q, static_cast<uint32_t>(move(q)), br.stack);
      }
      if (e_.el1.empty()) continue;
      // el1 from a cell at or after f clears its row up to there.
      const int rowStart = Row(br.f) * cols_;
      for (int b = 0; b < pens_.Dim(kBg); ++b) {
        if (erasePens_[static_cast<std::size_t>(b)].empty()) continue;
        const int e = std::min(nextUnerased_[static_cast<std::size_t>(b)][static_cast<std::size_t>(rowStart)], RowEnd(br.f));
        for (int q = std::max(br.f, br.lo); q < e; ++q) {
          Jump(g, br.closes, q, static_cast<uint32_t>(move(q) + static_cast<int>(e_.el1.size())), br.stack, b);
        }
      }
    }
  }

  void Forward(int g) {
    const Group group = groups_[static_cast<std::size_t>(g)];
    const int p = group.pos;
    std::function<int(int)> move;
    const int edgeRow = group.kind == kWaiting ? Row(p) - 1 : -1;
    if (edgeRow >= 0) {
      move = [this, edgeRow](int q) { return moves_.CostFromEdge(edgeRow, q); };
    } else {
      move = [this, p](int q) { return moves_.Cost(p, q); };
    }
    Branches(g, group.stack, move, p + 1, edgeRow);
    if (p >= n_) return;
    // The glyph at the cursor.
    const uint32_t bytes = static_cast<uint32_t>(after_.cells[static_cast<std::size_t>(p)].text.size());
    Stack next = group.stack;
    next.Expire(p + 1);
    const bool edge = (p + 1) % cols_ == 0;
    const Kind kind = edge ? kWaiting : kAt;
    if (edge && !(e_.am && e_.xenl)) return;  // the last column would scroll or stay: not counted
    const int to = GroupOf(p + 1, kind, next, Least(g, [&](int pen) { return Draws(pen, p); }) + bytes);
    if (to < 0) return;
    for (int pen = 0; pen < P_; ++pen) {
      const uint32_t c = cost_[State(g, pen)];
      if (c < kInf && Draws(pen, p)) Relax(State(to, pen), c + bytes, State(g, pen), kGlyph, 0);
    }
  }

  // The bytes of the path found, step by step from the root.
  std::string Witness() {
    std::vector<std::size_t> chain;
    for (std::size_t s = bestState_; s != static_cast<std::size_t>(-1);) {
      chain.push_back(s);
      const int32_t prev = back_[s].prev;
      s = prev < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(prev);
    }
    std::reverse(chain.begin(), chain.end());
    std::vector<std::string> pieces;
    struct Open {
      int piece, start;
    };
    std::vector<Open> runs;  // tag - 1 indexes this
    std::vector<int> runLength;
    Stack stack;  // mirrors the groups' stacks with tags
    auto cursorMove = [&](const Group& from, int to, bool last = false) {
      const int r0 = before_.cursorRow, c0 = std::min(before_.cursorCol, cols_ - 1);
      const int edgeRow = from.pos < 0 ? (from.kind == kWaiting ? r0 : -1) : (from.kind == kWaiting ? Row(from.pos) - 1 : -1);
      if (last && edgeRow >= 0 && to == edgeRow * cols_ + cols_ - 1) return std::string();
      if (edgeRow >= 0) return moves_.PathFromEdge(edgeRow, to);
      return moves_.Path(from.pos < 0 ? r0 * cols_ + c0 : from.pos, to);
    };
    auto endRun = [&](int at) {
      const int i = stack.Covering(at, stack.depth);
      const int tag = stack.lv[static_cast<std::size_t>(i)].tag;
      runLength[static_cast<std::size_t>(tag - 1)] = at - runs[static_cast<std::size_t>(tag - 1)].start;
      stack.Remove(i);
    };
    auto setLength = [&](const Level& level, int at) {
      if (level.tag > 0) runLength[static_cast<std::size_t>(level.tag - 1)] = at - runs[static_cast<std::size_t>(level.tag - 1)].start;
    };
    for (std::size_t k = 1; k < chain.size(); ++k) {
      const std::size_t s = chain[k];
      const Back& b = back_[s];
      const std::size_t prev = static_cast<std::size_t>(b.prev);
      const Group& from = groups_[prev / static_cast<std::size_t>(P_)];
      const Group& to = groups_[s / static_cast<std::size_t>(P_)];
      const int fromPen = static_cast<int>(prev % static_cast<std::size_t>(P_));
      const int toPen = static_cast<int>(s % static_cast<std::size_t>(P_));
      switch (b.op) {
        case kNone: break;
        case kSgrChange: pieces.push_back(pens_.Change(fromPen, toPen)); break;
        case kSgrReset: pieces.push_back(pens_.Reset(toPen)); break;
        case kGlyph:
          pieces.push_back(after_.cells[static_cast<std::size_t>(from.pos)].text);
          stack.Expire(to.pos);
          break;
        case kJump:
        case kEl1Jump: {
          const JumpRecord& j = jumps_[static_cast<std::size_t>(b.arg)];
          for (int at : j.closes) endRun(at);
          stack.Expire(j.to);
          pieces.push_back(cursorMove(from, j.to));
          if (b.op == kEl1Jump) {
            pieces.push_back(e_.el1);
            stack.Push({j.to + 1, j.bg, false, 0});
          }
          break;
        }
        case kEch: {
          Level level = to.stack.lv[static_cast<std::size_t>(to.stack.depth - 1)];
          runs.push_back({static_cast<int>(pieces.size()), from.pos});
          runLength.push_back(level.deadline - from.pos);
          level.tag = static_cast<int>(runs.size());
          stack.Push(level);
          pieces.emplace_back();
          break;
        }
        case kEl:
        case kEd:
        case kEl1: {
          stack.Push(to.stack.lv[static_cast<std::size_t>(to.stack.depth - 1)]);
          pieces.push_back(b.op == kEl ? e_.el : b.op == kEd ? e_.ed : e_.el1);
          break;
        }
        case kSettle: pieces.push_back(moves_.PathFromEdge(Row(from.pos) - 1, from.pos)); break;
      }
      Canon(stack, to.pos, setLength);
      if (!(KeyOf(to.kind, stack) == KeyOf(to.kind, to.stack))) throw std::logic_error("the witness lost the erased runs");
    }
    for (int at : bestCloses_) endRun(at);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      pieces[static_cast<std::size_t>(runs[r].piece)] = Fill(e_.ech, runLength[r]);
    }
    std::string bytes;
    for (const std::string& piece : pieces) bytes += piece;
    // The cursor's final place.
    if (after_.cursorVisible && bestMove_ > 0) {
      const Group& last = groups_[bestState_ / static_cast<std::size_t>(P_)];
      bytes += cursorMove(last, after_.cursorRow * cols_ + after_.cursorCol, true);
    }
    return bytes;
  }

  uint32_t bound_;
  int depth_;  // how many erased runs may be open at once
  const Entry& e_;
  const Screen& before_;
  const Screen& after_;
  int rows_, cols_, n_;
  const Moves& moves_;
  PenSpace pens_;
  int P_;
  bool witness_;
  std::vector<bool> ok_;
  std::vector<int> nextBad_;
  std::vector<std::vector<bool>> erasedOk_;
  std::vector<std::vector<int>> nextUnerased_;
  std::vector<std::vector<int>> nextErased_, nextFix_, nextDiff_;
  std::vector<uint32_t> scratch_;
  std::vector<uint32_t> mustWrite_, looksRight_;
  std::vector<int> scratchSrc_;
  std::vector<char> queued_;
  std::vector<int16_t> need_;
  std::vector<std::vector<int>> erasePens_;
  std::vector<int> echMost_;
  std::vector<uint32_t> echCost_;
  std::vector<Group> groups_;
  std::vector<uint32_t> cost_;
  std::vector<Back> back_;
  std::vector<JumpRecord> jumps_;
  std::vector<std::unordered_map<Key, int, KeyHash>> index_;
  uint32_t best_ = kInf;
  std::size_t bestState_ = 0;
  std::vector<int> bestCloses_;
  int bestMove_ = 0;
};

}  // namespace

bool LookSame(const Cell& shown, const Cell& wanted) {
  const Pen& a = shown.pen;
  const Pen& b = wanted.pen;
  if (shown.text != wanted.text || a.underline != b.underline || a.reverse != b.reverse) return false;
  const Colour afg = a.reverse ? a.bg : a.fg, abg = a.reverse ? a.fg : a.bg;
  const Colour bfg = b.reverse ? b.bg : b.fg, bbg = b.reverse ? b.fg : b.bg;
  if (!IsBlank(wanted.text) && (afg != bfg || a.bold != b.bold || a.blink != b.blink)) return false;
  return IsBlock(wanted.text) || abg == bbg;
}

Entry EntryOf(const std::string& term) {
  TERMINAL* const previous = cur_term;
  int status = 0;
  if (setupterm(term.c_str(), -1, &status) != OK) {
    set_curterm(previous);
    throw std::runtime_error("no terminfo entry for " + term);
  }
  auto str = [](const char* name) { return WithoutPadding(tigetstr(name)); };
  Entry e;
  e.cup = str("cup");
  e.home = str("home");
  e.hpa = str("hpa");
  e.vpa = str("vpa");
  e.cuf = str("cuf");
  e.cuf1 = str("cuf1");
  e.cub = str("cub");
  e.cub1 = str("cub1");
  e.cud = str("cud");
  e.cud1 = str("cud1");
  e.cuu = str("cuu");
  e.cuu1 = str("cuu1");
  e.cr = str("cr");
  e.ht = str("ht");
  e.cbt = str("cbt");
  e.nel = str("nel");
  e.ind = str("ind");
  e.ech = str("ech");
  e.el = str("el");
  e.el1 = str("el1");
  e.ed = str("ed");
  e.setaf = str("setaf");
  e.setab = str("setab");
  e.bold = str("bold");
  e.blink = str("blink");
  e.smul = str("smul");
  e.rev = str("rev");
  e.civis = str("civis");
  e.cnorm = str("cnorm");
  e.colors = std::max(0, tigetnum("colors"));
  e.tabs = std::max(0, tigetnum("it"));
  e.bce = tigetflag("bce") > 0;
  e.am = tigetflag("am") > 0;
  e.xenl = tigetflag("xenl") > 0;
  e.offCodes = str("rmul") == "\x1b[24m";
  e.defaultCodes = str("op") == "\x1b[39;49m";
  del_curterm(cur_term);
  set_curterm(previous);
  return e;
}

Floor ByteFloor(const Screen& before, const Screen& after, const Entry& entry, bool witness, std::size_t atMost) {
  if (before.rows != after.rows || before.cols != after.cols || after.cells.size() != static_cast<std::size_t>(after.rows * after.cols) ||
      before.cells.size() != after.cells.size()) {
    throw std::invalid_argument("the two screens differ in size");
  }
  // A first search with one erased run open at a time finds a way of drawing the frame; the
  // full one then leaves out all that cannot beat it.
  std::size_t bound = atMost;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      bound = std::min(bound, Search(before, after, entry, false, bound, 1).Run().bytes);
      break;
    } catch (const std::runtime_error&) {
      bound = kNoBound;  // nothing within the bound given
    }
  }
  return Search(before, after, entry, witness, bound, kDepth).Run();
}

}  // namespace bench
