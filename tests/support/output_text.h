// The text form of a child's output that the cases check: the kit's decoding and stripping, under
// the names the cases use.
#ifndef TESTS_SUPPORT_OUTPUT_TEXT_H_
#define TESTS_SUPPORT_OUTPUT_TEXT_H_

#include "testkit/text.h"

namespace support {

using testkit::contains;
using testkit::decode_lossy;
using testkit::is_valid_utf8;
using testkit::lower_for_ascii_search;
using testkit::strip_white_space;

}  // namespace support

#endif  // TESTS_SUPPORT_OUTPUT_TEXT_H_
