// The harness's errors: the tree's value-or-error (base::Result) with base::Error, a message for
// the person who runs the program. A failed check is not such an error: it throws (check.h).
#ifndef HARNESS_RESULT_H_
#define HARNESS_RESULT_H_

#include "base/result.h"

namespace harness {

using base::Error;
using base::Result;

}  // namespace harness

#endif  // HARNESS_RESULT_H_
