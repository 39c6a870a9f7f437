// The debug text of a node, the sort key built on it, and the comparison of two nodes'
// debug texts without writing them out.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/text/number_text.hpp"
#include "script/interpreter/interrupt.hpp"
#include "script/symbolic/expr.hpp"
#include "script/symbolic/node.hpp"

namespace korvane::symbolic {
namespace {

// Kind(payload...): numbers in the float literal form, texts quoted, lists in brackets.
void write_debug(const Node& node, std::string& out) {
  out += kind_name(node.kind());
  out += '(';
  switch (node.kind()) {
    case NodeKind::Number: out += text::float_literal_text(node.value()); break;
    case NodeKind::Symbol: out += debug_quote(node.name()); break;
    case NodeKind::Quantity:
      out += debug_quote(node.name());
      out += ", ";
      out += node.unit().debug();
      break;
    case NodeKind::Add:
    case NodeKind::Mul: {
      out += '[';
      bool first = true;
      for (const Node& child : node.children()) {
        if (!first) out += ", ";
        first = false;
        write_debug(child, out);
      }
      out += ']';
      break;
    }
    default: {
      bool first = true;
      for (const Node& child : node.children()) {
        if (!first) out += ", ";
        first = false;
        write_debug(child, out);
      }
      if (node.is(NodeKind::Integral)) {
        out += ", ";
        out += debug_quote(node.variable());
      }
      break;
    }
  }
  out += ')';
}

int sign_of(int c) { return (c > 0) - (c < 0); }

int compare_text(std::string_view a, std::string_view b) { return sign_of(a.compare(b)); }

// "Name(" for each kind, "Name([" for the lists: the opening of every debug text.
constexpr std::array<std::string_view, kNodeKindCount> kOpenings = {{
#define KORVANE_NODE_KIND(index, name, arity, word) (#arity[0] == 'N' ? #name "([" : #name "("),
#include "script/symbolic/node_kinds.inc"
}};

// Per kind, the place of its opening among all openings in byte order: two kinds'
// openings compare as their ranks do.
constexpr std::array<std::uint8_t, kNodeKindCount> kOpeningRank = [] {
  std::array<std::uint8_t, kNodeKindCount> ranks{};
  for (std::size_t i = 0; i < kNodeKindCount; ++i)
    for (std::size_t j = 0; j < kNodeKindCount; ++j)
      if (kOpenings[j] < kOpenings[i]) ++ranks[i];
  return ranks;
}();

int compare_kinds(NodeKind a, NodeKind b) {
  const int ra = kOpeningRank[static_cast<std::size_t>(a)];
  const int rb = kOpeningRank[static_cast<std::size_t>(b)];
  return (ra > rb) - (ra < rb);
}

// Printable ASCII other than the quote and the backslash: quoting leaves it as it is.
bool quotes_as_itself(std::string_view text) {
  for (const char c : text)
    if (c < ' ' || c > '~' || c == '"' || c == '\\') return false;
  return true;
}

// The order of two texts' quoted forms. Texts that quote as themselves compare as they
// stand, except that where one ends, its closing quote meets the other's next byte.
int compare_quoted(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (!quotes_as_itself(a) || !quotes_as_itself(b)) return compare_text(debug_quote(a), debug_quote(b));
  const std::size_t common = std::min(a.size(), b.size());
  if (const int c = a.substr(0, common).compare(b.substr(0, common)); c != 0) return sign_of(c);
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? sign_of('"' - b[common]) : sign_of(a[common] - '"');
}

// A whole number of magnitude below 1e16: its float literal text is the sign, the
// decimal digits of the magnitude and ".0" ("12.0", "-0.0").
bool is_small_whole(double value) { return std::fabs(value) < 1e16 && value == std::trunc(value); }

int decimal_digits(std::uint64_t n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// The order of the texts "a.0" and "b.0" for magnitudes a and b, from their digits:
// texts of one length compare as the numbers do; otherwise the shorter compares with
// as many leading digits of the longer, and where those are equal its "." meets a
// digit of the longer, which sorts after it.
int compare_whole_magnitudes(std::uint64_t a, std::uint64_t b) {
  const int a_digits = decimal_digits(a);
  const int b_digits = decimal_digits(b);
  for (int i = a_digits; i < b_digits; ++i) b /= 10;
  for (int i = b_digits; i < a_digits; ++i) a /= 10;
  if (a != b) return a < b ? -1 : 1;
  return (a_digits > b_digits) - (a_digits < b_digits);
}

// Two numbers compared as their float literal texts; whole numbers without writing them.
int compare_numbers(double a, double b) {
  if (is_small_whole(a) && is_small_whole(b)) {
    const bool a_negative = std::signbit(a);
    // '-' sorts before every digit.
    if (a_negative != std::signbit(b)) return a_negative ? -1 : 1;
    return compare_whole_magnitudes(static_cast<std::uint64_t>(std::fabs(a)), static_cast<std::uint64_t>(std::fabs(b)));
  }
  return compare_text(text::float_literal_text(a), text::float_literal_text(b));
}

}  // namespace

std::string Node::debug() const {
  std::string out;
  write_debug(*this, out);
  return out;
}

std::string sort_key(const Node& node) { return node.debug(); }

// Debug texts are prefix-free: each ends where its first parenthesis closes, and a
// quoted text where its first unescaped quote stands. So two nodes of different kinds
// differ within their openings, and two of one kind in the first payload item or child
// that differs, compared the same way. Of two lists whose shorter is a prefix of the
// longer, the longer continues with ", " where the shorter closes with "]": ',' < ']'.
// A number text may be a prefix of another ("1.0", "1.05"), but ')' sorts before every
// character that can follow within a number, so the shorter number comes first either way.
int compare_debug_text(const Node& a, const Node& b) {
  if (a.same_node(b)) return 0;
  if (a.kind() != b.kind()) return compare_kinds(a.kind(), b.kind());
  switch (a.kind()) {
    case NodeKind::Number: return compare_numbers(a.value(), b.value());
    case NodeKind::Symbol: return compare_quoted(a.name(), b.name());
    case NodeKind::Quantity:
      if (a.name() != b.name()) return compare_quoted(a.name(), b.name());
      return compare_text(a.unit().debug(), b.unit().debug());
    default: break;
  }
  const std::span<const Node> left = a.children();
  const std::span<const Node> right = b.children();
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i)
    if (const int c = compare_debug_text(left[i], right[i]); c != 0) return c;
  if (left.size() != right.size()) return left.size() > right.size() ? -1 : 1;
  if (a.is(NodeKind::Integral) && a.variable() != b.variable())
    return compare_quoted(a.variable(), b.variable());
  return 0;
}

namespace {

// The length of the sorted run that `nodes` start with.
std::size_t sorted_run(std::span<const Node> nodes) {
  std::size_t run = std::min<std::size_t>(nodes.size(), 1);
  while (run < nodes.size() && !debug_text_less(nodes[run], nodes[run - 1])) ++run;
  return run;
}

// Whether sort_canonical inserts the nodes after the first `run` one by one.
bool inserts_the_rest(std::size_t size, std::size_t run) {
  constexpr std::size_t kFewNew = 4;
  constexpr std::size_t kShort = 16;
  return size - run <= kFewNew || size <= kShort;
}

void insert_after_run(std::vector<Node>& nodes, std::size_t run) {
  const auto first = nodes.begin();
  for (std::size_t i = run; i < nodes.size(); ++i) {
    const auto place = std::upper_bound(first, first + static_cast<std::ptrdiff_t>(i), nodes[i], debug_text_less);
    std::rotate(place, first + static_cast<std::ptrdiff_t>(i), first + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

// sort_canonical of `nodes`, which start with a sorted run of `run` nodes.
void sort_after_run(std::vector<Node>& nodes, std::size_t run) {
  if (inserts_the_rest(nodes.size(), run))
    insert_after_run(nodes, run);
  else
    std::stable_sort(nodes.begin(), nodes.end(), debug_text_less);
}

}  // namespace

// A stable sort. Operand lists of nested sums and products mostly arrive as a sorted
// run followed by a few new operands: those are inserted after their equals into the
// run, which costs far fewer comparisons than sorting the whole list again. Short lists
// are sorted the same way, which needs no buffer.
void sort_canonical(std::vector<Node>& nodes) { sort_after_run(nodes, sorted_run(nodes)); }

// Blocks sorted alone, then merged pairwise, level by level, with a poll before each
// step that counts as a poll per node of the step (a node costs about as much as a loop
// iteration). Stable sorts and stable merges give the one order that sort_canonical gives.
bool sort_canonical_interruptible(std::vector<Node>& nodes) {
  constexpr std::size_t kBlock = 2048;
  const std::size_t run = sorted_run(nodes);
  if (nodes.size() <= kBlock || inserts_the_rest(nodes.size(), run)) {
    sort_after_run(nodes, run);
    return true;
  }
  const auto at = [&](std::size_t index) {
    return nodes.begin() + static_cast<std::ptrdiff_t>(std::min(index, nodes.size()));
  };
  for (std::size_t begin = 0; begin < nodes.size(); begin += kBlock) {
    if (!script::poll_interrupt_after(kBlock)) return false;
    std::stable_sort(at(begin), at(begin + kBlock), debug_text_less);
  }
  for (std::size_t width = kBlock; width < nodes.size(); width *= 2)
    for (std::size_t begin = 0; begin + width < nodes.size(); begin += 2 * width) {
      if (!script::poll_interrupt_after(2 * width)) return false;
      std::inplace_merge(at(begin), at(begin + width), at(begin + 2 * width), debug_text_less);
    }
  return true;
}
namespace expr {

std::string Expr::debug() const { return "Expr { node: " + node.debug() + " }"; }

}  // namespace expr
}  // namespace korvane::symbolic
