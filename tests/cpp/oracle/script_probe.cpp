// A test-only probe of the script interpreter for scripts that check it against another
// implementation. It reads one request per line, fields separated by tabs, "\n" within a
// field standing for a line break, and writes one line per request: "ok" or "error", a
// tab, and the answer's text with its line breaks written "\n".
//
// Each kind of request is one row of kRequests: its name, how many fields follow the
// name, and the function that answers them.
//   run <script>    a fresh interpreter runs the script; the text is the display of
//                   its last statement's value (empty when it has none)
//   integral <script> <text> <var> <a> <b>
//                   after the script, the definite integral of the text from a to b
//                   (decimal numbers, inf and -inf too), as the shortest decimal that
//                   reads back as the same double
//   splice <script> <text>
//                   the text with the user functions that the script left spliced in
//   format <x> <spec>   the Number x (decimal text, read back exactly) under the
//                   format code
//   document <script>   a fresh interpreter runs the script; the text is the
//                   document (SVG or viewer page) of the Plot its last statement gives
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/number_text.hpp"
#include "script/builtins/calc/definite_integral.hpp"
#include "script/builtins/mod.hpp"
#include "script/builtins/core_functions.hpp"
#include "script/interpreter/interpreter.hpp"

namespace {

using korvane::KorvaneError;
using korvane::Result;
using korvane::script::KvnInterpreter;
using korvane::script::KvnValue;

using Fields = std::span<const std::string>;

Result<std::string> run_script(Fields fields) {
  KvnInterpreter interpreter(nullptr);
  KORVANE_TRY(const std::vector<KvnValue> values, interpreter.eval_str(fields[0]));
  if (values.empty()) return std::string();
  return values.back().display();
}

// A bound of an integral request as a double.
Result<double> bound(const std::string& text) {
  const std::optional<double> value = korvane::text::parse_float(text);
  if (!value) return std::unexpected(KorvaneError::generic("probe: '" + text + "' is no number"));
  return *value;
}

Result<std::string> integral(Fields fields) {
  KvnInterpreter interpreter(nullptr);
  KORVANE_TRY(const auto ran, interpreter.eval_str(fields[0]));
  KORVANE_TRY(const double a, bound(fields[3]));
  KORVANE_TRY(const double b, bound(fields[4]));
  KORVANE_TRY(const double value, korvane::script::eval_definite_integral(fields[1], fields[2], interpreter, a, b));
  return korvane::text::plain_number_text(value);
}

Result<std::string> splice(Fields fields) {
  KvnInterpreter interpreter(nullptr);
  KORVANE_TRY(const auto ran, interpreter.eval_str(fields[0]));
  return korvane::script::preprocess_symbolic_expression(fields[1], interpreter.globals());
}

Result<std::string> format_number(Fields fields) {
  const std::optional<double> x = korvane::text::parse_float(fields[0]);
  if (!x) return std::unexpected(KorvaneError::generic("probe: '" + fields[0] + "' is no number"));
  return korvane::script::apply_format_spec(KvnValue::number(*x), fields[1]);
}

Result<std::string> plot_document(Fields fields) {
  KvnInterpreter interpreter(nullptr);
  KORVANE_TRY(const std::vector<KvnValue> values, interpreter.eval_str(fields[0]));
  if (values.empty() || !values.back().is(korvane::script::ValueKind::Plot)) {
    return std::unexpected(KorvaneError::generic("probe: the last statement gives no Plot"));
  }
  return values.back().as_plot().markup;
}

struct RequestKind {
  std::string_view name;
  std::size_t fields;  // after the name
  Result<std::string> (*answer)(Fields fields);
};

constexpr RequestKind kRequests[] = {
    {"run", 1, run_script},
    {"integral", 5, integral},
    {"splice", 2, splice},
    {"format", 2, format_number},
    {"document", 1, plot_document},
};

// A field as the request wrote it, with "\n" read as a line break.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The answer's text on one line: line breaks written "\n", carriage returns dropped.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(unescape(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start)));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

Result<std::string> answer(const std::vector<std::string>& fields) {
  for (const RequestKind& kind : kRequests) {
    if (kind.name != fields[0]) continue;
    if (fields.size() != kind.fields + 1) {
      return std::unexpected(KorvaneError::generic("probe: '" + fields[0] + "' takes " +
                                                   std::to_string(kind.fields) + " field(s), got " +
                                                   std::to_string(fields.size() - 1)));
    }
    return kind.answer(Fields(fields).subspan(1));
  }
  return std::unexpected(KorvaneError::generic("probe: unknown request '" + fields[0] + "'"));
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const Result<std::string> result = answer(split_tabs(line));
    if (result)
      std::cout << "ok\t" << escape(*result) << '\n';
    else
      std::cout << "error\t" << escape(result.error().display()) << '\n';
    std::cout.flush();
  }
  return 0;
}
