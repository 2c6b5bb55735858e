// Which inputs of a generated table a case checks: every one, but under ThreadSanitizer one in
// eight. A table is one thread reading input after input, which that build slows about sixfold
// and checks for nothing that the full tables of the other builds (AddressSanitizer's too) leave
// out. TOVIN_TEST_TABLE_STRIDE sets the share for any build: 1 checks every input, N one in N.
#ifndef TOVIN_TEST_TABLE_SAMPLE_H_
#define TOVIN_TEST_TABLE_SAMPLE_H_

#include <cstdint>
#include <string>

#include "harness/check.h"

namespace tovin::testing {

class TableSample {
 public:
  // Fails the case at `where` when TOVIN_TEST_TABLE_STRIDE is set to anything but a whole number
  // from 1 up.
  explicit TableSample(harness::SourceLocation where = harness::SourceLocation::current());
  // One in `stride` (from 1 up), whatever the build and the environment say.
  explicit TableSample(std::uint64_t stride) : stride_(stride) {}

  // Asked once for each input the table makes, in order: whether to check this one. The inputs
  // taken are spread by a hash of their ordinal, not by its remainder, so that a table whose inner
  // loop runs over every byte does not take the same few bytes in every place.
  bool takes();

  // How a count of checked inputs is qualified in a case's summary line: "" or " (one in N)".
  std::string share() const;

 private:
  std::uint64_t stride_;
  std::uint64_t ordinal_ = 0;
};

}  // namespace tovin::testing

#endif  // TOVIN_TEST_TABLE_SAMPLE_H_
