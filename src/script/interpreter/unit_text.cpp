// Unit texts: comment stripping and resolution against configuration, remembered per
// reading of configuration, and per thread for as long as that reading's generation
// holds.
#include "script/interpreter/unit_text.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/text/unicode.hpp"
#include "core/thread/fork_guard.hpp"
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

std::mutex& unit_memo_mutex();

// The units resolved against one reading of configuration, by text. A new reading (the
// file changed) starts afresh; the table never outgrows kMaxEntries. The mutex is held
// across fork, so a child never waits on it for a thread of its parent.
struct UnitMemo {
  static constexpr std::size_t kMaxEntries = 4096;
  UnitMemo() { thread::hold_across_fork<unit_memo_mutex>(); }
  std::mutex mutex;
  std::shared_ptr<const UnitRegistry> reading;  // held, so its address is never reused
  std::unordered_map<std::string, Result<SharedUnit>, NameHash, NameEqual> units;
};

UnitMemo& unit_memo() {
  static UnitMemo memo;
  return memo;
}

std::mutex& unit_memo_mutex() { return unit_memo().mutex; }

// The last units this thread resolved, good for as long as the configuration keeps
// the generation they were resolved under; a slot per text, chosen by the text's
// address and length (a literal's text stays where its syntax tree keeps it).
struct RecentUnits {
  static constexpr std::size_t kSlots = 16;
  struct Slot {
    std::string text;
    Result<SharedUnit> unit = SharedUnit();
  };
  std::uint64_t generation = 0;
  bool outside_code_ran = false;
  std::array<Slot, kSlots> slots;

  static std::size_t slot_of(std::string_view text) {
    return ((reinterpret_cast<std::uintptr_t>(text.data()) >> 3) ^ text.size()) % kSlots;
  }
};

thread_local RecentUnits recent_units;
thread_local std::uint64_t outside_code_count = 0;

// `text` resolved against `reading`, remembered in the memo of that reading.
Result<SharedUnit> resolve_in_memo(std::string_view text, const std::shared_ptr<const UnitRegistry>& reading) {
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

}  // namespace

Result<SharedUnit> resolve_shared_unit_text(std::string_view text) {
  RecentUnits& recent = recent_units;
  RecentUnits::Slot& slot = recent.slots[RecentUnits::slot_of(text)];
  const std::uint64_t generation = conf_generation();
  if (generation != 0 && generation == recent.generation && !recent.outside_code_ran && slot.text == text) {
    return slot.unit;
  }
  std::uint64_t trusted = 0;
  const std::shared_ptr<const UnitRegistry> reading = read_conf_registry(&trusted);
  Result<SharedUnit> unit = resolve_in_memo(text, reading);
  recent.outside_code_ran = false;
  if (trusted != recent.generation) {
    for (RecentUnits::Slot& each : recent.slots) each.text.clear();
    recent.generation = trusted;
  }
  if (trusted != 0) {
    slot.text.assign(text);
    slot.unit = unit;
  }
  return unit;
}

void recheck_configuration_at_next_unit_text() {
  recent_units.outside_code_ran = true;
  ++outside_code_count;
}

std::uint64_t outside_code_runs() { return outside_code_count; }

Result<RationalUnit> resolve_unit_text(std::string_view text) {
  KORVANE_TRY(const SharedUnit unit, resolve_shared_unit_text(text));
  return *unit;
}

}  // namespace korvane::script
