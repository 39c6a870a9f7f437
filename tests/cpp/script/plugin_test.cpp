// Native plug-ins: loading (versions, the entry, private temporary copies, reloads),
// values in both directions, records outside the interface, and calls from several
// threads. The fixture libraries are built by CMake from tests/cpp/plugins/.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/units/conf.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/interpreter/interpreter.hpp"
#include "../core/temporary_directory.hpp"
#include "run_source.hpp"

namespace korvane::script {
namespace {

namespace fs = std::filesystem;

using test_support::run;

// The last line's display (or the error).
std::string last(KvnInterpreter& interpreter, std::string_view source) {
  // run gives one display string per source line, with errors shown as "error: ..." text; an empty
  // result becomes the "(nothing)" marker, so callers never read past the end of an empty vector.
  const std::vector<std::string> shown = run(interpreter, source);
  return shown.empty() ? "(nothing)" : shown.back();
}

// Fixtures are found in the compile-time fixture directory and always carry the .dylib suffix, the
// same suffix install gives the copies it makes.
fs::path fixture(std::string_view name) { return fs::path(KORVANE_PLUGIN_FIXTURE_DIR) / (std::string(name) + ".dylib"); }

// Ends a test's child process, removing the folder its fixture made.
[[noreturn]] void exit_removing(const fs::path& folder, int code) {
  // Errors are ignored because the process exits right after, so a failed step only leaves files
  // behind; moving to the parent first lets remove_all delete the current working directory.
  std::error_code ignored;
  fs::current_path(folder.parent_path(), ignored);
  fs::remove_all(folder, ignored);
  // std::exit ends the child with the check's code, which EXPECT_EXIT then compares with 0.
  std::exit(code);
}

// Each test runs in a temporary working directory held in directory_, which also serves as the
// interpreter's base folder.
class PluginTest : public testing::TemporaryWorkingDirectory {
 protected:
  // Copies fixture `name` to ext/<as>.dylib under the base folder.
  fs::path install(std::string_view name, std::string_view as) {
    // Plug-ins are looked up as ext/<name>.dylib under the base folder, so the module name in `use
    // * from <as>` comes from the copy's file name, not from the fixture's name.
    fs::create_directories(directory_ / "ext");
    const fs::path target = directory_ / "ext" / (std::string(as) + ".dylib");
    fs::copy_file(fixture(name), target, fs::copy_options::overwrite_existing);
    return target;
  }
  KvnInterpreter interpreter() {
    KvnInterpreter kvn(nullptr);
    // Without a base folder there is no ext/ folder to search; the last check of
    // LoadingChecksTheEntryAndTheVersion relies on this.
    kvn.set_base_dir(directory_.string());
    return kvn;
  }
  static NativeFn function(const KvnInterpreter& kvn, const std::string& name) {
    // Reads the function table inside the accessor's with call and returns an empty NativeFn for
    // an unknown name, so callers can test the result with ASSERT_TRUE.
    return kvn.plugin_functions().with([&](const KvnInterpreter::NativeTable& table) {
      auto it = table.find(name);
      return it == table.end() ? NativeFn() : it->second;
    });
  }
};

TEST_F(PluginTest, LoadingChecksTheEntryAndTheVersion) {
  install("fixture_v1", "old");
  install("fixture_no_entry", "plain");
  KvnInterpreter kvn = interpreter();
  EXPECT_EQ(last(kvn, "use * from old"), "error: ABI version mismatch: plugin is v1, interpreter expects v2");
  EXPECT_TRUE(last(kvn, "use * from plain").starts_with("error: missing kvn_plugin_entry: ")) << last(kvn, "use * from plain");
  EXPECT_EQ(last(kvn, "use * from absent"), "error: No such module or domain 'absent'");
  // None of the three failed loads leaves a library entry behind in the plugin state.
  kvn.plugins().with([](const PluginState& state) { EXPECT_TRUE(state.libraries.empty()); });
  KvnInterpreter without_base(nullptr);
  // The same file is not found by an interpreter with no base folder, so the error is the plain
  // unknown-module one.
  EXPECT_EQ(last(without_base, "use * from old"), "error: No such module or domain 'old'");
}

TEST_F(PluginTest, ResultsOfEveryTag) {
  install("fixture_v2", "fx");
  KvnInterpreter kvn = interpreter();
  // A successful `use` displays as an empty string.
  ASSERT_EQ(last(kvn, "use * from fx"), "");
  struct Row {
    const char* call;
    std::string expected;
  };
  // Each row calls one fixture function, and the display of its result is compared. An invalid
  // return becomes an error naming the function and the reason. The bad_unit row builds its text
  // through Quantity::from_text, so it matches the unit parser's own message.
  const Row rows[] = {
      {"number()", "2.5"},
      {"none_with_fields()", ""},
      {"unwritten()", ""},
      {"bool_half()", "True"},
      {"bool_nan()", "True"},
      {"bool_zero()", "False"},
      {"km()", "2.0 km"},
      {"bad_unit()", "error: " + Quantity::from_text(2.0, "furlongzz").error().display()},
      {"text()", "h\xC3\xA9llo \xEF\xBF\xBD!"},
      {"nested()", "[1.0, [2.0, [3.0]], 4.0]"},
      {"bad_tag()", "error: native plugin function 'bad_tag' returned an invalid value: tag 9"},
      {"null_quantity_text()", "error: native plugin function 'null_quantity_text' returned an invalid value: null text"},
      {"null_string_text()", "error: native plugin function 'null_string_text' returned an invalid value: null text"},
      {"null_items()", "error: native plugin function 'null_items' returned an invalid value: null items"},
      {"bad_element()", "error: native plugin function 'bad_element' returned an invalid value: tag 7"},
      {"too_deep()",
       "error: native plugin function 'too_deep' returned an invalid value: nested deeper than 256 levels"},
  };
  for (const Row& row : rows) {
    // SCOPED_TRACE adds the call text to any failure, so a failing row can be identified.
    SCOPED_TRACE(row.call);
    EXPECT_EQ(last(kvn, row.call), row.expected);
  }
}

TEST_F(PluginTest, ArgumentsArriveAsTheInterfaceSays) {
  install("fixture_v2", "fx");
  KvnInterpreter kvn = interpreter();
  ASSERT_EQ(last(kvn, "use * from fx"), "");
  struct Row {
    const char* call;
    const char* expected;
  };
  // describe answers with three colon-separated parts: a number, a value and a unit text. For 36
  // km / (2 h) the value is 18 km/h, which is 5 in m * s^-1, so the row expects 5 with that unit.
  const Row rows[] = {
      {"describe(3 ± 0.1 km)", "3:3:km"},
      // A unit text that names no scale goes with the number in the coherent unit.
      {"describe(36 km / (2 h))", "3:5:m * s^-1"},
      {"describe(\"abc\")", "4:0:abc"},
      {"describe(True)", "2:1:(null)"},
      {"describe(False)", "2:0:(null)"},
      {"echo([1, [2, [3, \"x\"]], True])", "[1.0, [2.0, [3.0, x]], True]"},
      {"echo(1, [], \"y\")", "[1.0, [], y]"},
      {"echo()", "[]"},
      {"add1(41)", "42.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(last(kvn, row.call), row.expected);
  }
}

TEST_F(PluginTest, RefusedArgumentsNeverReachTheFunction) {
  install("fixture_v2", "fx");
  KvnInterpreter kvn = interpreter();
  ASSERT_EQ(last(kvn, "use * from fx"), "");
  // Calling the NativeFn directly skips the interpreter, so the argument conversion is the only
  // thing that can refuse these values.
  const NativeFn echo = function(kvn, "echo");
  ASSERT_TRUE(echo);
  const std::string unsupported =
      "native plugin functions don't support function, sigma, plot, equation, or range values";
  // A 1x1 matrix holding a dimensionless 1 with zero uncertainty, the smallest matrix argument.
  const QuantityMatrix matrix = *QuantityMatrix::new_matrix({{Quantity::new_scalar(RationalUnit(), 1.0, 0.0)}});
  struct Row {
    const char* name;
    KvnValue argument;
    std::string expected;
  };
  // For nul bytes the position is the byte offset within the string: in "ab\0c" the nul is at
  // offset 2. The deep row shows that strings two vectors down are checked too.
  const std::vector<Row> rows = {
      {"matrix", KvnValue::matrix(matrix), unsupported},
      {"range in a vector",
       KvnValue::vector({KvnValue::number(1), KvnValue::range(KvnValue::number(1), KvnValue::number(2))}), unsupported},
      {"function", KvnValue::function(ast::FunctionDefNode{}), unsupported},
      {"sigma", KvnValue::sigma(2), unsupported},
      {"nul byte", KvnValue::string(std::string("ab\0c", 4)), "nul byte found in provided data at position: 2"},
      {"nul byte deep", KvnValue::vector({KvnValue::vector({KvnValue::string(std::string("\0", 1))})}),
       "nul byte found in provided data at position: 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A one-element span passes the row's value as the only argument.
    const Result<KvnValue> result = echo->call(std::span(&row.argument, 1));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), row.expected);
  }
  // calls() reads a counter kept by the fixture; 0.0 shows that none of the refused calls reached
  // the library.
  EXPECT_EQ(last(kvn, "calls()"), "0.0");
}

TEST_F(PluginTest, ArgumentsNestedTooDeepAreRefused) {
  install("fixture_v2", "fx");
  KvnInterpreter kvn = interpreter();
  ASSERT_EQ(last(kvn, "use * from fx"), "");
  // nested(levels) wraps the number 1 in `levels` one-element vectors, so nested(2) is [[1]].
  const auto nested = [](std::size_t levels) {
    KvnValue value = KvnValue::number(1);
    for (std::size_t i = 0; i < levels; ++i) value = KvnValue::vector({value});
    return value;
  };
  const NativeFn echo = function(kvn, "echo");
  // Exactly kMaxPluginNesting levels pass and one more is refused, so the limit is inclusive.
  const KvnValue fits = nested(kMaxPluginNesting);
  EXPECT_TRUE(echo->call(std::span(&fits, 1)).has_value());
  const KvnValue too_deep = nested(kMaxPluginNesting + 1);
  const Result<KvnValue> refused = echo->call(std::span(&too_deep, 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "native plugin function arguments nest deeper than 256 levels");
}

TEST_F(PluginTest, ListsAliasesAndTheCache) {
  install("fixture_v2", "fx");
  KvnInterpreter kvn = interpreter();
  EXPECT_EQ(last(kvn, "import fx as f"), "error: Module aliases not yet supported by interpreter");
  // The counter is read after the refused alias import. Because the later `use` statements don't
  // raise it, the library was already loaded and cached by then.
  const std::uint64_t after_first_load = TEMP_COPY_COUNTER.load();
  EXPECT_EQ(run(kvn, "use add1 as plus from fx\nplus(1)"), (std::vector<std::string>{"", "2.0"}));
  // Symbols are entered in list order, so add1 is bound before nope fails, as the next check
  // shows.
  EXPECT_EQ(last(kvn, "use add1, nope from fx"), "error: Symbol nope not found in module fx");
  EXPECT_EQ(last(kvn, "add1(2)"), "3.0");  // entered before the failing symbol
  // Only the listed symbols are entered; echo stays undefined even though the library exports it.
  EXPECT_EQ(last(kvn, "echo(1)"), "error: Undefined function 'echo'");
  EXPECT_EQ(TEMP_COPY_COUNTER.load(), after_first_load);  // the aliased import stayed cached
}

TEST_F(PluginTest, ATouchedFileIsReloadedAndOldFunctionsStayCallable) {
  const fs::path file = install("fixture_v2", "fx");
  KvnInterpreter kvn = interpreter();
  ASSERT_EQ(last(kvn, "use * from fx"), "");
  // Keeps the pre-reload function so it can be called after the table is replaced.
  const NativeFn old_add1 = function(kvn, "add1");
  const std::uint64_t loaded = TEMP_COPY_COUNTER.load();
  // A second `use` of an unchanged file reuses the loaded library and makes no new temporary copy.
  ASSERT_EQ(last(kvn, "use * from fx"), "");
  EXPECT_EQ(TEMP_COPY_COUNTER.load(), loaded);

  // Moving the modification time 5 s forward makes the file look changed without touching its
  // bytes, which is enough to trigger a reload through one fresh copy.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  ASSERT_EQ(last(kvn, "use * from fx"), "");
  EXPECT_EQ(TEMP_COPY_COUNTER.load(), loaded + 1);
  // The reload puts new function objects into the table.
  EXPECT_NE(function(kvn, "add1"), old_add1);
  const KvnValue one = KvnValue::number(1);
  // The replaced function still runs and returns 2.0 after the reload.
  const Result<KvnValue> still = old_add1->call(std::span(&one, 1));
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->display(), "2.0");
  // The state still holds one library entry for the module, although the old function keeps
  // answering calls.
  kvn.plugins().with([](const PluginState& state) { EXPECT_EQ(state.libraries.size(), 1U); });
}

// Runs in a fresh process (the copy counter and the private folder are per process), with
// TMPDIR pointing into the test's folder.
TEST_F(PluginTest, CopiesArePrivateNumberedAndRemoved) {
  // The threadsafe style runs the child in a freshly started process, so the child sees the copy
  // counter at zero.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path file = install("fixture_v2", "fx");
  const fs::path tmp = directory_ / "tmp";
  fs::create_directories(tmp);
  // The lambda runs in the child, and each failed check returns its own code, so the exit code
  // names the check that failed.
  const auto check = [&]() -> int {
    // TMPDIR is set before the first load so that every copy lands under tmp.
    setenv("TMPDIR", tmp.c_str(), 1);
    if (TEMP_COPY_COUNTER.load() != 0) return 10;
    // The planted name joins the modification time in nanoseconds, the pid and copy number 0; a
    // time of 1 s plus 5 ns gives 1000000005.
    const FileTime modified = file_time_of(fs::last_write_time(file));
    // A symlink planted at the name a shared-folder copy would take.
    const std::string predictable = "kvn_plugin_fx_" +
                                    std::to_string(modified.seconds * 1'000'000'000LL + modified.nanoseconds) + "_" +
                                    std::to_string(getpid()) + "_0.dylib";
    std::ofstream(tmp / "victim") << "keep";
    fs::create_symlink(tmp / "victim", tmp / predictable);
    KvnInterpreter kvn = interpreter();
    if (last(kvn, "use * from fx") != "") return 11;
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    if (last(kvn, "use * from fx\nadd1(1)") != "2.0") return 12;
    int problems = 0;
    kvn.plugins().with([&](const PluginState& state) {
      // After one reload the single library carries copy number 1, the first load having been copy
      // 0.
      if (state.libraries.size() != 1 || state.libraries.begin()->second.copy_number != 1) ++problems;
    });
    if (problems != 0) return 13;
    // Two copies in this process: the first load and the reload.
    if (TEMP_COPY_COUNTER.load() != 2) return 14;
    std::string contents;
    std::getline(std::ifstream(tmp / "victim"), contents);
    // The target still reads "keep" and the link is still a link, so loading neither wrote through
    // it nor replaced it.
    if (contents != "keep" || !fs::is_symlink(tmp / predictable)) return 15;
    int folders = 0;
    // Any kvn_plugin_ name other than the planted link, at any depth, fails the check, so no copy
    // remains under tmp after loading.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tmp)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("kvn_plugin_") && name != predictable) return 16;
      if (entry.is_directory()) {
        ++folders;
        if ((fs::status(entry.path()).permissions() & fs::perms::all) != fs::perms::owner_all) return 17;
      }
    }
    // Exactly one folder must exist under tmp: the private one, with owner-only permissions.
    return folders == 1 ? 0 : 18;
  };
  EXPECT_EXIT(exit_removing(directory_, check()), ::testing::ExitedWithCode(0), "");
}

TEST_F(PluginTest, AForkedChildThatExitsLeavesTheParentsFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path file = install("fixture_v2", "fx");
  const fs::path tmp = directory_ / "tmp";
  fs::create_directories(tmp);
  const auto check = [&]() -> int {
    setenv("TMPDIR", tmp.c_str(), 1);
    KvnInterpreter kvn = interpreter();
    if (last(kvn, "use * from fx") != "") return 11;
    const pid_t child = fork();
    // The child exits through std::exit, so its exit handlers run in a process that shares the
    // parent's folder.
    if (child == 0) std::exit(0);  // runs the exit handlers a forked Python worker would
    int status = 0;
    waitpid(child, &status, 0);
    // tmp must still hold exactly one entry, the parent's private folder, after the child has
    // exited.
    if (std::distance(fs::directory_iterator(tmp), fs::directory_iterator()) != 1) return 12;
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    // A reload after the child's exit still has to produce a working copy.
    return last(kvn, "use * from fx\nadd1(1)") == "2.0" ? 0 : 13;
  };
  EXPECT_EXIT(exit_removing(directory_, check()), ::testing::ExitedWithCode(0), "");
}

TEST_F(PluginTest, TheFirstLoadOfAProcessIsCopyZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  install("fixture_v2", "fx");
  const auto check = [&]() -> int {
    KvnInterpreter kvn = interpreter();
    if (last(kvn, "use * from fx") != "") return 11;
    int copy = -1;
    // begin() is read because this fresh process has loaded exactly one library.
    kvn.plugins().with([&](const PluginState& state) { copy = static_cast<int>(state.libraries.begin()->second.copy_number); });
    return copy == 0 ? 0 : 12;
  };
  EXPECT_EXIT(exit_removing(directory_, check()), ::testing::ExitedWithCode(0), "");
}

TEST_F(PluginTest, ManyThreadsCallOneFunction) {
  install("fixture_v2", "fx");
  KvnInterpreter kvn = interpreter();
  ASSERT_EQ(last(kvn, "use * from fx"), "");
  // 8 threads of 200 calls each, so the counter must read 1600.0 at the end.
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread works through its own clone, yet the final count read through kvn covers every
      // thread's calls, so the clones reach the same loaded library.
      KvnInterpreter copy = kvn.clone();
      for (int i = 0; i < kCalls; ++i) {
        // x is distinct for every thread and call: thread 2, call 5 sends 2005 and expects
        // "[2006.0, t]".
        const int x = t * 1000 + i;
        if (last(copy, "echo(add1(" + std::to_string(x) + "), \"t\")") != fmt::format("[{}.0, t]", x + 1)) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each thread writes only its own slot of wrong; the slots are read only after every join.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(last(kvn, "calls()"), fmt::format("{}.0", kThreads * kCalls));
}

TEST_F(PluginTest, AParallelForCallsOneFunctionFromThePoolsThreads) {
  install("fixture_v2", "fx");
  // Writes a parallel_threshold of 8 into the working directory's korvane.conf, well below the
  // loop's 4000 or more iterations.
  std::ofstream("korvane.conf") << "[Settings]\nparallel_threshold = 8\n";
  read_conf_registry();  // publishes the settings
  KvnInterpreter kvn = interpreter();
  ASSERT_EQ(last(kvn, "use * from fx"), "");
  Environment env;
  const auto whole = [](double n) { return KvnValue::quantity(UncertaintyValue::exact(n), RationalUnit()); };
  // The range is bound through the environment, so the loop receives a range value instead of a
  // literal in the program text.
  env.bind("r", KvnValue::range(whole(0), whole(4000)));
  const Result<ast::Program> program = parse_kvn("for i in r { echo(add1(i), i) }");
  ASSERT_TRUE(program.has_value());
  // The for statement is evaluated alone, and its value is the vector of each iteration's body
  // value.
  const Result<KvnValue> value = kvn.eval_statement_with_env_at(program->statements.front(), env, 0);
  ASSERT_TRUE(value.has_value()) << value.error().display();
  const std::span<const KvnValue> items = value->as_vector();
  ASSERT_GE(items.size(), 4000U);
  int wrong = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::span<const KvnValue> pair = items[k].as_vector();
    // Element k must be [k + 1, k], so results stay in iteration order however the pool splits the
    // work; k = 7 expects [8.0, 7.0].
    if (pair.size() != 2 || pair[0].display() != fmt::format("{}.0", k + 1) || pair[1].display() != fmt::format("{}.0", k)) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The counter equals the iteration count, so each call made on the pool's threads is counted
  // once.
  EXPECT_EQ(last(kvn, "calls()"), fmt::format("{}.0", items.size()));
}

}  // namespace
}  // namespace korvane::script
