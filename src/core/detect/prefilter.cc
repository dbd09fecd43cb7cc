#include "core/detect/prefilter.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "core/detect/literal_requirements.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

using namespace literal_analysis;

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

  // For a pattern that opens with [...]+ or [...]* and then a plain ASCII
  // character outside the class: the class's first bytes and that character.
  bool leading_class_run(std::bitset<256>& run, char& follow) {
    if (peek() != '[') return false;
    Info c = char_class(false);
    if (fail_ || c.minlen == 0) return false;
    if (peek() != '+' && peek() != '*') return false;
    ++i_;
    if (peek() == '?' || peek() == '+' || at_end()) return false;
    auto f = static_cast<unsigned char>(peek());
    if (f >= 0x80 || std::isalnum(f) || std::strchr("\\[]().*+?{}|^$", f) != nullptr) return false;
    if (c.first.test(f) || c.first.all()) return false;
    run = c.first;
    follow = static_cast<char>(f);
    return true;
  }
  size_t top_branches() const { return top_branches_; }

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
    if (depth == 0) top_branches_ = branches.size();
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
        x.digits = 1;
        x.first = digit_lead_bytes();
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
    std::bitset<256> leads;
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
      if (g) {
        // Of the generic members only \d has a known set of first bytes.
        if (p_[i_ - 1] == 'd') leads |= digit_lead_bytes();
        else leads.set();
        generic = true;
        continue;
      }
      if (peek() == '-' && peek(1) != ']' && peek(1) != '\0') {
        ++i_;
        uint32_t hi = 0;
        bool g2 = false;
        if (!class_char(hi, g2) || g2 || hi < lo) return bail();
        range_width += hi - lo + 1;
        leads |= lead_bytes(lo, hi);
        maxcp = std::max(maxcp, hi);
        if (range_width <= 16)
          for (uint32_t c = lo; c <= hi; ++c) members.push_back(c);
        continue;
      }
      members.push_back(lo);
      leads |= lead_bytes(lo, lo);
      maxcp = std::max(maxcp, lo);
    }
    if (negated) return generic_char(4);
    if (generic) {
      Info x = generic_char(4);
      if (!ci) x.first = leads;
      return x;
    }
    // Lists of letters of other scripts (provinces, say) are rare enough to search for.
    bool wide = std::all_of(members.begin(), members.end(), [](uint32_t c) { return c >= 0x800; });
    if ((members.size() <= 16 || (wide && members.size() <= 48)) && range_width <= 16 && !members.empty()) {
      std::vector<Info> alts;
      for (uint32_t c : members) alts.push_back(char_node(c, ci));
      Info x = alternate(alts);
      x.paths = 1;
      x.cost = 1;
      if (x.req_ok) x.fail_cost = 1;
      return x;
    }
    // Caseless classes could take case partners outside the listed ranges;
    // of ASCII letters only the pairs, the Kelvin sign and the long s.
    if (ci) {
      Info x = generic_char(4);
      if (maxcp < 0x80) {
        x.first = leads;
        for (unsigned c = 'A'; c <= 'Z'; ++c) {
          if (leads.test(c) || leads.test(c | 0x20)) x.first.set(c).set(c | 0x20);
        }
        x.first.set(0xE2).set(0xC5);
      }
      return x;
    }
    std::string enc;
    utf8::append(enc, maxcp);
    Info x = generic_char(enc.size());
    x.first = leads;
    return x;
  }

  std::string_view p_;
  size_t i_ = 0;
  bool fail_ = false;
  bool has_G_ = false;
  size_t top_branches_ = 0;
};

// The ASCII bytes that a negative look-behind opening the pattern refuses
// before its start, as in (?<![A-Za-z0-9]) or (?<!\d); none when the
// pattern opens otherwise or its class is not read here. Fewer bytes than
// the class takes are always safe: only what it surely refuses is listed.
std::bitset<128> leading_lookbehind_bytes(std::string_view p) {
  std::bitset<128> out;
  if (p.substr(0, 4) != "(?<!") return {};
  p.remove_prefix(4);
  auto range = [&](unsigned lo, unsigned hi) {
    for (unsigned c = lo; c <= hi && c < 128; ++c) out.set(c);
  };
  // An escape's bytes; false for one not read here (\x{..}, \p{..}, \D and the like).
  auto escape = [&](char e) {
    auto b = static_cast<unsigned char>(e);
    if (e == 'd' || e == 'w') {
      range('0', '9');
      if (e == 'w') {
        range('A', 'Z');
        range('a', 'z');
        out.set('_');
      }
      return true;
    }
    if (std::isalnum(b) || b >= 0x80) return false;
    out.set(b);  // an escaped punctuation mark stands for itself
    return true;
  };
  if (p.size() >= 3 && p[0] == '\\' && p[2] == ')') return escape(p[1]) ? out : std::bitset<128>{};
  if (p.empty() || p[0] != '[' || p.substr(1, 1) == "^") return {};
  size_t i = 1;
  bool first = true;
  while (i < p.size() && (p[i] != ']' || first)) {
    first = false;
    if (p[i] == '\\') {
      if (i + 1 >= p.size()) return {};
      if (i + 3 < p.size() && p[i + 2] == '-' && p[i + 3] != ']') return {};  // a range from an escape
      if (!escape(p[i + 1])) return {};
      i += 2;
      continue;
    }
    if (p[i] == '[') return {};  // POSIX classes: not read here
    auto lo = static_cast<unsigned char>(p[i]);
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      if (p[i + 2] == '\\' || p[i + 2] == '[') return {};
      auto hi = static_cast<unsigned char>(p[i + 2]);
      // Bytes of a multi-byte character stand for no ASCII byte.
      if (lo < 0x80 && hi < 0x80) range(lo, hi);
      i += 3;
      continue;
    }
    if (lo < 0x80) out.set(lo);
    i += 1;
  }
  if (i + 1 < p.size() && p[i] == ']' && p[i + 1] == ')') return out;
  return {};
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
  pf.max_lead = top.lead;
  pf.windowed = !a.has_G() && top.lead != kInf && top.fail_cost <= kFailCostLimit;
  // Several single bytes (hex digits, say) hit nearly everywhere: a plain
  // search, with the engine's own start optimisations, is faster. A few
  // punctuation marks close before the start (separators of a MAC address)
  // still make small windows.
  size_t single = 0;
  bool punctuation = true;
  for (const RequiredLiteral& l : pf.literals) {
    if (l.digit || l.bytes.size() != 1) continue;
    ++single;
    punctuation = punctuation && std::ispunct(static_cast<unsigned char>(l.bytes[0]));
  }
  if (single >= 3 && !(punctuation && single <= 4 && pf.windowed && top.lead <= 8)) {
    pf.literals.clear();
    pf.max_lead = kInf;
    pf.windowed = false;
    return pf;
  }
  // A required set of longer literals, when it is not the one above, rules
  // the pattern out wherever none of them occurs.
  if (top.any_ok && min_bytes(top.any) >= 3 && quality(top.any) >= quality(top.req) + 100) {
    pf.confirm = reduce(top.any);
  }
  pf.min_digits = top.digits;
  pf.max_bytes = top.maxlen;
  pf.digit_counted = pf.windowed && top.digits > 0 && top.maxlen != kInf && top.cost <= kFailCostLimit;
  pf.max_chars = top.maxchars;
  if (top.minlen > 0) {
    pf.first_bytes = top.first;
  } else {
    pf.first_bytes.set();
  }
  if (a.top_branches() == 1) pf.not_before = leading_lookbehind_bytes(pattern);
  bool digits = true;
  for (char c = '0'; c <= '9'; ++c) digits = digits && pf.not_before.test(static_cast<size_t>(c));
  pf.no_digit_before = digits;
  if (!pf.windowed && !a.has_G() && a.top_branches() == 1 && pf.literals.size() == 1 &&
      !pf.literals[0].digit && !pf.literals[0].caseless && pf.literals[0].bytes.size() == 1) {
    Analyser head(pattern);
    std::bitset<256> run;
    char follow = 0;
    if (head.leading_class_run(run, follow) && follow == pf.literals[0].bytes[0]) {
      pf.run_before = true;
      pf.run_bytes = run;
    }
  }
  return pf;
}

}  // namespace quelt
