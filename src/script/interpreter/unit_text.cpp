// Unit texts: comment stripping and resolution against configuration, remembered per
// reading of configuration.
#include "script/interpreter/unit_text.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/text/unicode.hpp"
#include "core/units/conf.hpp"
#include "core/units/parser.hpp"
#include "script/interpreter/environment.hpp"

namespace korvane::script {

std::string_view strip_unit_comment(std::string_view text) {
  text = text.substr(0, text.find('#'));
  text = text.substr(0, text.find("//"));
  return unicode::trim(text);
}

namespace {

// The units resolved against one reading of configuration, by text. A new reading (the
// file changed) starts afresh; the table never outgrows kMaxEntries.
struct UnitMemo {
  static constexpr std::size_t kMaxEntries = 4096;
  std::mutex mutex;
  std::shared_ptr<const UnitRegistry> reading;  // held, so its address is never reused
  std::unordered_map<std::string, Result<SharedUnit>, NameHash, NameEqual> units;
};

UnitMemo& unit_memo() {
  static UnitMemo memo;
  return memo;
}

}  // namespace

Result<SharedUnit> resolve_shared_unit_text(std::string_view text) {
  std::shared_ptr<const UnitRegistry> reading = read_conf_registry();
  UnitMemo& memo = unit_memo();
  {
    const std::lock_guard lock(memo.mutex);
    if (memo.reading == reading) {
      if (auto it = memo.units.find(text); it != memo.units.end()) return it->second;
    }
  }
  Result<RationalUnit> parsed = Parser::parse_expression_impl(text, reading.get());
  Result<SharedUnit> unit = parsed ? Result<SharedUnit>(SharedUnit(std::move(*parsed)))
                                   : Result<SharedUnit>(std::unexpected(std::move(parsed).error()));
  const std::lock_guard lock(memo.mutex);
  if (memo.reading != reading) {
    memo.units.clear();
    memo.reading = reading;
  }
  if (memo.units.size() >= UnitMemo::kMaxEntries) memo.units.clear();
  memo.units.emplace(std::string(text), unit);
  return unit;
}

Result<RationalUnit> resolve_unit_text(std::string_view text) {
  KORVANE_TRY(const SharedUnit unit, resolve_shared_unit_text(text));
  return *unit;
}

}  // namespace korvane::script
