// How many cases version_changelog holds: the one place that says so. Its table must hold exactly
// this many (a static_assert there), and every test that counts the cases of a run counts against
// it, so a new case changes this number and nothing else that counts.
#ifndef TESTS_SUPPORT_CASE_COUNT_H_
#define TESTS_SUPPORT_CASE_COUNT_H_

namespace support {

inline constexpr int kCaseCount = 16;

}  // namespace support

#endif  // TESTS_SUPPORT_CASE_COUNT_H_
