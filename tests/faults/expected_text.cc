/*
 * Rebuilds expected texts by calling the code that renders them, so a change in rendering moves
 * both sides together. Version strings pass through one strict parser before they reach the block
 * and sentinel renderers.
 */
#include "tests/faults/expected_text.h"

#include <vector>

#include "harness/check.h"
#include "harness/debug_form.h"
#include "testkit/exit_status.h"
#include "tests/faults/faulty_output.h"
#include "tests/faults/message_pattern.h"
#include "tests/support/changelog_fixture.h"
#include "tovin/reference/changelog_text.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"

namespace faults {
namespace {

constexpr std::string_view kRunningVersion = "1.10.10";

// Bad text fails the check here; the dereference below relies on harness::fail not returning.
tovin::semver::Version version(std::string_view text) {
  std::optional<tovin::semver::Version> parsed = tovin::semver::parse(text);
  if (!parsed) {
    harness::fail("not a semantic version: " + std::string(text));
  }
  return std::move(*parsed);
}

}  // namespace

std::string stored_block(Fault fault, std::string_view old_version, Changelog changelog) {
  const std::vector<tovin::changelog::Entry> entries = tovin::changelog::parse(
      changelog == Changelog::kSixEntries ? support::kChangelogFixture
                                          : support::kChangelogWithoutNewEntry);
  return faulty_block(fault, version(old_version), version(kRunningVersion), entries, kSandboxHole);
}

std::string sentinel_for(std::string_view text) {
  return tovin::sentinel::render(version(text));
}

std::string equality_failure(std::string_view message, const std::string& left_debug,
                             const std::string& right_debug) {
  // fail_equality reports by throwing, so the message is taken from the caught Failure; the empty
  // result is reached only if nothing was thrown.
  try {
    harness::fail_equality(message, left_debug, right_debug, harness::SourceLocation{});
  } catch (const harness::Failure& failure) {
    return failure.message();
  }
  return {};
}

std::string in_debug_form(std::string_view text) {
  return harness::debug_quote(text);
}

// In a wait status the low seven bits hold the terminating signal, so the bare number 9 already
// reads as killed by signal 9, without a core dump.
std::string killed_status(int signal) {
  return testkit::debug_form_adl(testkit::ExitStatus::from_wait_status(signal));
}

}  // namespace faults
