#include "tests/case_frame.h"

#include "tests/cases.h"

namespace cases {
namespace {

std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text.has_value() ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

CaseFrame::CaseFrame(const Scene& scene, harness::SourceLocation where)
    : lock_(ENV_LOCK.acquire()),
      sandbox_(where),
      env_(sandbox_.path(), sandbox_.path(), owned(scene.running_version), where) {
  lay_scene(scene, home(), where);
}

support::Output CaseFrame::run_hook_idle(
    std::string_view payload,
    std::optional<std::pair<std::string_view, std::string_view>> variable) const {
  support::Command command = support::hook_idle_command(home(), kRunningVersion);
  if (variable.has_value()) {
    command.set_env(std::string(variable->first), std::string(variable->second));
  }
  return support::run_or_fail(command.payload(std::string(payload)), support::kHookIdleLabel);
}

}  // namespace cases
