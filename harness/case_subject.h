// Descriptors made as data, for the harness's own tests: the cases they describe are subjects of a
// test (selected, run, reported), never registered in a table, so they carry no source place.
#ifndef HARNESS_CASE_SUBJECT_H_
#define HARNESS_CASE_SUBJECT_H_

#include <optional>
#include <string_view>

#include "harness/test_case.h"

namespace harness {

constexpr TestCase case_subject(std::string_view name, void (*function)()) {
  TestCase c;
  c.name = name;
  c.function = function;
  return c;
}

}  // namespace harness

#endif  // HARNESS_CASE_SUBJECT_H_
