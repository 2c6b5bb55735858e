// The texts the scenarios expect back from the test program, built from the same code that
// produced them (tovin's block and sentinel, the stand-in's tampering, the harness's checks).
#ifndef TESTS_FAULTS_EXPECTED_TEXT_H_
#define TESTS_FAULTS_EXPECTED_TEXT_H_

#include <string>
#include <string_view>

#include "tests/faults/fault.h"

namespace faults {

enum class Changelog { kSixEntries, kWithoutNewEntry };

// The block the stand-in stores for the upgrade from `old_version` to 1.10.10 with the given
// changelog; where the fault expands the plugin root, "{sandbox}" stands in its place.
std::string stored_block(Fault fault, std::string_view old_version = "1.10.9",
                         Changelog changelog = Changelog::kSixEntries);

// tovin's sentinel for `version`.
std::string sentinel_for(std::string_view version);

// The harness's report of a failed equality check.
std::string equality_failure(std::string_view message, const std::string& left_debug,
                             const std::string& right_debug);

// A text in debug form, as failure messages quote it.
std::string in_debug_form(std::string_view text);

// The debug form of the exit status of a child killed by `signal`.
std::string killed_status(int signal);

}  // namespace faults

#endif  // TESTS_FAULTS_EXPECTED_TEXT_H_
