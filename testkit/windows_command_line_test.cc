/*
 * Checks the command-line builder twice for each table row: the string it gives must equal the
 * expected text, and a small parser written here must split that string back into the arguments
 * that follow the program name. The parser is plain text work with no Windows call, so the round
 * trip runs on every platform.
 */
#include "testkit/windows_command_line.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace windows_command_line_test {
namespace {

using Argv = std::vector<std::string>;

// How a Windows child splits its command line into arguments after the first: outside quotes
// white space separates; 2n backslashes before a quote give n and the quote opens or closes;
// 2n+1 give n and a literal quote; other backslashes are literal.
Argv split_like_a_child(std::string_view line) {
  Argv argv;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
    if (i == line.size()) {
      return argv;
    }
    // An argument starts even if only quotes follow: `""` turns `quoted` on and off, adds nothing,
    // and is still pushed as an empty argument.
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        argument.append(backslashes / 2, '\\');
        // For `\\\"` the run is 3: 3 / 2 = 1 backslash is kept, and the odd one makes the quote
        // literal.
        if (backslashes % 2 == 1) {
          argument += '"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, '\\');
        // After a run of backslashes the next character is left for the loop condition to judge,
        // so a space outside quotes still ends the argument.
        if (i < line.size() && backslashes == 0) {
          argument += line[i++];
        }
      }
    }
    argv.push_back(argument);
  }
}

HARNESS_CASE_SCOPE(windows_command_line);

HARNESS_CASE(each_argument_comes_back_whole) {
  struct Row {
    Argv argv;
    std::string_view line;
  };
  const std::array rows = {
      Row{{R"(C:\bin\tovin.exe)", "hook-idle"}, R"(C:\bin\tovin.exe hook-idle)"},
      Row{{R"(C:\Program Files\tovin.exe)", ""}, R"("C:\Program Files\tovin.exe" "")"},
      Row{{"p", "a b", "tab\there", "line\nfeed"}, "p \"a b\" \"tab\there\" \"line\nfeed\""},
      Row{{"p", R"(say "hi")"}, R"(p "say \"hi\"")"},
      Row{{"p", R"(a\"b)"}, R"(p "a\\\"b")"},
      Row{{"p", R"(dir with space\)"}, R"(p "dir with space\\")"},
      Row{{"p", R"(C:\plain\path\)"}, R"(p C:\plain\path\)"},
      Row{{"p", R"(\\server\share)"}, R"(p \\server\share)"},
      Row{{"p", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"}, "p \"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\""},
  };
  for (const Row& row : rows) {
    const std::string line = testkit::windows_command_line(row.argv);
    HARNESS_CHECK_EQ(line, std::string(row.line), "line for {}", harness::debug_quote(row.line));
    const Argv back = split_like_a_child(line);
    // The first element is skipped on both sides, as the parser's rules cover only what follows
    // it; an empty `back` has no element to step over.
    HARNESS_CHECK_MSG(Argv(back.begin() + (back.empty() ? 0 : 1), back.end()) ==
                          Argv(row.argv.begin() + 1, row.argv.end()),
                      "arguments of {} do not come back", harness::debug_quote(line));
  }
}

constexpr std::array kTests = {each_argument_comes_back_whole_case};

}  // namespace
}  // namespace windows_command_line_test

std::span<const harness::TestCase> windows_command_line_tests() {
  return windows_command_line_test::kTests;
}

}  // namespace testkit_test
