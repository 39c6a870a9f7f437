// Scripts and korvane.conf: a change to the file, or a change of working folder, takes
// effect at the next unit literal, whether or not the kernel reports changes; an
// unchanged file is not looked up per literal; every top-level evaluation reads the
// settings at its start, and a transpile's scratch run reads the file once while its
// changes are notified.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/units/conf.hpp"
#include "script/ast/parse_kvn.hpp"
#include "script/codegen/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "script/interpreter/module.hpp"
#include "script/unit_registry.hpp"
#include "../core/temporary_directory.hpp"
#include "run_source.hpp"

namespace korvane::script {
namespace {

namespace fs = std::filesystem;
using test_support::run;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A configuration in which `foo` is `factor` metres.
std::string foo_conf(int factor) { return "[Units]\nfoo = " + std::to_string(factor) + ", L, [foo]\n"; }

// What `1 foo` gives where no korvane.conf defines foo.
const char* const kUnknownFoo = "error: Unknown unit 'foo' \u2014 did you mean 'foot'?";

// The ways a file can change under a running script.
enum class Edit { Rewrite, ReplaceByRename, Remove, Create, Append };

// The edit that leaves korvane.conf defining foo as `factor` metres (or no file, for
// Remove).
void edit_conf(Edit edit, int factor) {
  switch (edit) {
    case Edit::Rewrite:
      write_file("korvane.conf", foo_conf(factor));
      break;
    case Edit::ReplaceByRename:
      write_file("korvane.conf.new", foo_conf(factor));
      fs::rename("korvane.conf.new", "korvane.conf");
      break;
    case Edit::Remove:
      fs::remove("korvane.conf");
      break;
    case Edit::Create:
      write_file("korvane.conf", foo_conf(factor));
      break;
    case Edit::Append:
      std::ofstream("korvane.conf", std::ios::binary | std::ios::app) << "foo = " << factor << ", L, [foo]\n";
      break;
  }
}

// A number argument of a native, plain or dimensionless.
double number_of(const KvnValue& value) {
  return value.is(ValueKind::Number) ? value.as_number() : value.as_quantity().mean();
}

struct EditRow {
  const char* name;
  Edit edit;
  bool file_before;  // whether korvane.conf exists before the edit
  const char* after;  // the display of `1 foo => m` after the edit
};

const EditRow kEdits[] = {
    {"rewritten in place", Edit::Rewrite, true, "3.0 m"},
    {"replaced by a rename", Edit::ReplaceByRename, true, "3.0 m"},
    {"removed", Edit::Remove, true, kUnknownFoo},
    {"created", Edit::Create, false, "3.0 m"},
    {"a line appended", Edit::Append, true, "3.0 m"},
};

// Each test runs twice: with the kernel's change notification, and with every reading
// opening the file again.
class ScriptConf : public korvane::testing::TemporaryWorkingDirectory, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TemporaryWorkingDirectory::SetUp();
    set_conf_change_notification(GetParam());
  }
  void TearDown() override {
    set_conf_change_notification(true);
    TemporaryWorkingDirectory::TearDown();
  }

  // An interpreter with the natives edit(row, factor), which applies kEdits[row], and
  // cd(name), which makes the folder `name` of the test's folder the working folder.
  KvnInterpreter editing_interpreter() {
    KvnInterpreter interpreter(nullptr);
    interpreter.register_native("edit", make_native([](std::span<const KvnValue> args) -> Result<KvnValue> {
                                  edit_conf(kEdits[static_cast<std::size_t>(number_of(args[0]))].edit,
                                            static_cast<int>(number_of(args[1])));
                                  return KvnValue::none();
                                }));
    interpreter.register_native("cd", make_native([folder = directory_](std::span<const KvnValue> args)
                                                      -> Result<KvnValue> {
                                  fs::current_path(folder / args[0].as_string());
                                  return KvnValue::none();
                                }));
    return interpreter;
  }
};

std::string unknown_or(const EditRow& row, const char* display) {
  return row.file_before ? display : kUnknownFoo;
}

TEST_P(ScriptConf, AChangeBetweenTwoLiteralsOfOneEvaluationTakesEffectAtTheNext) {
  for (std::size_t i = 0; i < std::size(kEdits); ++i) {
    const EditRow& row = kEdits[i];
    SCOPED_TRACE(row.name);
    fs::remove("korvane.conf");
    if (row.file_before) write_file("korvane.conf", foo_conf(2));
    KvnInterpreter interpreter = editing_interpreter();
    // Warm readings first, so a kept reading is there to be invalidated.
    run(interpreter, "w = 1 m\nw = 1 m");
    const std::string source = "a = 1 foo => m\nedit(" + std::to_string(i) + ", 3)\nb = 1 foo => m\n";
    if (row.file_before) {
      const bool fails = std::string_view(row.after).starts_with("error: ");
      const std::vector<std::string> expected =
          fails ? std::vector<std::string>{row.after} : std::vector<std::string>{"2.0 m", "", row.after};
      EXPECT_EQ(run(interpreter, source), expected);
      EXPECT_EQ(run(interpreter, "a"), std::vector<std::string>{"2.0 m"});  // committed before the edit
    } else {
      EXPECT_EQ(run(interpreter, source), std::vector<std::string>{kUnknownFoo});
      EXPECT_EQ(run(interpreter, "edit(" + std::to_string(i) + ", 3)\nb = 1 foo => m\n"),
                (std::vector<std::string>{"", row.after}));
    }
  }
}

TEST_P(ScriptConf, AChangeInsideOneExpressionTakesEffectAtTheNextLiteral) {
  write_file("korvane.conf", foo_conf(2));
  KvnInterpreter interpreter = editing_interpreter();
  EXPECT_EQ(run(interpreter, "[1 foo => m, edit(0, 5), 1 foo => m]"), std::vector<std::string>{"[2.0 m, , 5.0 m]"});
  EXPECT_EQ(run(interpreter, "[edit(0, 7), 1 foo => m]"), std::vector<std::string>{"[, 7.0 m]"});
}

TEST_P(ScriptConf, AChangeBetweenTwoEvaluationsTakesEffect) {
  KvnInterpreter interpreter(nullptr);
  for (std::size_t i = 0; i < std::size(kEdits); ++i) {
    const EditRow& row = kEdits[i];
    SCOPED_TRACE(row.name);
    fs::remove("korvane.conf");
    if (row.file_before) write_file("korvane.conf", foo_conf(2));
    EXPECT_EQ(run(interpreter, "1 foo => m"), std::vector<std::string>{unknown_or(row, "2.0 m")});
    EXPECT_EQ(run(interpreter, "1 foo => m"), std::vector<std::string>{unknown_or(row, "2.0 m")});
    edit_conf(row.edit, 3);
    EXPECT_EQ(run(interpreter, "1 foo => m"), std::vector<std::string>{row.after});
  }
}

TEST_P(ScriptConf, AModuleFunctionSeesTheFileAsItIsAtEachCall) {
  write_file("korvane.conf", foo_conf(2));
  Result<KvnModule> module = KvnModule::from_source("m", "f(x) = x * 1 foo => m\n");
  ASSERT_TRUE(module.has_value()) << module.error().display();
  const std::vector<KvnValue> args = {KvnValue::number(1)};
  Result<KvnValue> first = module->invoke("f", args);
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->display(), "2.0 m");
  write_file("korvane.conf", foo_conf(4));
  Result<KvnValue> second = module->invoke("f", args);
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(second->display(), "4.0 m");
}

TEST_P(ScriptConf, AChangeOfWorkingFolderTakesEffectAtTheNextLiteral) {
  fs::create_directory("one");
  fs::create_directory("two");
  fs::create_directory("none");
  write_file("one/korvane.conf", foo_conf(2));
  write_file("two/korvane.conf", foo_conf(3));
  KvnInterpreter interpreter = editing_interpreter();
  EXPECT_EQ(run(interpreter, "cd(\"one\")\na = 1 foo => m\ncd(\"two\")\nb = 1 foo => m\ncd(\"none\")\nc = 1 foo"),
            (std::vector<std::string>{kUnknownFoo}));
  EXPECT_EQ(run(interpreter, "cd(\"one\")\na = 1 foo => m\ncd(\"two\")\nb = 1 foo => m\n"),
            (std::vector<std::string>{"", "2.0 m", "", "3.0 m"}));
  // Between evaluations, a folder left and entered again included.
  for (const auto& [folder, expected] : {std::pair{"one", "2.0 m"}, std::pair{"none", kUnknownFoo},
                                         std::pair{"one", "2.0 m"}, std::pair{"two", "3.0 m"}}) {
    SCOPED_TRACE(folder);
    fs::current_path(directory_ / folder);
    EXPECT_EQ(run(interpreter, "1 foo => m"), std::vector<std::string>{expected});
  }
  // A folder removed and another made in its place (which may take its inode number).
  fs::current_path(directory_);
  fs::remove_all("one");
  fs::create_directory("one");
  write_file("one/korvane.conf", foo_conf(6));
  fs::current_path(directory_ / "one");
  EXPECT_EQ(run(interpreter, "1 foo => m"), std::vector<std::string>{"6.0 m"});
}

TEST_P(ScriptConf, AnEditThroughAnotherNameOfTheFileTakesEffect) {
  fs::create_directory("elsewhere");
  struct Row {
    const char* name;
    void (*make)();  // makes korvane.conf and elsewhere/name two names of one file
  };
  const Row rows[] = {
      {"a hard link", [] { fs::create_hard_link("korvane.conf", "elsewhere/name"); }},
      {"a symbolic link", [] {
         fs::rename("korvane.conf", "elsewhere/name");
         fs::create_symlink("elsewhere/name", "korvane.conf");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove("korvane.conf");
    fs::remove("elsewhere/name");
    write_file("korvane.conf", foo_conf(2));
    row.make();
    KvnInterpreter interpreter(nullptr);
    EXPECT_EQ(run(interpreter, "1 foo => m"), std::vector<std::string>{"2.0 m"});
    EXPECT_EQ(run(interpreter, "1 foo => m"), std::vector<std::string>{"2.0 m"});
    write_file("elsewhere/name", foo_conf(9));  // the same file, rewritten in place
    EXPECT_EQ(run(interpreter, "1 foo => m"), std::vector<std::string>{"9.0 m"});
  }
}

INSTANTIATE_TEST_SUITE_P(Notification, ScriptConf, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Notified" : "ReadEachTime";
                         });

class ScriptConfLookups : public korvane::testing::TemporaryWorkingDirectory {};

TEST_F(ScriptConfLookups, AnUnchangedFileIsNotLookedUpPerLiteral) {
  write_file("korvane.conf", foo_conf(2));
  KvnInterpreter interpreter(nullptr);
  const std::string loop = "n = 1000\ns = 0 m\nwhile n {\n  s = s + 1 foo\n  n = n - 1\n}\ns => m";
  run(interpreter, loop);  // the first reading of this folder looks the file up
  const std::uint64_t before = conf_file_lookups();
  EXPECT_EQ(run(interpreter, loop).back(), "2000.0 m");
  EXPECT_EQ(conf_file_lookups() - before, 0u);
  // The hook does count: without notification every literal opens the file.
  set_conf_change_notification(false);
  const std::uint64_t unwatched = conf_file_lookups();
  EXPECT_EQ(run(interpreter, loop).back(), "2000.0 m");
  set_conf_change_notification(true);
  EXPECT_GE(conf_file_lookups() - unwatched, 1000u);
}

TEST_F(ScriptConfLookups, ALoopOfLiteralsReadsTheConfigurationOncePerEvaluationWhileChangesAreNotified) {
  write_file("korvane.conf", foo_conf(2));
  KvnInterpreter interpreter(nullptr);
  const std::string loop = "n = 1000\ns = 0 m\nwhile n {\n  s = s + 1 foo + 1 km\n  n = n - 1\n}\ns => m";
  run(interpreter, loop);
  // The watcher may fall idle and be woken again (a reading each time), but the loop's
  // 2 000 literals are not each a reading.
  const std::uint64_t before = conf_reading_count();
  EXPECT_EQ(run(interpreter, loop).back(), "1002000.0 m");
  EXPECT_LT(conf_reading_count() - before, 100u);
  // Without notification, every literal is a reading of its own.
  set_conf_change_notification(false);
  const std::uint64_t unwatched = conf_reading_count();
  EXPECT_EQ(run(interpreter, loop).back(), "1002000.0 m");
  set_conf_change_notification(true);
  EXPECT_GE(conf_reading_count() - unwatched, 2000u);
}

TEST_F(ScriptConfLookups, LiteralsOfOneUnitTextShareOneUnitWhileTheFileStaysAsItIs) {
  write_file("korvane.conf", foo_conf(2));
  KvnInterpreter interpreter(nullptr);
  // km is in the compiled-in text, so `1 km` is a unit literal whatever configuration
  // the process's literal registry was built from; `1 foo` is one only where that
  // registry saw this file (elsewhere it reads as 1 times the unit name foo).
  run(interpreter, "a = 1 foo\nk = 1 km\nb = 2 km\nv = for i in 0..3 { i * 1 km }");
  const RationalUnit* shared = &interpreter.globals().find("k")->as_quantity().unit();
  EXPECT_EQ(&interpreter.globals().find("b")->as_quantity().unit(), shared);
  for (const KvnValue& item : interpreter.globals().find("v")->as_vector()) {
    EXPECT_EQ(&item.as_quantity().unit(), shared);
  }
  write_file("korvane.conf", foo_conf(3));
  EXPECT_EQ(run(interpreter, "c = 1 foo\nc => m"), (std::vector<std::string>{"1.0 foo", "3.0 m"}));
  EXPECT_EQ(run(interpreter, "a => m"), std::vector<std::string>{"2.0 m"});  // a keeps the unit it was made in
}

TEST_F(ScriptConfLookups, EveryTopLevelEvaluationReadsTheSettingsAtItsStart) {
  // Written after the compiled-in settings were published, and read by nothing yet.
  write_file("korvane.conf", "[Settings]\nmax_loop_iterations = 10\n");
  const char* expected =
      "for-loop range `0..11` would materialize 11 elements, exceeding the max_loop_iterations ceiling of 10; "
      "raise `max_loop_iterations` in korvane.conf's [Settings] section if this is a legitimate workload";
  const auto reset = [] {
    settings::publish({settings::kDefaultMaxLoopIterations, settings::kDefaultParallelThreshold,
                       settings::kDefaultMaxPipelineSteps, PropagationMode::Correlated});
  };
  {
    SCOPED_TRACE("eval_str");
    reset();
    KvnInterpreter interpreter(nullptr);
    EXPECT_EQ(run(interpreter, "for i in 0..11 { i }"), std::vector<std::string>{std::string("error: ") + expected});
  }
  {
    SCOPED_TRACE("eval_statement");
    Result<ast::Program> program = parse_kvn("for i in 0..11 { i }");
    ASSERT_TRUE(program.has_value());
    reset();
    KvnInterpreter interpreter(nullptr);
    Result<KvnValue> value = interpreter.eval_statement(program->statements.front());
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().display(), expected);
  }
  {
    SCOPED_TRACE("a module's invoke");
    Result<KvnModule> module = KvnModule::from_source("m", "f(n) = for i in 0..n { i }\n");
    ASSERT_TRUE(module.has_value()) << module.error().display();
    reset();
    Result<KvnValue> value = module->invoke("f", std::vector<KvnValue>{KvnValue::number(11)});
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().display(), expected);
  }
  {
    SCOPED_TRACE("a transpile's scratch run");
    Result<ast::Program> program = parse_kvn("a = 1\nfor i in 0..11 { i }");
    ASSERT_TRUE(program.has_value());
    reset();
    const codegen::Generated<std::string> text = codegen::transpile(*program, codegen::Python{});
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), expected);
  }
}

// The parser's registry is built once per process, maybe before a test wrote its
// korvane.conf: this one builds it again from the folder's file, and the usual one is
// built again once the test is over.
struct RegistryOfThisFolder {
  RegistryOfThisFolder() { script::testing::reset_unit_registry(); }
  ~RegistryOfThisFolder() { script::testing::reset_unit_registry(); }
  RegistryOfThisFolder(const RegistryOfThisFolder&) = delete;
  RegistryOfThisFolder& operator=(const RegistryOfThisFolder&) = delete;
};

TEST_F(ScriptConfLookups, ATranspileReadsTheConfigurationOnceForItsScratchRunWhileChangesAreNotified) {
  write_file("korvane.conf", foo_conf(2));
  // `1 foo` is a unit literal only where the parser's registry saw this file: elsewhere
  // foo is a free name, which the transpile refuses.
  const RegistryOfThisFolder registry;
  std::string source;
  for (int i = 0; i < 500; ++i) source += "a" + std::to_string(i) + " = " + std::to_string(i) + " foo\n";
  Result<ast::Program> program = parse_kvn(source);
  ASSERT_TRUE(program.has_value());
  ASSERT_TRUE(codegen::transpile(*program, codegen::Python{}).has_value());
  const std::uint64_t before = conf_reading_count();
  const codegen::Generated<std::string> text = codegen::transpile(*program, codegen::Python{});
  EXPECT_LT(conf_reading_count() - before, 50u);
  // Without notification, every statement of the scratch run reads it again.
  set_conf_change_notification(false);
  const std::uint64_t unwatched = conf_reading_count();
  const codegen::Generated<std::string> unwatched_text = codegen::transpile(*program, codegen::Python{});
  set_conf_change_notification(true);
  EXPECT_GE(conf_reading_count() - unwatched, 500u);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(unwatched_text, text);
}

}  // namespace
}  // namespace korvane::script
