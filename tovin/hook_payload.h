// The JSON payload a host hands a hook on standard input.
#ifndef TOVIN_HOOK_PAYLOAD_H_
#define TOVIN_HOOK_PAYLOAD_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tovin/env.h"

namespace tovin::hook_payload {

// Hosts send a few hundred bytes; anything past this is not a payload we should buffer.
inline constexpr std::size_t kMaxBytes = std::size_t{1024} * 1024;

struct Payload {
  std::optional<std::string> session_id;
  bool stop_hook_active = false;
};

struct Parsed {
  Payload payload;
  // Why the input was not taken as a payload (empty when it was); the payload is then empty (no
  // session).
  std::string problem;
};

// Parses one payload. Invalid UTF-8, nesting deeper than kMaxJsonNesting, invalid JSON, a
// non-object, a `session_id` that is not a string or a `stop_hook_active` that is not a boolean all
// give an empty payload and a problem. Unknown members are ignored.
Parsed parse(std::string_view bytes);

// Reads the payload from `fd` (at most kMaxBytes) and parses it. A terminal on `fd` is not read:
// it gives an empty payload, so a hand-run hook does not wait for input.
Parsed read_from(env::NativeFile fd);

}  // namespace tovin::hook_payload

#endif  // TOVIN_HOOK_PAYLOAD_H_
