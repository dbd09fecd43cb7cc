#include "core/detect/prefilter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/util/utf8.h"

namespace quelt {
namespace {

constexpr size_t kInf = Prefilter::kUnbounded;
constexpr size_t kMaxExact = 64;          // largest literal set carried through a node
constexpr size_t kMaxLiteralBytes = 64;   // longer exact strings are not worth building
constexpr double kFailCostLimit = 1e5;    // a tenth of the engine's step budget
constexpr int kMaxDepth = 300;

size_t add_sat(size_t a, size_t b) { return (a == kInf || b == kInf || a > kInf - b) ? kInf : a + b; }
size_t mul_sat(size_t a, size_t b) {
  if (a == 0 || b == 0) return 0;
  if (a == kInf || b == kInf || a > kInf / b) return kInf;
  return a * b;
}

struct Lit {
  std::string s;
  bool ci = false;
  bool digit = false;  // one \d character; only ever in requirements, never exact
};

// What the analysis knows about one node of the pattern.
struct Info {
  bool exact_ok = false;  // the node matches exactly one of `exact`
  std::vector<Lit> exact;
  size_t minlen = 0, maxlen = 0;  // bytes
  double paths = 1;               // ways the node can match from one position
  double cost = 1;                // steps to explore all of them
  // Requirement: every match contains one of `req` starting within `lead`
  // bytes of the node's start; exploring the node where none is in reach
  // costs at most fail_cost steps.
  bool req_ok = false;
  std::vector<Lit> req;
  size_t lead = kInf;
  double fail_cost = 0;
  bool has_empty_exact() const {
    return std::any_of(exact.begin(), exact.end(), [](const Lit& l) { return l.s.empty(); });
  }
};

size_t min_bytes(const std::vector<Lit>& v) {
  size_t m = kInf;
  for (const Lit& l : v) m = std::min(m, l.digit ? size_t{1} : l.s.size());
  return m;
}

// Selectivity of a literal set: longer literals first, then fewer of them. A
// digit ranks between one and two bytes: rarer than a letter, not than a pair.
long quality(const std::vector<Lit>& v) {
  bool has_digit = std::any_of(v.begin(), v.end(), [](const Lit& l) { return l.digit; });
  size_t m = min_bytes(v);
  long base = (has_digit && m == 1) ? 150 : static_cast<long>(std::min<size_t>(m, 8)) * 100;
  return base - static_cast<long>(std::min<size_t>(v.size(), 99));
}

// Ranking of requirements: usable for windows first, then bounded lead, then selectivity.
bool better(const std::vector<Lit>& a, size_t a_lead, double a_fail, const std::vector<Lit>& b,
            size_t b_lead, double b_fail) {
  bool aw = a_lead != kInf && a_fail <= kFailCostLimit, bw = b_lead != kInf && b_fail <= kFailCostLimit;
  if (aw != bw) return aw;
  if ((a_lead != kInf) != (b_lead != kInf)) return a_lead != kInf;
  long qa = quality(a), qb = quality(b);
  // Of two windowable sets about as selective, the cheaper windows win.
  if (aw && bw && std::abs(qa - qb) < 50 && a_fail != b_fail) return a_fail < b_fail;
  if (qa != qb) return qa > qb;
  return a_lead < b_lead;
}

void offer(Info& x, const std::vector<Lit>& req, size_t lead, double fail) {
  if (req.empty() || min_bytes(req) == 0) return;
  if (std::isnan(fail)) fail = INFINITY;  // 0 times an unbounded cost
  if (!x.req_ok || better(req, lead, fail, x.req, x.lead, x.fail_cost)) {
    x.req_ok = true;
    x.req = req;
    x.lead = lead;
    x.fail_cost = fail;
  }
}

// An exact set without the empty string is itself a requirement at lead 0.
void finalize(Info& x) {
  if (x.exact_ok && !x.exact.empty() && !x.has_empty_exact()) offer(x, x.exact, 0, x.cost);
}

Info seq_empty() {
  Info x;
  x.exact_ok = true;
  x.exact.push_back(Lit{});
  x.paths = 1;
  x.cost = 0;
  return x;
}

Info concat(const Info& a, const Info& b) {
  Info x;
  x.minlen = add_sat(a.minlen, b.minlen);
  x.maxlen = add_sat(a.maxlen, b.maxlen);
  x.paths = a.paths * b.paths;
  x.cost = a.cost + a.paths * b.cost;
  if (std::isnan(x.paths)) x.paths = INFINITY;
  if (std::isnan(x.cost)) x.cost = INFINITY;
  if (a.exact_ok && b.exact_ok && a.exact.size() * b.exact.size() <= kMaxExact) {
    x.exact_ok = true;
    for (const Lit& l : a.exact)
      for (const Lit& r : b.exact) {
        if (l.s.size() + r.s.size() > kMaxLiteralBytes) x.exact_ok = false;
        x.exact.push_back(Lit{l.s + r.s, l.ci || r.ci});
      }
    if (!x.exact_ok) x.exact.clear();
  }
  if (a.req_ok) offer(x, a.req, a.lead, a.fail_cost);
  if (b.req_ok) offer(x, b.req, add_sat(a.maxlen, b.lead), a.cost + a.paths * b.fail_cost);
  finalize(x);
  return x;
}

Info alternate(const std::vector<Info>& branches) {
  Info x;
  x.exact_ok = true;
  x.req_ok = true;
  x.minlen = kInf;
  x.maxlen = 0;
  x.paths = 0;
  x.cost = 1;
  x.lead = 0;
  x.fail_cost = 1;
  for (const Info& b : branches) {
    x.minlen = std::min(x.minlen, b.minlen);
    x.maxlen = std::max(x.maxlen, b.maxlen);
    x.paths += b.paths;
    x.cost += b.cost;
    if (x.exact_ok && b.exact_ok && x.exact.size() + b.exact.size() <= kMaxExact) {
      x.exact.insert(x.exact.end(), b.exact.begin(), b.exact.end());
    } else {
      x.exact_ok = false;
      x.exact.clear();
    }
    if (x.req_ok && b.req_ok) {
      x.req.insert(x.req.end(), b.req.begin(), b.req.end());
      x.lead = std::max(x.lead, b.lead);
      x.fail_cost += b.fail_cost;
    } else {
      x.req_ok = false;
      x.req.clear();
    }
  }
  if (x.req_ok && x.req.empty()) x.req_ok = false;
  finalize(x);
  return x;
}

Info repeat(const Info& a, size_t lo, size_t hi) {
  Info x;
  x.minlen = mul_sat(a.minlen, lo);
  x.maxlen = hi == kInf ? (a.maxlen == 0 ? 0 : kInf) : mul_sat(a.maxlen, hi);
  if (hi == kInf) {
    x.paths = x.cost = INFINITY;
  } else {
    double p = 1, paths = 0, cost = 0;
    for (size_t k = 0; k <= hi && std::isfinite(cost); ++k) {
      if (k >= lo) paths += p;
      if (k < hi) cost += p * (a.cost + 1);
      p *= a.paths;
      if (p > 1e30) p = INFINITY;
    }
    x.paths = paths;
    x.cost = cost + 1;
  }
  if (a.exact_ok) {
    if (lo == 0 && hi == 1) {
      x.exact_ok = true;
      x.exact = a.exact;
      x.exact.push_back(Lit{});
    } else if (lo == hi && lo <= 4) {
      Info acc = seq_empty();
      for (size_t k = 0; k < lo && acc.exact_ok; ++k) acc = concat(acc, a);
      x.exact_ok = acc.exact_ok;
      x.exact = acc.exact;
    }
  }
  if (lo >= 1 && a.req_ok) offer(x, a.req, a.lead, a.fail_cost + 1);
  finalize(x);
  return x;
}

Info generic_char(size_t maxlen) {
  Info x;
  x.minlen = 1;
  x.maxlen = maxlen;
  return x;
}

Info assertion() {
  Info x = seq_empty();
  x.cost = 1;
  return x;
}

bool caseless_free(uint32_t cp) {
  // Ranges in which no character has a case partner.
  return (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3040 && cp <= 0x30FF) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xFF01 && cp <= 0xFF20);
}

bool is_ascii_letter(uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Literal node for one code point, or a one-character class when caseless
// matching could take characters other than ASCII case variants.
Info char_node(uint32_t cp, bool ci) {
  std::string s;
  utf8::append(s, cp);
  Info x;
  x.minlen = x.maxlen = s.size();
  if (ci) {
    if (is_ascii_letter(cp)) {
      uint32_t lower = cp | 0x20;
      if (lower == 'k' || lower == 's') return generic_char(4);  // Kelvin sign, long s
    } else if (cp >= 0x80 && !caseless_free(cp)) {
      return generic_char(4);
    }
  }
  x.exact_ok = true;
  x.exact.push_back(Lit{s, ci && is_ascii_letter(cp)});
  finalize(x);
  return x;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Analyser {
 public:
  explicit Analyser(std::string_view p) : p_(p) {}

  bool run(Info& out) {
    bool ci = false;
    out = alternation(ci, 0);
    return !fail_ && i_ == p_.size();
  }
  bool has_G() const { return has_G_; }

 private:
  bool at_end() const { return i_ >= p_.size(); }
  char peek(size_t k = 0) const { return i_ + k < p_.size() ? p_[i_ + k] : '\0'; }
  bool starts(std::string_view s) const { return p_.substr(i_, s.size()) == s; }

  Info bail() {
    fail_ = true;
    return Info{};
  }

  Info alternation(bool& ci, int depth) {
    if (depth > kMaxDepth) return bail();
    std::vector<Info> branches;
    branches.push_back(sequence(ci, depth));
    while (!fail_ && peek() == '|') {
      ++i_;
      branches.push_back(sequence(ci, depth));
    }
    if (fail_) return Info{};
    if (branches.size() == 1) return branches[0];
    return alternate(branches);
  }

  // Consecutive exact atoms are joined into one run before the run meets the
  // rest, so a literal split by a non-literal atom still yields its longest piece.
  Info sequence(bool& ci, int depth) {
    Info acc = seq_empty();
    Info run = seq_empty();
    while (!fail_ && !at_end() && peek() != '|' && peek() != ')') {
      bool quantifiable = true;
      Info atom_info = atom(ci, depth, quantifiable);
      if (fail_) break;
      if (is_quantifier_start()) {
        if (!quantifiable) return bail();
        size_t lo = 0, hi = 0;
        if (!quantifier(lo, hi)) return bail();
        atom_info = repeat(atom_info, lo, hi);
      }
      if (atom_info.exact_ok) {
        Info joined = concat(run, atom_info);
        if (joined.exact_ok) {
          run = std::move(joined);
          continue;
        }
      }
      acc = concat(acc, run);
      run = seq_empty();
      if (atom_info.exact_ok) {
        run = std::move(atom_info);
      } else {
        acc = concat(acc, atom_info);
      }
    }
    return concat(acc, run);
  }

  bool is_quantifier_start() const {
    char c = peek();
    return c == '?' || c == '*' || c == '+' || c == '{';
  }

  bool number(size_t& v) {
    size_t start = i_;
    v = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      v = v * 10 + static_cast<size_t>(peek() - '0');
      if (v > 65535) return false;
      ++i_;
    }
    return i_ > start;
  }

  bool quantifier(size_t& lo, size_t& hi) {
    char c = peek();
    ++i_;
    if (c == '?') { lo = 0; hi = 1; }
    else if (c == '*') { lo = 0; hi = kInf; }
    else if (c == '+') { lo = 1; hi = kInf; }
    else {
      if (!number(lo)) return false;
      if (peek() == '}') { hi = lo; }
      else if (peek() == ',') {
        ++i_;
        if (peek() == '}') hi = kInf;
        else if (!number(hi) || hi < lo) return false;
      } else {
        return false;
      }
      if (peek() != '}') return false;
      ++i_;
    }
    if (peek() == '+') return false;  // possessive: not analysed
    if (peek() == '?') ++i_;          // lazy: same set of matches per start
    return true;
  }

  bool group_name(char close) {
    if (at_end() || !(std::isalpha(static_cast<unsigned char>(peek())) || peek() == '_')) return false;
    while (!at_end() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_')) ++i_;
    if (peek() != close) return false;
    ++i_;
    return true;
  }

  Info group_body(bool ci, int depth) {
    Info inner = alternation(ci, depth + 1);
    if (fail_ || peek() != ')') return bail();
    ++i_;
    inner.cost += 1;
    if (inner.req_ok) inner.fail_cost += 1;
    return inner;
  }

  Info lookaround(bool ci, int depth) {
    Info inner = alternation(ci, depth + 1);
    if (fail_ || peek() != ')') return bail();
    ++i_;
    Info x = assertion();
    x.cost = 1 + inner.cost;
    if (!std::isfinite(x.cost)) x.cost = INFINITY;
    return x;
  }

  Info atom(bool& ci, int depth, bool& quantifiable) {
    char c = peek();
    if (c == '(') {
      ++i_;
      if (peek() == '*') return bail();
      if (peek() != '?') return group_body(ci, depth);
      ++i_;
      if (peek() == ':') { ++i_; return group_body(ci, depth); }
      if (peek() == 'P' && peek(1) == '<') {
        i_ += 2;
        if (!group_name('>')) return bail();
        return group_body(ci, depth);
      }
      if (peek() == '=' || peek() == '!') {
        ++i_;
        quantifiable = false;
        return lookaround(ci, depth);
      }
      if (peek() == '<' && (peek(1) == '=' || peek(1) == '!')) {
        i_ += 2;
        quantifiable = false;
        return lookaround(ci, depth);
      }
      if (peek() == '<') {
        ++i_;
        if (!group_name('>')) return bail();
        return group_body(ci, depth);
      }
      if (starts("i)")) { i_ += 2; ci = true; quantifiable = false; return seq_empty(); }
      if (starts("-i)")) { i_ += 3; ci = false; quantifiable = false; return seq_empty(); }
      if (starts("i:")) { i_ += 2; return group_body(true, depth); }
      if (starts("-i:")) { i_ += 3; return group_body(false, depth); }
      return bail();
    }
    if (c == '[') return char_class(ci);
    if (c == '\\') return escape(ci, quantifiable);
    if (c == '.') { ++i_; return generic_char(4); }
    if (c == '^' || c == '$') { ++i_; quantifiable = false; return assertion(); }
    if (c == '*' || c == '+' || c == '?' || c == '{' || c == ')' || c == '|') return bail();
    size_t at = i_;
    uint32_t cp = utf8::decode(p_, at);
    i_ = at;
    return char_node(cp, ci);
  }

  // \x{hhh} or \xhh, after the x.
  bool hex_escape(uint32_t& cp) {
    cp = 0;
    if (peek() == '{') {
      ++i_;
      size_t digits = 0;
      while (hexval(peek()) >= 0) {
        cp = cp * 16 + static_cast<uint32_t>(hexval(peek()));
        if (++digits > 6) return false;
        ++i_;
      }
      if (digits == 0 || peek() != '}') return false;
      ++i_;
      return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    for (int k = 0; k < 2 && hexval(peek()) >= 0; ++k) {
      cp = cp * 16 + static_cast<uint32_t>(hexval(peek()));
      ++i_;
    }
    return true;
  }

  // Single-character escapes shared by classes and the pattern body.
  bool simple_escape(char e, uint32_t& cp) {
    switch (e) {
      case 't': cp = '\t'; return true;
      case 'n': cp = '\n'; return true;
      case 'r': cp = '\r'; return true;
      case 'f': cp = '\f'; return true;
      case 'e': cp = 0x1B; return true;
      case 'a': cp = 0x07; return true;
      default: break;
    }
    auto u = static_cast<unsigned char>(e);
    if (u < 0x80 && !std::isalnum(u)) {
      cp = u;
      return true;
    }
    return false;
  }

  Info escape(bool ci, bool& quantifiable) {
    ++i_;
    if (at_end()) return bail();
    char e = peek();
    ++i_;
    switch (e) {
      case 'd': {
        Info x = generic_char(4);
        offer(x, {Lit{"", false, true}}, 0, 1);
        return x;
      }
      case 'D': case 'w': case 'W': case 's': case 'S':
      case 'h': case 'H': case 'v': case 'V':
        return generic_char(4);
      case 'N':
        if (peek() == '{') return bail();
        return generic_char(4);
      case 'b': case 'B': case 'A': case 'z': case 'Z':
        quantifiable = false;
        return assertion();
      case 'G':
        has_G_ = true;
        quantifiable = false;
        return assertion();
      case 'x': {
        uint32_t cp = 0;
        if (!hex_escape(cp)) return bail();
        return char_node(cp, ci);
      }
      default: {
        uint32_t cp = 0;
        if (!simple_escape(e, cp)) return bail();
        return char_node(cp, ci);
      }
    }
  }

  // One class member: a code point, or false with generic set for \d and the like.
  bool class_char(uint32_t& cp, bool& generic) {
    generic = false;
    if (peek() == '\\') {
      ++i_;
      if (at_end()) return false;
      char e = peek();
      ++i_;
      switch (e) {
        case 'd': case 'D': case 'w': case 'W': case 's': case 'S':
        case 'h': case 'H': case 'v': case 'V':
          generic = true;
          return true;
        case 'x':
          return hex_escape(cp);
        default:
          return simple_escape(e, cp);
      }
    }
    if (peek() == '[' && (peek(1) == ':' || peek(1) == '.' || peek(1) == '=')) return false;
    size_t at = i_;
    cp = utf8::decode(p_, at);
    i_ = at;
    return true;
  }

  Info char_class(bool ci) {
    ++i_;
    bool negated = false;
    if (peek() == '^') { negated = true; ++i_; }
    bool generic = false;
    std::vector<uint32_t> members;
    size_t range_width = 0;
    uint32_t maxcp = 0;
    bool first = true;
    while (true) {
      if (at_end()) return bail();
      if (peek() == ']' && !first) { ++i_; break; }
      first = false;
      uint32_t lo = 0;
      bool g = false;
      if (!class_char(lo, g)) return bail();
      if (g) { generic = true; continue; }
      if (peek() == '-' && peek(1) != ']' && peek(1) != '\0') {
        ++i_;
        uint32_t hi = 0;
        bool g2 = false;
        if (!class_char(hi, g2) || g2 || hi < lo) return bail();
        range_width += hi - lo + 1;
        maxcp = std::max(maxcp, hi);
        if (range_width <= 16)
          for (uint32_t c = lo; c <= hi; ++c) members.push_back(c);
        continue;
      }
      members.push_back(lo);
      maxcp = std::max(maxcp, lo);
    }
    if (negated || generic) return generic_char(4);
    if (members.size() <= 16 && range_width <= 16 && !members.empty()) {
      std::vector<Info> alts;
      for (uint32_t c : members) alts.push_back(char_node(c, ci));
      Info x = alternate(alts);
      x.paths = 1;
      x.cost = 1;
      if (x.req_ok) x.fail_cost = 1;
      return x;
    }
    // Caseless classes could take case partners outside the listed ranges.
    if (ci) return generic_char(4);
    std::string enc;
    utf8::append(enc, maxcp);
    return generic_char(enc.size());
  }

  std::string_view p_;
  size_t i_ = 0;
  bool fail_ = false;
  bool has_G_ = false;
};

unsigned char fold_byte(unsigned char b) { return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b; }

std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(fold_byte(static_cast<unsigned char>(c)));
  return out;
}

// Drops literals whose every occurrence is also an occurrence, at the same
// start, of another literal of the set.
std::vector<RequiredLiteral> reduce(const std::vector<Lit>& lits) {
  std::vector<RequiredLiteral> out;
  for (size_t i = 0; i < lits.size(); ++i) {
    const Lit& l2 = lits[i];
    if (l2.digit) {
      bool first = std::none_of(lits.begin(), lits.begin() + static_cast<long>(i), [](const Lit& l) { return l.digit; });
      if (first) out.push_back(RequiredLiteral{"", false, true});
      continue;
    }
    // A digit in the set already covers every literal that begins with one.
    bool covered = l2.s[0] >= '0' && l2.s[0] <= '9' && std::any_of(lits.begin(), lits.end(), [](const Lit& l) { return l.digit; });
    for (size_t j = 0; j < lits.size() && !covered; ++j) {
      if (i == j) continue;
      const Lit& l1 = lits[j];
      if (l1.digit) continue;
      bool prefix = l1.ci ? fold(l2.s).rfind(fold(l1.s), 0) == 0
                          : (!l2.ci && l2.s.rfind(l1.s, 0) == 0);
      // Of two identical literals keep the first.
      bool same = l1.s == l2.s && l1.ci == l2.ci;
      if (prefix && (!same || j < i)) covered = true;
    }
    if (!covered) out.push_back(RequiredLiteral{l2.s, l2.ci, false});
  }
  return out;
}

}  // namespace

Prefilter analyse_pattern(std::string_view pattern) {
  Prefilter pf;
  Info top;
  Analyser a(pattern);
  if (!a.run(top) || !top.req_ok || top.req.empty() || min_bytes(top.req) == 0) return pf;
  pf.literals = reduce(top.req);
  // Several single bytes (hex digits, say) hit nearly everywhere: a plain
  // search, with the engine's own start optimisations, is faster.
  size_t single = 0;
  for (const RequiredLiteral& l : pf.literals) single += !l.digit && l.bytes.size() == 1;
  if (single >= 3) {
    pf.literals.clear();
    return pf;
  }
  pf.max_lead = top.lead;
  pf.windowed = !a.has_G() && top.lead != kInf && top.fail_cost <= kFailCostLimit;
  return pf;
}

// ---- scanning ----

namespace {

constexpr int kHashBits = 12;
uint32_t hash3(unsigned char a, unsigned char b, unsigned char c) {
  uint32_t h = (static_cast<uint32_t>(a) * 0x9E3779B1u) ^ (static_cast<uint32_t>(b) * 0x85EBCA77u) ^
               (static_cast<uint32_t>(c) * 0xC2B2AE3Du);
  return h >> (32 - kHashBits);
}

}  // namespace

LiteralSet::LiteralSet(const std::vector<const Prefilter*>& filters)
    : entries_(filters.size()), digit_only_(filters.size(), 0) {
  bool any_digit = false;
  for (size_t e = 0; e < filters.size(); ++e) {
    if (filters[e] == nullptr || !filters[e]->usable()) continue;
    const auto& ls = filters[e]->literals;
    // Entries that need only a digit share one list of digit positions.
    if (std::all_of(ls.begin(), ls.end(), [](const RequiredLiteral& l) { return l.digit; })) {
      digit_only_[e] = 1;
      any_digit = true;
      continue;
    }
    for (const RequiredLiteral& l : ls) {
      if (l.digit) {
        digit_entries_.push_back(static_cast<uint32_t>(e));
        any_digit = true;
      } else {
        lits_.push_back(Lit{fold(l.bytes), l.bytes, l.caseless, static_cast<uint32_t>(e)});
      }
    }
  }
  if (lits_.empty() && !any_digit) return;
  any_ = true;

  std::vector<std::vector<uint32_t>> shorts(256), buckets(size_t{1} << kHashBits);
  for (uint32_t id = 0; id < lits_.size(); ++id) {
    const std::string& f = lits_[id].folded;
    auto b0 = static_cast<unsigned char>(f[0]);
    first_ok_[b0] = true;
    if (f.size() < 3) {
      shorts[b0].push_back(id);
    } else {
      buckets[hash3(b0, static_cast<unsigned char>(f[1]), static_cast<unsigned char>(f[2]))].push_back(id);
    }
  }
  auto flatten = [](const std::vector<std::vector<uint32_t>>& lists, std::vector<uint32_t>& start,
                    std::vector<uint32_t>& ids) {
    start.assign(lists.size() + 1, 0);
    for (size_t k = 0; k < lists.size(); ++k) {
      start[k + 1] = start[k] + static_cast<uint32_t>(lists[k].size());
      ids.insert(ids.end(), lists[k].begin(), lists[k].end());
    }
  };
  flatten(shorts, short_start_, short_ids_);
  flatten(buckets, bucket_start_, bucket_ids_);

  // Lead bytes of every character \d can take: ASCII digits and the blocks
  // that hold the other decimal digits (U+0660.., U+06F0.., U+07C0.., U+0800
  // to U+1FFF, U+A000 to U+AFFF, U+FF10 to U+FF19, and the supplementary
  // planes up to U+3FFFF). A superset is safe: a candidate is only a window.
  if (any_digit) {
    for (int c = '0'; c <= '9'; ++c) digit_first_[c] = true;
    for (int c : {0xD9, 0xDB, 0xDF, 0xE0, 0xE1, 0xEA, 0xEF, 0xF0}) digit_first_[c] = true;
  }
  for (int b = 0; b < 256; ++b) first_ok_[b] = first_ok_[b] || digit_first_[b];
}

LiteralScan::LiteralScan(std::string_view text, const std::vector<const Prefilter*>& filters,
                         size_t max_hits_per_entry)
    : LiteralScan(text, LiteralSet(filters), max_hits_per_entry) {}

LiteralScan::LiteralScan(std::string_view text, const LiteralSet& set, size_t max_hits_per_entry)
    : hits_(set.entries_), overflowed_(set.entries_, 0), digit_only_(set.digit_only_) {
  if (!set.any_) return;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto record = [&](uint32_t entry, size_t i) {
    std::vector<uint32_t>& h = hits_[entry];
    if (overflowed_[entry]) return;
    if (!h.empty() && h.back() == i) return;
    if (h.size() >= max_hits_per_entry) {
      overflowed_[entry] = 1;
      std::vector<uint32_t>().swap(h);
      return;
    }
    h.push_back(static_cast<uint32_t>(i));
  };
  auto verify = [&](uint32_t id, size_t i) {
    const LiteralSet::Lit& l = set.lits_[id];
    size_t len = l.exact.size();
    if (len > n - i) return;
    if (l.ci) {
      for (size_t k = 0; k < len; ++k)
        if (fold_byte(s[i + k]) != static_cast<unsigned char>(l.folded[k])) return;
    } else if (std::memcmp(s + i, l.exact.data(), len) != 0) {
      return;
    }
    record(l.entry, i);
  };
  // Of the U+F000 block only the fullwidth digits; its punctuation is common in Chinese.
  auto digit_at = [&](size_t i) {
    if (s[i] != 0xEF) return true;
    return i + 2 < n && s[i + 1] == 0xBC && s[i + 2] >= 0x90 && s[i + 2] <= 0x99;
  };

  for (size_t i = 0; i < n; ++i) {
    unsigned char b = fold_byte(s[i]);
    if (!set.first_ok_[b]) continue;
    if (set.digit_first_[s[i]] && digit_at(i)) {
      for (uint32_t e : set.digit_entries_) record(e, i);
      if (!digit_overflowed_) {
        if (digit_hits_.size() >= max_hits_per_entry) {
          digit_overflowed_ = true;
          std::vector<uint32_t>().swap(digit_hits_);
        } else {
          digit_hits_.push_back(static_cast<uint32_t>(i));
        }
      }
    }
    for (uint32_t k = set.short_start_[b]; k < set.short_start_[b + 1]; ++k) verify(set.short_ids_[k], i);
    if (i + 2 < n) {
      uint32_t h = hash3(b, fold_byte(s[i + 1]), fold_byte(s[i + 2]));
      for (uint32_t k = set.bucket_start_[h]; k < set.bucket_start_[h + 1]; ++k) verify(set.bucket_ids_[k], i);
    }
  }
}

}  // namespace quelt
