/*
 * Builds the replay script as text from a recorded run. Environment changes become lines of a
 * subshell, the argument list becomes its final exec, and both go through the same quoting, which
 * swaps the sandbox path for "$dir". The saved state is copied before the subshell starts, and its
 * status is kept for the script's own exit.
 */
#include "tests/support/replay_script.h"

#include <fmt/core.h>

namespace support {
namespace {

// Names go into the script unquoted, so only ASCII letters, digits and '_' may pass, with no digit
// first.
bool is_shell_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) {
    return false;
  }
  for (const char c : name) {
    const bool word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) {
      return false;
    }
  }
  return true;
}

// `text` as a shell word, with the sandbox (or the path prefix it forms) written as "$dir".
std::string word_for(std::string_view text, std::string_view sandbox) {
  if (text == sandbox) {
    return "\"$dir\"";
  }
  // The '/' test keeps siblings apart: with sandbox "/tmp/ab", "/tmp/ab/s" becomes "$dir"'/s',
  // while "/tmp/abc" is quoted as it is. The size test comes first so that the index is in range.
  if (text.size() > sandbox.size() && text.substr(0, sandbox.size()) == sandbox &&
      text[sandbox.size()] == '/') {
    return "\"$dir\"" + shell_quote(text.substr(sandbox.size()));
  }
  return shell_quote(text);
}

// One line of the subshell that gives the child its environment; nothing when the name cannot be
// a shell variable (the first line of the script then says the replay is not exact).
std::optional<std::string> env_line(const testkit::EnvChange& change, std::string_view sandbox) {
  switch (change.kind) {
    case testkit::EnvChange::Kind::kSet:
      if (!is_shell_name(change.name)) {
        return std::nullopt;
      }
      return fmt::format("  {}={}; export {}\n", change.name, word_for(change.value, sandbox),
                         change.name);
    case testkit::EnvChange::Kind::kRemove:
      if (!is_shell_name(change.name)) {
        return std::nullopt;
      }
      return fmt::format("  unset -v {}\n", change.name);
    case testkit::EnvChange::Kind::kRemovePrefix:
      // awk lists the variables whose name starts with the prefix: TOVIN_ matches TOVIN_A but not
      // MY_TOVIN_A. With only a BEGIN block awk reads no input, so the child's standard input
      // stays whole. Doubled braces are fmt's escape for single ones.
      return fmt::format(
          "  for name in $(awk -v p={} 'BEGIN {{ for (v in ENVIRON) if (index(v, p) == 1) print v "
          "}}'); do unset -v \"$name\" 2>/dev/null; done\n",
          shell_quote(change.name));
  }
  return std::nullopt;
}

}  // namespace

std::string shell_quote(std::string_view bytes) {
  std::string quoted = "'";
  for (const char c : bytes) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so close, add an escaped one and reopen:
      // it's becomes 'it'\''s'. Empty input gives '', still one word.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string replay_script(const RecordedRun& run, const std::filesystem::path& sandbox,
                          int number) {
  const std::string sandbox_text = sandbox.string();
  std::string environment;
  std::string skipped;
  // Keep the recorded order, since a later change may undo an earlier one, such as a prefix
  // removal followed by a set.
  for (const testkit::EnvChange& change : run.env_changes) {
    if (std::optional<std::string> line = env_line(change, sandbox_text)) {
      environment += *line;
    } else {
      skipped += ' ' + change.name;
    }
  }
  // exec replaces the subshell with the child, so the subshell's status is the child's own.
  std::string command = "  exec";
  for (const std::string& argument : run.argv) {
    command += ' ' + word_for(argument, sandbox_text);
  }
  const std::string input =
      run.stdin_bytes.has_value() ? fmt::format("\"$here\"/{}.stdin", number) : "/dev/null";

  std::string script = "#!/bin/sh\n";
  script += fmt::format(
      "# Replays child run {0} of a version_changelog case from the sandbox as it stood just\n"
      "# before that run. The child's output and exit status pass through; the directory it ran\n"
      "# in is named on standard error afterwards.\n",
      number);
  if (!skipped.empty()) {
    script += fmt::format("# Not replayed (not shell variable names):{}\n", skipped);
  }
  // Setup failures exit 125 before the child starts. The "/." after the state directory copies its
  // content and not the directory itself. The parentheses keep the environment changes away from
  // the lines after them, and `status` is saved at once because printf would overwrite $?. Each
  // environment line brings its own newline, so {1} and {2} need none between them.
  script += fmt::format(
      "here=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd) || exit 125\n"
      "dir=$(mktemp -d \"${{TMPDIR:-/tmp}}/version_changelog-replay-XXXXXX\") || exit 125\n"
      "cp -R -- \"$here\"/{0}.state/. \"$dir\"/ || exit 125\n"
      "(\n"
      "{1}"
      "{2}\n"
      ") <{3}\n"
      "status=$?\n"
      "printf 'replay: the run left its sandbox in %s\\n' \"$dir\" >&2\n"
      "exit \"$status\"\n",
      number, environment, command, input);
  return script;
}

}  // namespace support
