#include "tests/case_frame.h"

#include "tests/cases.h"

namespace cases {

CaseFrame::CaseFrame(const std::optional<std::string>& override_version)
    : lock_(ENV_LOCK.acquire()), env_(sandbox_.path(), sandbox_.path(), override_version) {}

}  // namespace cases
