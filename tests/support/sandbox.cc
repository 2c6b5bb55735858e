/*
 * Creates the directory in the initializer, passing `where` along for failure reports.
 */
#include "tests/support/sandbox.h"

namespace support {

Sandbox::Sandbox(harness::SourceLocation where)
    : dir_(testkit::temp_dir_for_case(kSandboxPrefix, where)) {}

}  // namespace support
