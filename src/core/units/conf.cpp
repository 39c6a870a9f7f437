// The configuration reader: sections and lines, the two passes over [Units], the
// settings with their warnings, and the reuse of earlier readings across builds.
#include "core/units/conf.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "core/text/number_text.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/units/parser.hpp"
#include "data/embedded.hpp"

namespace korvane {
namespace {

using text::parse_count;
using text::parse_float;

using Items = std::vector<std::string_view>;

// --- small text helpers ----------------------------------------------------------

// `text` split at every `separator`, each item trimmed; empty items kept.
Items split_trimmed(std::string_view text, char separator) {
  Items items;
  for (;;) {
    const std::size_t at = text.find(separator);
    items.push_back(unicode::trim(text.substr(0, at)));
    if (at == std::string_view::npos) return items;
    text.remove_prefix(at + 1);
  }
}

// `text` split at runs of white space.
Items split_whitespace(std::string_view text) {
  Items items;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool blank = unicode::is_whitespace(unicode::next_code_point(text, pos));
    if (blank && start != std::string_view::npos) {
      items.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) items.push_back(text.substr(start));
  return items;
}

bool contains_whitespace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (unicode::is_whitespace(unicode::next_code_point(text, pos))) return true;
  return false;
}

bool is_alphanumeric(char32_t c) { return unicode::is_alphabetic(c) || unicode::is_numeric(c); }

// Letters, digits and "_" only, at least one character.
bool is_single_ident(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::next_code_point(text, pos);
    if (c != U'_' && !is_alphanumeric(c)) return false;
  }
  return true;
}

// --- unit lines ------------------------------------------------------------------

// The parts of a [Units] line: name = definition, [alias, ...].
struct UnitLine {
  std::string_view name;
  std::string_view definition;
  Items aliases;  // the name first when the list did not hold it
  std::string_view canonical() const { return aliases.front(); }
};

std::optional<UnitLine> split_unit_line(std::string_view line) {
  std::string_view head = line, alias_text;
  if (const std::size_t bracket = line.find('['); bracket != std::string_view::npos) {
    alias_text = line.substr(bracket + 1);
    while (!alias_text.empty() && alias_text.back() == ']') alias_text.remove_suffix(1);
    alias_text = unicode::trim(alias_text);
    head = unicode::trim(line.substr(0, bracket));
  }
  const std::size_t equals = head.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  UnitLine out{unicode::trim(head.substr(0, equals)), unicode::trim(head.substr(equals + 1)), {}};
  if (!alias_text.empty())
    for (const std::string_view alias : split_trimmed(alias_text, ','))
      if (!alias.empty()) out.aliases.push_back(alias);
  if (std::find(out.aliases.begin(), out.aliases.end(), out.name) == out.aliases.end())
    out.aliases.insert(out.aliases.begin(), out.name);
  return out;
}

// The base symbols that every registry from configuration has, and the letters that
// stand for them when a text does not declare its own.
constexpr std::array<std::string_view, 8> kRequiredBases = {"m", "s", "kg", "A", "K", "mol", "cd", "rad"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kDefaultLetters = {{
    {"L", "m"}, {"M", "kg"}, {"T", "s"}, {"I", "A"}, {"O", "K"}, {"N", "mol"}, {"J", "cd"}, {"A", "rad"},
}};

enum class Section { None, Settings, Prefixes, Units, Constants, Categories };

Section section_named(std::string_view name) {
  if (name == "Settings") return Section::Settings;
  if (name == "Prefixes") return Section::Prefixes;
  if (name == "Units") return Section::Units;
  if (name == "Constants") return Section::Constants;
  if (name == "Categories") return Section::Categories;
  return Section::None;
}

// One reading of one text into a registry and a constants map.
class ConfReader {
 public:
  ConfReader(UnitRegistry& registry, ConstantMap& constants, ConfEffects& effects)
      : registry_(registry), constants_(constants), effects_(effects) {}

  void read(std::string_view text);

 private:
  void setting(std::string_view key, std::string_view value);
  void prefix(std::string_view value);
  void constant(std::string_view name, std::string_view value);
  void category(std::string_view name, std::string_view value);
  void declare_base(std::string_view line);
  void define_unit(std::string_view line);
  std::optional<RationalUnit> compound_unit(std::string_view dimension, const std::string_view* definition);

  UnitRegistry& registry_;
  ConstantMap& constants_;
  ConfEffects& effects_;
  // Dimension letter -> the base symbol standing for it, for this text only.
  TextMap<std::string> letters_;
  std::vector<std::string_view> unit_lines_;
};

void ConfReader::read(std::string_view text) {
  Section section = Section::None;
  for (;;) {
    const std::size_t feed = text.find('\n');
    std::string_view raw = text.substr(0, feed);
    if (feed != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string_view line = unicode::trim(raw);

    if (!line.empty() && line[0] != '#' && line[0] != ';') {
      if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
        section = section_named(line.substr(1, line.size() - 2));
      } else if (section == Section::Units) {
        unit_lines_.push_back(line);
        declare_base(line);
      } else if (section != Section::None) {
        if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
          const std::string_view key = unicode::trim(line.substr(0, equals));
          const std::string_view value = unicode::trim(line.substr(equals + 1));
          switch (section) {
            case Section::Settings: setting(key, value); break;
            case Section::Prefixes: prefix(value); break;
            case Section::Constants: constant(key, value); break;
            case Section::Categories: category(key, value); break;
            default: break;
          }
        }
      }
    }
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }

  for (const std::string_view symbol : kRequiredBases)
    if (!registry_.base_units().contains(symbol)) registry_.add_base_unit(symbol);
  for (const auto& [letter, symbol] : kDefaultLetters)
    if (!letters_.contains(letter)) letters_.emplace(std::string(letter), std::string(symbol));
  for (const std::string_view line : unit_lines_) define_unit(line);
}

void ConfReader::setting(std::string_view key, std::string_view value) {
  std::optional<std::uint64_t>* count = nullptr;
  if (key == "max_loop_iterations") count = &effects_.settings.max_loop_iterations;
  if (key == "parallel_threshold") count = &effects_.settings.parallel_threshold;
  if (key == "max_pipeline_steps") count = &effects_.settings.max_pipeline_steps;
  if (count != nullptr) {
    if (const std::optional<std::uint64_t> parsed = parse_count(value))
      *count = parsed;
    else
      effects_.warnings.push_back(fmt::format("korvane.conf: invalid {} '{}'; keeping default\n", key, value));
  } else if (key == "propagation_mode") {
    const auto mode = PropagationMode::from_str(value);
    if (mode)
      effects_.settings.propagation_mode = *mode;
    else
      effects_.warnings.push_back(fmt::format("korvane.conf: {}; keeping correlated\n", mode.error()));
  }
}

// symbol, factor
void ConfReader::prefix(std::string_view value) {
  const Items items = split_trimmed(value, ',');
  if (items.size() < 2) return;
  if (const std::optional<double> factor = parse_float(items[1])) registry_.add_prefix(items[0], *factor);
}

// text[, text[, text]]
void ConfReader::constant(std::string_view name, std::string_view value) {
  const Items items = split_trimmed(value, ',');
  ConstantMetadata metadata{std::string(items[0]), std::nullopt, std::nullopt};
  if (items.size() > 1) metadata.second_text = std::string(items[1]);
  if (items.size() > 2) metadata.third_text = std::string(items[2]);
  constants_.insert_or_assign(std::string(name), std::string(items[0]));
  registry_.set_constant(name, std::move(metadata));
}

// ["item", "item", ...]
void ConfReader::category(std::string_view name, std::string_view value) {
  while (!value.empty() && value.front() == '[') value.remove_prefix(1);
  while (!value.empty() && value.back() == ']') value.remove_suffix(1);
  std::vector<std::string> items;
  for (std::string_view item : split_trimmed(unicode::trim(value), ',')) {
    for (const char quote : {'"', '\''}) {
      while (!item.empty() && item.front() == quote) item.remove_prefix(1);
      while (!item.empty() && item.back() == quote) item.remove_suffix(1);
    }
    if (!item.empty()) items.emplace_back(item);
  }
  registry_.set_category(name, std::move(items));
}

// First pass: a line of factor 1 over a new dimension letter (meter = 1.0, L, [m, ...])
// makes its canonical symbol the base unit of that letter.
void ConfReader::declare_base(std::string_view line) {
  const std::optional<UnitLine> unit = split_unit_line(line);
  if (!unit) return;
  const Items fields = split_trimmed(unit->definition, ',');
  if (fields.size() < 2 || parse_float(fields[0]) != 1.0) return;
  const std::string_view letter = fields[1];
  if (letter == "1" || !is_single_ident(letter) || unit->canonical().empty()) return;
  if (letters_.contains(letter)) return;
  letters_.emplace(std::string(letter), std::string(unit->canonical()));
  registry_.add_base_unit(unit->canonical());
}

// Second pass: name = factor[, offset], dimension[, definition], [aliases].
void ConfReader::define_unit(std::string_view line) {
  const std::optional<UnitLine> unit = split_unit_line(line);
  if (!unit) return;
  Items fields;
  for (const std::string_view field : split_trimmed(unit->definition, ','))
    if (!field.empty() && field != "noprefix") fields.push_back(field);
  if (fields.size() == 1 && contains_whitespace(fields[0])) {
    const Items words = split_whitespace(fields[0]);
    fields.clear();
    for (const std::string_view word : words)
      if (word != "noprefix") fields.push_back(word);
  }
  if (fields.empty()) return;
  const std::optional<double> factor = parse_float(fields[0]);
  if (!factor) return;

  double offset = 0.0;
  std::size_t dimension_at = 1;
  if (fields.size() >= 3) {
    if (const std::optional<double> number = parse_float(fields[1])) {
      offset = *number;
      dimension_at = 2;
    }
  }
  const std::string_view dimension = dimension_at < fields.size() ? fields[dimension_at] : "1";
  const std::string_view canonical = unit->canonical();

  if (dimension == "1") {
    RationalUnit dimensionless;
    dimensionless.set_scale(*factor);
    registry_.add_derived_unit(canonical, std::move(dimensionless));
  } else if (const auto letter = letters_.find(dimension); letter != letters_.end()) {
    const std::string& base = letter->second;
    if (offset != 0.0 || std::isnan(offset))
      registry_.add_affine_unit(canonical, base, *factor, offset);
    else if (*factor != 1.0 || base != canonical)
      registry_.add_scaled_unit(canonical, base, *factor);
    else
      registry_.add_base_unit(canonical);
  } else {
    const std::string_view* definition = dimension_at + 1 < fields.size() ? &fields[dimension_at + 1] : nullptr;
    if (std::optional<RationalUnit> parsed = compound_unit(dimension, definition)) {
      parsed->set_scale(*factor * parsed->scale());
      parsed->set_offset(offset);
      registry_.add_derived_unit(canonical, std::move(*parsed));
    }
  }

  registry_.add_alias(unit->name, canonical);
  for (const std::string_view alias : unit->aliases)
    if (alias != canonical) registry_.add_alias(alias, canonical);
}

// The unit of a compound dimension: its definition (kg*m/s^2) parsed against the
// registry as it stands, else the dimension text with its letters replaced by their
// base symbols (M*L^2*T^-2 becomes kg*m^2*s^-2). Nothing when both fail.
std::optional<RationalUnit> ConfReader::compound_unit(std::string_view dimension,
                                                      const std::string_view* definition) {
  if (definition != nullptr) {
    if (Result<RationalUnit> unit = Parser::parse_expression_impl(*definition, &registry_)) return std::move(*unit);
  }
  std::string rewritten;
  std::size_t pos = 0;
  while (pos < dimension.size()) {
    const std::size_t start = pos;
    unicode::next_code_point(dimension, pos);
    const std::string_view character = dimension.substr(start, pos - start);
    bool joined = false;
    if (pos < dimension.size()) {
      std::size_t after = pos;
      const char32_t next = unicode::next_code_point(dimension, after);
      joined = next == U'_' || is_alphanumeric(next);
    }
    const auto letter = joined ? letters_.end() : letters_.find(character);
    rewritten += letter != letters_.end() ? std::string_view(letter->second) : character;
  }
  if (Result<RationalUnit> unit = Parser::parse_expression_impl(rewritten, &registry_)) return std::move(*unit);
  return std::nullopt;
}

// --- builds from configuration ---------------------------------------------------

// One reading: the tables it left and what it owes the process.
struct Reading {
  UnitRegistry registry;
  std::shared_ptr<const ConstantMap> constants;
  ConfEffects effects;
};

// The compiled-in text, read once per process.
const Reading& compiled_in() {
  static const Reading reading = [] {
    Reading out;
    auto constants = std::make_shared<ConstantMap>();
    out.effects = read_korvane_conf_returning_effects(data::korvane_conf, out.registry, *constants);
    out.constants = std::move(constants);
    return out;
  }();
  return reading;
}

constexpr const char* kConfFile = "korvane.conf";

// Every look-up of ./korvane.conf by its name: opens, status reads and watches.
std::atomic<std::uint64_t> conf_lookups{0};
std::atomic<std::uint64_t> conf_readings{0};  // counted for tests

// The bytes of ./korvane.conf when it is a regular file that reads whole as UTF-8.
std::optional<std::string> read_conf_file() {
  conf_lookups.fetch_add(1, std::memory_order_relaxed);
  // Non-blocking, so that a FIFO of that name cannot stall the open.
  const int fd = open(kConfFile, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    std::array<char, 16384> buffer{};
    for (;;) {
      const ssize_t count = read(fd, buffer.data(), buffer.size());
      if (count > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(count));
      } else if (count == 0) {
        if (text::is_valid_utf8(text)) bytes = std::move(text);
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  close(fd);
  return bytes;
}

// The reading of the compiled-in text followed by one file, kept with the file's bytes.
struct FileReading {
  std::string bytes;
  Reading reading;  // the tables after both texts; the effects of the file alone
};

std::mutex last_file_mutex;
std::shared_ptr<const FileReading> last_file;  // guarded by last_file_mutex

std::shared_ptr<const FileReading> file_reading(std::string bytes, const Reading& base) {
  {
    const std::lock_guard lock(last_file_mutex);
    if (last_file && last_file->bytes == bytes) return last_file;
  }
  auto fresh = std::make_shared<FileReading>();
  fresh->reading.registry = base.registry;
  auto constants = std::make_shared<ConstantMap>(*base.constants);
  fresh->reading.effects = read_korvane_conf_returning_effects(bytes, fresh->reading.registry, *constants);
  fresh->reading.constants = std::move(constants);
  fresh->bytes = std::move(bytes);
  const std::lock_guard lock(last_file_mutex);
  last_file = fresh;
  return fresh;
}

void write_warnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) std::fwrite(warning.data(), 1, warning.size(), stderr);
}

}  // namespace

void ConfEffects::apply() const {
  write_warnings(warnings);
  settings::publish(settings);
}

ConfEffects read_korvane_conf_returning_effects(std::string_view text, UnitRegistry& registry,
                                               ConstantMap& constants) {
  ConfEffects effects;
  ConfReader(registry, constants, effects).read(text);
  return effects;
}

void parse_korvane_conf(std::string_view text, UnitRegistry& registry, ConstantMap& constants) {
  read_korvane_conf_returning_effects(text, registry, constants).apply();
}

// The parser's entry that resolves against configuration lives here, beside the reader
// it needs, so that the parser itself stays below the configuration reader.
Result<RationalUnit> Parser::parse_expression(std::string_view text) {
  const RegistryFromConf conf = build_registry_from_conf();
  return parse_expression_impl(text, &conf.registry);
}

namespace {

// What ./korvane.conf holds now: its reading after the compiled-in text, or nothing
// when there is no readable file.
std::shared_ptr<const FileReading> file_now(const Reading& base) {
  std::optional<std::string> bytes = read_conf_file();
  if (!bytes) return nullptr;
  return file_reading(std::move(*bytes), base);
}

// The file's reading kept between readings, trusted only while the kernel reports no
// change to the working folder's entry korvane.conf (nor to the file itself, nor to the
// folder) and the working folder stays the same folder. Before a kept reading is used,
// the notification queue is read and the working folder's identity compared: two cheap
// system calls instead of a look-up, an open and a read of the file. Where notification
// is unavailable (no inotify, a network or user-space file system, a symbolic link in
// the file's place), every reading opens the file again.
//
// Between those checks a watcher thread keeps looking: it waits on the notification
// queue and compares the working folder's identity every millisecond, and while it
// finds nothing the kept reading carries a generation that the runs in progress may keep
// using without a check of their own. It falls idle (the generation withdrawn) once no
// run is in progress and no check has come for kIdleTicks ticks, and the next check
// wakes it.
class WatchedFile {
 public:
  std::shared_ptr<const FileReading> get(const Reading& base, std::uint64_t* generation) {
    const std::lock_guard lock(mutex_);
    if (!enabled_ || fd_ == kUnavailable) return file_now(base);
    ++checks_;
    if (!kept_ || !still_valid()) {
      forget();
      std::shared_ptr<const FileReading> file = refill(base);
      if (!kept_) return file;
    }
    trust(generation);
    return file_;
  }

  // The generation, while a run is active.
  std::uint64_t generation() const {
    if (active_runs_.load(std::memory_order_relaxed) == 0) return 0;
    return generation_.load(std::memory_order_acquire);
  }

  void begin_run() { active_runs_.fetch_add(1, std::memory_order_relaxed); }
  void end_run() { active_runs_.fetch_sub(1, std::memory_order_relaxed); }

  void set_enabled(bool enabled) {
    const std::lock_guard lock(mutex_);
    enabled_ = enabled;
    forget();
  }

  static WatchedFile& instance() {
    // Never destroyed: the watcher thread may still be waiting when the process exits.
    static WatchedFile& watched = *new WatchedFile;
    return watched;
  }

 private:
  static constexpr int kNotMade = -1;
  static constexpr int kUnavailable = -2;
  static constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
  static constexpr std::uint32_t kFileEvents =
      IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
  static constexpr int kTickMilliseconds = 1;
  static constexpr int kIdleTicks = 100;

  struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId&) const = default;
  };

  WatchedFile() {
    // A child made by fork shares the notification queue with its parent: it starts
    // its own instead, so neither takes the other's events. The watcher thread is not
    // in the child either: the child checks at every reading until it starts its own.
    pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                   [] {
                     WatchedFile& self = instance();
                     if (self.fd_ >= 0) close(self.fd_);
                     self.fd_ = kNotMade;
                     self.folder_watch_ = self.file_watch_ = -1;
                     self.forget();
                     self.watcher_started_ = false;
                     self.watcher_idle_ = false;
                     // The parent's watcher may have been waiting on it; nobody waits here.
                     new (&self.wake_) std::condition_variable();
                     self.mutex_.unlock();
                   });
  }

  // The kept reading dropped and its generation withdrawn.
  void forget() {
    kept_ = false;
    generation_.store(0, std::memory_order_release);
  }

  // The generation of the kept reading, made anew when it was withdrawn, with the
  // watcher running to withdraw it at the first change. Without a watcher (the system
  // refused a thread) there is no generation: every resolution reads again.
  void trust(std::uint64_t* generation) {
    if (!watcher_started_) {
      try {
        std::thread([this] { watch(); }).detach();
      } catch (const std::system_error&) {
        return;
      }
      watcher_started_ = true;
    } else if (watcher_idle_) {
      watcher_idle_ = false;
      wake_.notify_one();
    }
    if (generation_.load(std::memory_order_relaxed) == 0) {
      generation_.store(++last_generation_, std::memory_order_release);
    }
    if (generation != nullptr) *generation = generation_.load(std::memory_order_relaxed);
  }

  // The watcher thread: one look at the queue and the folder each tick, until no check
  // has come for kIdleTicks ticks; then idle until the next check.
  void watch() {
    const int fd = fd_;  // made before the thread, kept for the life of this process
    std::unique_lock lock(mutex_);
    std::uint64_t checks_seen = checks_;
    int quiet_ticks = 0;
    for (;;) {
      lock.unlock();
      pollfd ready{fd, POLLIN, 0};
      poll(&ready, 1, kTickMilliseconds);
      lock.lock();
      if (kept_ && !still_valid()) forget();
      // With nothing kept the queue is left for the next reading to drain.
      quiet_ticks = checks_ == checks_seen ? quiet_ticks + 1 : 0;
      checks_seen = checks_;
      if (!kept_ || (active_runs_.load(std::memory_order_relaxed) == 0 && quiet_ticks >= kIdleTicks)) {
        generation_.store(0, std::memory_order_release);
        watcher_idle_ = true;
        wake_.wait(lock, [this] { return !watcher_idle_; });
        quiet_ticks = 0;
        checks_seen = checks_;
      }
    }
  }

  // The working folder's own status, without a look-up of a name.
  static std::optional<FolderId> working_folder() {
    struct stat status {};
    if (fstatat(AT_FDCWD, "", &status, AT_EMPTY_PATH) != 0) return std::nullopt;
    return FolderId{status.st_dev, status.st_ino};
  }

  // File systems whose changes, from any writer, reach the notification queue.
  static bool notifies_every_change() {
    struct statfs info {};
    if (statfs(".", &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
      case EXT4_SUPER_MAGIC:  // also ext2 and ext3
      case XFS_SUPER_MAGIC:
      case BTRFS_SUPER_MAGIC:
      case TMPFS_MAGIC:
      case OVERLAYFS_SUPER_MAGIC:
      case F2FS_SUPER_MAGIC:
      case 0x2fc12fc1:  // zfs
        return true;
      default:
        return false;
    }
  }

  // Reads the whole queue; true when any event may concern the reading kept.
  bool drain_reports_change() {
    bool changed = false;
    alignas(inotify_event) std::array<char, 4096> buffer;  // filled by the kernel: no clearing
    for (;;) {
      const ssize_t count = read(fd_, buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return changed;
      for (ssize_t at = 0; at < count;) {
        inotify_event event{};
        std::memcpy(&event, buffer.data() + at, sizeof event);
        const std::string_view name(buffer.data() + at + sizeof event, event.len);
        at += static_cast<ssize_t>(sizeof event + event.len);
        if (event.wd == file_watch_ || event.len == 0 || (event.mask & IN_Q_OVERFLOW) != 0 ||
            name.substr(0, name.find('\0')) == kConfFile) {
          changed = true;
        }
      }
    }
  }

  bool still_valid() {
    if (drain_reports_change()) return false;
    const std::optional<FolderId> folder = working_folder();
    return folder && *folder == folder_;
  }

  std::shared_ptr<const FileReading> refill(const Reading& base) {
    kept_ = false;
    if (fd_ == kNotMade) {
      fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd_ < 0) {
        fd_ = kUnavailable;
        return file_now(base);
      }
    }
    const std::optional<FolderId> before = working_folder();
    if (!before || !notifies_every_change()) return file_now(base);
    const int folder_watch = inotify_add_watch(fd_, ".", kFolderEvents);
    if (folder_watch < 0) return file_now(base);
    if (folder_watch_ >= 0 && folder_watch_ != folder_watch) inotify_rm_watch(fd_, folder_watch_);
    folder_watch_ = folder_watch;
    if (file_watch_ >= 0 && file_watch_ != folder_watch_) inotify_rm_watch(fd_, file_watch_);
    conf_lookups.fetch_add(2, std::memory_order_relaxed);
    // The file's own inode too, which hard links elsewhere can change.
    file_watch_ = inotify_add_watch(fd_, kConfFile, kFileEvents);
    struct stat entry {};
    const bool is_link = lstat(kConfFile, &entry) == 0 && S_ISLNK(entry.st_mode);
    // Everything reported so far comes before the reading below, which sees it.
    drain_reports_change();
    std::shared_ptr<const FileReading> file = file_now(base);
    const std::optional<FolderId> after = working_folder();
    if (!is_link && after && *after == *before) {
      folder_ = *before;
      file_ = file;
      kept_ = true;
    }
    return file;
  }

  std::mutex mutex_;
  bool enabled_ = true;
  int fd_ = kNotMade;
  int folder_watch_ = -1;
  int file_watch_ = -1;
  bool kept_ = false;
  FolderId folder_;
  std::shared_ptr<const FileReading> file_;  // may be empty: no readable file
  // Non-zero while the kept reading is trusted and the watcher looks for changes.
  std::atomic<std::uint64_t> generation_{0};
  std::uint64_t last_generation_ = 0;
  std::uint64_t checks_ = 0;  // readings that looked at the kept one
  bool watcher_started_ = false;  // in this process
  bool watcher_idle_ = false;
  std::condition_variable wake_;
  std::atomic<std::size_t> active_runs_{0};
};

// One reading made now: the reading it left (the compiled-in one, which lives as long as
// the process, or the file's), its warnings written and its settings published.
std::shared_ptr<const Reading> current_reading(std::uint64_t* generation = nullptr) {
  conf_readings.fetch_add(1, std::memory_order_relaxed);
  const Reading& base = compiled_in();
  const std::shared_ptr<const FileReading> file = WatchedFile::instance().get(base, generation);
  if (!file) {
    base.effects.apply();
    return std::shared_ptr<const Reading>(std::shared_ptr<const void>(), &base);
  }
  // The warnings of both texts in reading order; the settings of both as one update.
  write_warnings(base.effects.warnings);
  write_warnings(file->reading.effects.warnings);
  settings::SettingsUpdate update = base.effects.settings;
  update.merge(file->reading.effects.settings);
  settings::publish(update);
  return std::shared_ptr<const Reading>(file, &file->reading);
}

}  // namespace

RegistryFromConf build_registry_from_conf() {
  const std::shared_ptr<const Reading> reading = current_reading();
  return {reading->registry, reading->constants};
}

std::shared_ptr<const UnitRegistry> read_conf_registry(std::uint64_t* generation) {
  if (generation != nullptr) *generation = 0;
  std::shared_ptr<const Reading> reading = current_reading(generation);
  return std::shared_ptr<const UnitRegistry>(reading, &reading->registry);
}

std::uint64_t conf_generation() { return WatchedFile::instance().generation(); }

ConfigurationRun::ConfigurationRun() {
  WatchedFile::instance().begin_run();
  read_conf_registry();
}

ConfigurationRun::~ConfigurationRun() { WatchedFile::instance().end_run(); }

std::uint64_t conf_file_lookups() { return conf_lookups.load(); }

std::uint64_t conf_reading_count() { return conf_readings.load(); }

void set_conf_change_notification(bool enabled) { WatchedFile::instance().set_enabled(enabled); }

}  // namespace korvane
