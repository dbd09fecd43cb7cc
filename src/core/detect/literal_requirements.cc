#include "core/detect/literal_requirements.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/detect/digit_runs.h"
#include "core/util/utf8.h"

namespace quelt::literal_analysis {
namespace {

size_t mul_sat(size_t a, size_t b) {
  if (a == 0 || b == 0) return 0;
  if (a == kInf || b == kInf || a > kInf / b) return kInf;
  return a * b;
}

// Selectivity of a literal set: longer literals first, then fewer of them. A
// digit ranks between one and two bytes: rarer than a letter, not than a pair.
long rank(const std::vector<Lit>& v) {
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
  long qa = rank(a), qb = rank(b);
  // Of two windowable sets about as selective, the cheaper windows win.
  if (aw && bw && std::abs(qa - qb) < 50 && a_fail != b_fail) return a_fail < b_fail;
  if (qa != qb) return qa > qb;
  return a_lead < b_lead;
}

// An exact set without the empty string is itself a requirement at lead 0.
void finalize(Info& x) {
  if (x.exact_ok && !x.exact.empty() && !x.has_empty_exact()) offer(x, x.exact, 0, x.cost);
}

bool caseless_free(uint32_t cp) {
  // Ranges in which no character has a case partner.
  return (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3040 && cp <= 0x30FF) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xFF01 && cp <= 0xFF20);
}

bool is_ascii_letter(uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

}  // namespace

size_t add_sat(size_t a, size_t b) { return (a == kInf || b == kInf || a > kInf - b) ? kInf : a + b; }

size_t min_bytes(const std::vector<Lit>& v) {
  size_t m = kInf;
  for (const Lit& l : v) m = std::min(m, l.digit ? size_t{1} : l.s.size());
  return m;
}



long quality(const std::vector<Lit>& v) { return rank(v); }

void offer_any(Info& x, const std::vector<Lit>& req) {
  if (req.empty() || min_bytes(req) == 0) return;
  if (!x.any_ok || rank(req) > rank(x.any)) {
    x.any_ok = true;
    x.any = req;
  }
}

void offer(Info& x, const std::vector<Lit>& req, size_t lead, double fail) {
  if (req.empty() || min_bytes(req) == 0) return;
  offer_any(x, req);
  if (std::isnan(fail)) fail = INFINITY;  // 0 times an unbounded cost
  if (!x.req_ok || better(req, lead, fail, x.req, x.lead, x.fail_cost)) {
    x.req_ok = true;
    x.req = req;
    x.lead = lead;
    x.fail_cost = fail;
  }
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
  x.digits = add_sat(a.digits, b.digits);
  x.maxchars = add_sat(a.maxchars, b.maxchars);
  x.first = a.first;
  if (a.minlen == 0) x.first |= b.first;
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
  if (a.any_ok) offer_any(x, a.any);
  if (b.any_ok) offer_any(x, b.any);
  finalize(x);
  return x;
}

Info alternate(const std::vector<Info>& branches) {
  Info x;
  x.exact_ok = true;
  x.req_ok = true;
  x.minlen = kInf;
  x.maxlen = 0;
  x.digits = kInf;
  x.paths = 0;
  x.cost = 1;
  x.lead = 0;
  x.fail_cost = 1;
  x.any_ok = true;
  for (const Info& b : branches) {
    if (x.any_ok && b.any_ok) {
      x.any.insert(x.any.end(), b.any.begin(), b.any.end());
    } else {
      x.any_ok = false;
      x.any.clear();
    }
    x.minlen = std::min(x.minlen, b.minlen);
    x.maxlen = std::max(x.maxlen, b.maxlen);
    x.digits = std::min(x.digits, b.digits);
    x.maxchars = std::max(x.maxchars, b.maxchars);
    x.first |= b.first;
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
  if (x.any_ok && x.any.empty()) x.any_ok = false;
  if (x.req_ok) offer_any(x, x.req);
  if (branches.empty()) x.digits = 0;
  finalize(x);
  return x;
}

Info repeat(const Info& a, size_t lo, size_t hi) {
  Info x;
  x.minlen = mul_sat(a.minlen, lo);
  x.maxlen = hi == kInf ? (a.maxlen == 0 ? 0 : kInf) : mul_sat(a.maxlen, hi);
  x.digits = mul_sat(a.digits, lo);
  x.maxchars = hi == kInf ? (a.maxchars == 0 ? 0 : kInf) : mul_sat(a.maxchars, hi);
  if (hi > 0) x.first = a.first;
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
  if (lo >= 1 && a.any_ok) offer_any(x, a.any);
  finalize(x);
  return x;
}

Info generic_char(size_t maxlen) {
  Info x;
  x.minlen = 1;
  x.maxlen = maxlen;
  x.maxchars = 1;
  x.first.set();
  return x;
}

std::bitset<256> digit_lead_bytes() {
  // ASCII digits and the blocks that hold the other decimal digits.
  std::bitset<256> b;
  for (int c = '0'; c <= '9'; ++c) b.set(static_cast<size_t>(c));
  for (unsigned char c : kDigitLeadBytes) b.set(c);
  return b;
}

std::bitset<256> lead_bytes(uint32_t lo, uint32_t hi) {
  // Lead bytes grow with the code point, so a range takes those from lo's to hi's.
  std::string a, z;
  utf8::append(a, lo);
  utf8::append(z, hi);
  std::bitset<256> b;
  for (unsigned c = static_cast<unsigned char>(a[0]); c <= static_cast<unsigned char>(z[0]); ++c) b.set(c);
  return b;
}

Info assertion() {
  Info x = seq_empty();
  x.cost = 1;
  return x;
}

// Literal node for one code point, or a one-character class when caseless
// matching could take characters other than ASCII case variants.
Info char_node(uint32_t cp, bool ci) {
  std::string s;
  utf8::append(s, cp);
  Info x;
  x.minlen = x.maxlen = s.size();
  x.maxchars = 1;
  x.digits = cp >= '0' && cp <= '9';
  x.first.set(static_cast<unsigned char>(s[0]));
  if (ci && is_ascii_letter(cp)) x.first.set(static_cast<unsigned char>(s[0]) ^ 0x20);
  if (ci) {
    if (is_ascii_letter(cp)) {
      uint32_t lower = cp | 0x20;
      if (lower == 'k' || lower == 's') {
        // Caseless k also takes the Kelvin sign, s the long s: three literals, not two.
        std::string other;
        utf8::append(other, lower == 'k' ? 0x212A : 0x17F);
        x.maxlen = other.size();
        x.first.set(static_cast<unsigned char>(other[0]));
        x.exact_ok = true;
        x.exact.push_back(Lit{s, true});
        x.exact.push_back(Lit{other, false});
        finalize(x);
        return x;
      }
    } else if (cp >= 0x80 && !caseless_free(cp)) {
      return generic_char(4);
    }
  }
  x.exact_ok = true;
  x.exact.push_back(Lit{s, ci && is_ascii_letter(cp)});
  finalize(x);
  return x;
}

}  // namespace quelt::literal_analysis
