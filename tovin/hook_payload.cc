/*
 * Turns the bytes on a hook's standard input into a Payload, or into a problem text beside an
 * empty Payload. read_from does the bounded read and hands the bytes to parse, which checks size,
 * encoding and nesting before it reads the JSON and the member types. The first check that fails
 * returns, so a caller sees one reason.
 */
#include "tovin/hook_payload.h"

#include <fmt/core.h>

#include "tovin/env.h"
#include "tovin/file_read.h"
#include "tovin/json_nesting.h"
#include "tovin/json_object.h"
#include "utf8/utf8.h"

namespace tovin::hook_payload {
namespace {

// Pairs the reason with a fresh Payload, so a session_id read before the failure is dropped.
Parsed rejected(std::string problem) {
  return Parsed{Payload{}, std::move(problem)};
}

}  // namespace

Parsed parse(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) {
    return rejected("hook payload is too large");
  }
  if (!utf8::is_valid(bytes)) {
    return rejected("hook payload is not valid UTF-8");
  }
  // No host nests a payload this deep: refused with its own reason.
  if (json_nests_deeper_than(bytes)) {
    return rejected(fmt::format("hook payload nests deeper than {} levels", kMaxJsonNesting));
  }
  // Results follow the order of these names: members[0] is session_id, members[1] is
  // stop_hook_active.
  json_object::Reading json = json_object::read_members(bytes, {"session_id", "stop_hook_active"});
  if (json.shape == json_object::Shape::kNotJson) {
    return rejected("hook payload is not JSON");
  }
  if (json.shape == json_object::Shape::kNotObject) {
    return rejected("hook payload is not a JSON object");
  }
  Payload payload;
  if (std::optional<json_object::Value>& session = json.members[0]) {
    if (session->kind != json_object::Value::Kind::kString) {
      return rejected("hook payload member session_id is not a string");
    }
    payload.session_id = std::move(session->text);
  }
  if (const std::optional<json_object::Value>& active = json.members[1]) {
    if (active->kind != json_object::Value::Kind::kBoolean) {
      return rejected("hook payload member stop_hook_active is not a boolean");
    }
    payload.stop_hook_active = active->boolean;
  }
  return Parsed{std::move(payload), {}};
}

Parsed read_from(env::NativeFile fd) {
  if (env::is_terminal(fd)) {
    return rejected("no hook payload: standard input is a terminal");
  }
  StatusOr<std::string> read = read_fd_bounded(fd, kMaxBytes);
  if (!read) {
    // Same text as in parse, so an oversized payload is reported alike on both paths.
    return rejected(read.error().code() == StatusCode::kTooLarge ? "hook payload is too large"
                                                                 : "cannot read the hook payload");
  }
  return parse(*read);
}

}  // namespace tovin::hook_payload
