// The use statement over domains and script modules, and the file module resolver: where
// a dotted name leads, what a module offers, and the names refused before any file is read.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/text/escape.hpp"
#include "script/builtins/mod.hpp"
#include "script/interpreter/interpreter.hpp"
#include "../core/temporary_directory.hpp"
#include "run_source.hpp"

namespace korvane::script {
namespace {

namespace fs = std::filesystem;

using test_support::run;

// Writes text to path, first creating any missing parent folders; binary mode keeps each "\n" as
// written.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The temporary stream flushes and closes at the end of this statement, so the file is complete
  // before any later resolution reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// What a resolution gave, as one text: "lets a,b; functions f" or the failure.
std::string describe(const std::variant<ModuleExport, ResolveError>& resolved) {
  if (const auto* module = std::get_if<ModuleExport>(&resolved)) {
    std::string text = "lets";
    // Rows show lets in the order of their last assignment: a = 1, b = 2, a = 3 lists "b a".
    for (const auto& [name, expr] : module->lets) text += " " + name;
    text += "; functions";
    for (const auto& [name, definition] : module->functions) text += " " + name;
    return text;
  }
  const ResolveError& error = std::get<ResolveError>(resolved);
  // Only the not-found error carries a name; every other resolution error is shown as
  // "unparsable".
  if (const auto* missing = std::get_if<ResolveNotFound>(&error)) return "not found: " + missing->name;
  return "unparsable";
}

// Each test gets its own temporary directory_ from the fixture, which also serves as the working
// folder.
class FsModuleResolverTest : public testing::TemporaryWorkingDirectory {};

TEST_F(FsModuleResolverTest, MapsNamesToFilesAndSortsTheirDefinitions) {
  struct Row {
    const char* file;
    const char* source;
    const char* name;
    const char* expected;
  };
  // Dotted names map to folders (a.b.c to a/b/c.kvn), and slash names are also accepted. An export
  // keeps only what it names, renaming as asked. Exporting a missing name fails as not found for
  // that name. A failing use or call inside a module does not drop its remaining lets.
  const Row rows[] = {
      {"m.kvn", "b = 1\na = 2\nfn f(x) = x", "m", "lets b a; functions f"},
      {"a/b/c.kvn", "z = 1", "a.b.c", "lets z; functions"},
      {"lib/m2.kvn", "z = 1", "lib/m2", "lets z; functions"},
      {"e.kvn", "a = 1\nfn f(x) = x\nexport f as g", "e", "lets; functions g"},
      {"e2.kvn", "a = 1\nexport a as b\nexport a", "e2", "lets b a; functions"},
      {"u.kvn", "a = 1\nexport nothere", "u", "not found: nothere"},
      {"same.kvn", "fn s(x) = x\ns = 2\nexport s", "same", "lets s; functions"},
      {"other.kvn", "use * from nowhere\nnope()\nq = 1", "other", "lets q; functions"},
      {"again.kvn", "a = 1\nb = 2\na = 3", "again", "lets b a; functions"},
      {"bad.kvn", "fn (", "bad", "unparsable"},
      {"x.kvn", "a = 1", "missing", "not found: missing"},
      {"x.kvn", "a = 1", "../x", "not found: ../x"},
      {"x.kvn", "a = 1", "x..y", "not found: x..y"},
  };
  // The resolver is rooted at the "root" subfolder, so x.kvn written at 274 lies one level above
  // it; "../x" would reach that file if it were not refused.
  const FsModuleResolver resolver(directory_ / "root");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Files accumulate across rows, so later rows also see the files of earlier ones.
    write_file(directory_ / "root" / row.file, row.source);
    write_file(directory_ / "x.kvn", "a = 1");
    EXPECT_EQ(describe(resolver.resolve(row.name)), row.expected);
  }
}

// No resolution is cached: a file rewritten between two resolve calls is read afresh.
TEST_F(FsModuleResolverTest, SeesAnEditAtTheNextResolution) {
  const FsModuleResolver resolver(directory_);
  write_file(directory_ / "m.kvn", "a = 1");
  EXPECT_EQ(describe(resolver.resolve("m")), "lets a; functions");
  write_file(directory_ / "m.kvn", "fn g(x) = x");
  EXPECT_EQ(describe(resolver.resolve("m")), "lets; functions g");
}

TEST(ModulePath, StaysInsideTheModuleFolder) {
  struct Row {
    std::string_view name;
    bool inside;
  };
  // Plain segments joined by dots or slashes are inside. Parent steps, absolute paths, empty or
  // "." segments, a backslash and an embedded NUL are refused; the length-3 string_view keeps the
  // NUL.
  const Row rows[] = {{"a", true},       {"a.b", true},    {"lib/m", true},  {"../x", false}, {"/etc/x", false},
                      {"a..b", false},   {"a.", false},    {".a", false},    {"", false},     {"a\\b", false},
                      {std::string_view("a\0b", 3), false}, {"a/./b", false}, {"a//b", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_module_path_inside(row.name), row.inside);
  }
}

// A resolver that only counts the resolutions asked of it.
class CountingResolver final : public ModuleResolver {
 public:
  // Counts each call and answers not found with the asked name.
  std::variant<ModuleExport, ResolveError> resolve(const std::string& name) const override {
    ++calls;
    return ResolveNotFound{name};
  }
  // Mutable so the const resolve can count, and atomic in case resolutions run concurrently.
  mutable std::atomic<int> calls{0};
};

// A domain name such as calc is answered without the resolver. Names refused by the path check,
// and alias imports, never reach it either. Only "import geometry", which is no domain, asks the
// resolver, once.
TEST(UseStatement, DomainsAnswerFirstAndRefuseWhatTheyLack) {
  struct Row {
    std::string source;
    std::vector<std::string> expected;
  };
  // The std::string with explicit length 16 keeps the embedded NUL, which the error shows escaped
  // as \0.
  const Row rows[] = {
      {"use nothere from calc", {"error: no such function 'nothere' in domain 'calc'"}},
      {"import geometry", {"error: No such module or domain 'geometry'"}},
      {"import calc as c", {"error: Module aliases not yet supported by interpreter"}},
      {"use * from \"../x\"", {"error: Module name '../x' is not a path inside the module folder"}},
      {"use * from \"/etc/x\"", {"error: Module name '/etc/x' is not a path inside the module folder"}},
      {"use * from \"a..b\"", {"error: Module name 'a..b' is not a path inside the module folder"}},
      {std::string("use * from \"a\0b\"", 16), {"error: Module name 'a\\0b' is not a path inside the module folder"}},
      {"use deriv from calc", {""}},
  };
  for (const Row& row : rows) {
    // with_nul_shown keeps a NUL in the trace label readable.
    SCOPED_TRACE(text::with_nul_shown(row.source));
    auto resolver = std::make_shared<CountingResolver>();
    KvnInterpreter interpreter(resolver);
    EXPECT_EQ(run(interpreter, row.source), row.expected);
    const bool reaches_resolver = std::string_view(row.source) == "import geometry";
    EXPECT_EQ(resolver->calls, reaches_resolver ? 1 : 0);
  }
}

// The domain import table is shared between an interpreter and its clone: a use run on the copy is
// seen through the original. The alias int maps to calc.integrate, and the name integrate itself
// is not entered.
TEST(UseStatement, EntersDomainMembersInTheSharedTable) {
  KvnInterpreter interpreter(nullptr);
  KvnInterpreter copy = interpreter.clone();
  EXPECT_EQ(run(copy, "use deriv, integrate as int from calc"), std::vector<std::string>{""});
  const auto entry = [&](const std::string& name) {
    return interpreter.domain_imports().with([&](const KvnInterpreter::DomainImports& table) -> std::string {
      auto it = table.find(name);
      return it == table.end() ? "-" : it->second.domain + "." + it->second.member;
    });
  };
  EXPECT_EQ(entry("deriv"), "calc.deriv");
  EXPECT_EQ(entry("int"), "calc.integrate");
  EXPECT_EQ(entry("integrate"), "-");
  // A failing list keeps what it entered before the failure.
  EXPECT_EQ(run(interpreter, "use limit, nothere from calc"),
            std::vector<std::string>{"error: no such function 'nothere' in domain 'calc'"});
  EXPECT_EQ(entry("limit"), "calc.limit");
  EXPECT_EQ(run(interpreter, "use * from plot"), std::vector<std::string>{""});
  // domain_members returns an optional span of names; use * enters each member under its own name.
  const std::span<const std::string_view> members = *domain_members("plot");
  for (const std::string_view member : members) EXPECT_EQ(entry(std::string(member)), "plot." + std::string(member));
}

class UseModuleTest : public testing::TemporaryWorkingDirectory {
 protected:
  // Each call makes a fresh interpreter whose file resolver is rooted at the test directory.
  KvnInterpreter interpreter() { return KvnInterpreter(std::make_shared<FsModuleResolver>(directory_)); }
};

// The use statement itself shows "". Its lets are evaluated in source order, so a = z + 1 sees z =
// 2 and gives 3.0. The undefined call print_me() in the module does not fail the use.
TEST_F(UseModuleTest, BindsLetsInSourceOrderAndFunctions) {
  write_file(directory_ / "geo" / "m.kvn", "z = 2\na = z + 1\nfn f(x) = x\nprint_me()");
  KvnInterpreter kvn = interpreter();
  EXPECT_EQ(run(kvn, "use * from \"geo.m\"\na\nz\nf"), (std::vector<std::string>{"", "3.0", "2.0", "fn f"}));
}

// m has both a let k and a function k; a list item k picks the let (kk gives 5.0). Unaliased
// originals stay unbound and display as bare symbols. A list naming a missing q binds nothing, not
// even k, unlike the domain list at 352.
TEST_F(UseModuleTest, ListsPickLetsBeforeFunctionsUnderTheirAliases) {
  write_file(directory_ / "m.kvn", "k = 5\nfn k(x) = x\nfn f(x) = x");
  KvnInterpreter kvn = interpreter();
  EXPECT_EQ(run(kvn, "use k as kk, f as g from m\nkk\ng\nf\nk"), (std::vector<std::string>{"", "5.0", "fn f", "f", "k"}));
  EXPECT_EQ(run(kvn, "use k, q from m"), std::vector<std::string>{"error: Symbol q not found in module m"});
  // The failing statement bound nothing.
  EXPECT_EQ(run(kvn, "k"), std::vector<std::string>{"k"});
  EXPECT_EQ(run(kvn, "import m as mm"), std::vector<std::string>{"error: Module aliases not yet supported by interpreter"});
}

// calc.kvn exists, but calc is a domain, so the file's x is never bound.
TEST_F(UseModuleTest, ADomainNameNeverReachesAModuleFile) {
  write_file(directory_ / "calc.kvn", "x = 1");
  KvnInterpreter kvn = interpreter();
  EXPECT_EQ(run(kvn, "use * from calc\nx"), (std::vector<std::string>{"", "x"}));
}

// Both a parse failure and an export of a missing name end as "No such module or domain".
TEST_F(UseModuleTest, FailuresOfTheResolverEndAsNoSuchModule) {
  write_file(directory_ / "broken.kvn", "fn (");
  write_file(directory_ / "exports.kvn", "export nothing");
  KvnInterpreter kvn = interpreter();
  EXPECT_EQ(run(kvn, "use * from broken"), std::vector<std::string>{"error: No such module or domain 'broken'"});
  EXPECT_EQ(run(kvn, "use * from exports"), std::vector<std::string>{"error: No such module or domain 'exports'"});
}

// A let failing during evaluation ends the use with that error and binds nothing (a stays
// unbound). The next use rereads the edited file.
TEST_F(UseModuleTest, AFailingLetEndsTheStatementAndAnEditIsSeenNextTime) {
  write_file(directory_ / "m.kvn", "a = 1\nb = nope()");
  KvnInterpreter kvn = interpreter();
  EXPECT_EQ(run(kvn, "use * from m"), std::vector<std::string>{"error: Undefined function 'nope'"});
  EXPECT_EQ(run(kvn, "a"), std::vector<std::string>{"a"});
  write_file(directory_ / "m.kvn", "a = 1\nb = 2");
  EXPECT_EQ(run(kvn, "use * from m\na + b"), (std::vector<std::string>{"", "3.0"}));
}

}  // namespace
}  // namespace korvane::script
