// What the literal analysis knows about one node of a pattern, and how the
// knowledge of nodes combines: a sequence, an alternation, a repetition.
// Internal to the prefilter analysis (prefilter.cc).
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/detect/prefilter.h"

namespace quelt::literal_analysis {

inline constexpr size_t kInf = Prefilter::kUnbounded;
inline constexpr size_t kMaxExact = 64;          // largest literal set carried through a node
inline constexpr size_t kMaxLiteralBytes = 64;   // longer exact strings are not worth building
inline constexpr double kFailCostLimit = 1e5;    // a tenth of the engine's step budget
inline constexpr int kMaxDepth = 300;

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
  size_t digits = 0;              // fewest digit characters ([0-9], \d) any match consumes
  size_t maxchars = 0;            // characters
  std::bitset<256> first;         // first bytes of the matches that are not empty
  double paths = 1;               // ways the node can match from one position
  double cost = 1;                // steps to explore all of them
  // Requirement: every match contains one of `req` starting within `lead`
  // bytes of the node's start; exploring the node where none is in reach
  // costs at most fail_cost steps.
  bool req_ok = false;
  std::vector<Lit> req;
  size_t lead = kInf;
  double fail_cost = 0;
  // The most selective requirement, wherever in the match its literal stands.
  bool any_ok = false;
  std::vector<Lit> any;
  bool has_empty_exact() const {
    return std::any_of(exact.begin(), exact.end(), [](const Lit& l) { return l.s.empty(); });
  }
};

size_t add_sat(size_t a, size_t b);
size_t min_bytes(const std::vector<Lit>& v);

// Keeps req as x's requirement when it ranks above the one x has.
void offer(Info& x, const std::vector<Lit>& req, size_t lead, double fail);
// Keeps req as x's most selective requirement when it is more selective.
void offer_any(Info& x, const std::vector<Lit>& req);
long quality(const std::vector<Lit>& v);

Info seq_empty();                                    // the empty sequence
Info concat(const Info& a, const Info& b);           // a then b
Info alternate(const std::vector<Info>& branches);   // one of the branches
Info repeat(const Info& a, size_t lo, size_t hi);    // a, lo to hi times (hi kInf: unbounded)
Info generic_char(size_t maxlen);                    // one character of up to maxlen bytes
std::bitset<256> digit_lead_bytes();                 // first bytes of every character \d takes
std::bitset<256> lead_bytes(uint32_t lo, uint32_t hi);  // first bytes of the code points lo..hi
Info assertion();                                    // a zero-width test
Info char_node(uint32_t cp, bool ci);                // one code point, caseless when ci

}  // namespace quelt::literal_analysis
