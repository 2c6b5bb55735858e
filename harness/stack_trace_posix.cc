#include <cxxabi.h>
#include <execinfo.h>
#include <fmt/core.h>

#include <backward.hpp>  // reads the debug information through libdw (BACKWARD_HAS_DW)
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check.h"
#include "harness/platform.h"
#include "harness/stack_trace.h"

namespace harness {
namespace {

constexpr int kMaxFrames = 64;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }  // NOLINT: memory from the C library
};

// Frames of the check machinery itself, above the code that failed.
bool is_check_frame(std::string_view frame) {
  return frame.starts_with("harness::detail::capture_stack_if_enabled") ||
         frame.starts_with("harness::Failure::Failure") || frame.starts_with("harness::fail(") ||
         frame.starts_with("harness::fail_equality(") || frame.starts_with("harness::value_of<");
}

// backtrace_symbols gives "object(mangled+0xoff) [0xaddr]"; show the demangled name instead.
std::string readable_frame(std::string_view symbol) {
  const auto open = symbol.find('(');
  const auto plus = symbol.find('+', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) {
    return std::string(symbol);
  }
  const std::string mangled(symbol.substr(open + 1, plus - open - 1));
  int status = 0;
  std::unique_ptr<char, FreeDeleter> demangled(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status));
  if (status != 0 || !demangled) {
    return std::string(symbol);
  }
  return fmt::format("{}\n             at {}", demangled.get(), symbol.substr(0, open));
}

// The frames at one return address, innermost first: the functions inlined there, then the function
// that holds the code, each with the line it was at. Empty without debug information.
std::vector<std::string> source_frames(backward::TraceResolver& resolver, void* return_address,
                                       std::size_t index) {
  // The call that is still running sits just before the address it returns to.
  void* call = static_cast<char*>(return_address) - 1;
  const backward::ResolvedTrace trace = resolver.resolve(backward::Trace(call, index));
  if (trace.source.filename.empty() || trace.source.line == 0) {
    return {};
  }
  const auto at = [](const backward::ResolvedTrace::SourceLoc& where) {
    return where.col > 0 ? fmt::format("{}:{}:{}", where.filename, where.line, where.col)
                         : fmt::format("{}:{}", where.filename, where.line);
  };
  std::vector<std::string> lines;
  std::string location = at(trace.source);
  for (const auto& inlined : trace.inliners) {  // innermost first, each with its call site
    lines.push_back(fmt::format("{}\n             at {}", inlined.function, location));
    location = at(inlined);
  }
  const std::string& function =
      trace.object_function.empty() ? trace.source.function : trace.object_function;
  lines.push_back(fmt::format("{}\n             at {}", function, location));
  return lines;
}

}  // namespace

bool stack_traces_supported() {
  return true;
}

std::string format_stack_trace(const std::vector<void*>& frames) {
  std::string out = "stack backtrace:\n";
  if (frames.empty()) {
    return out;
  }
  std::unique_ptr<char*, FreeDeleter> symbols(
      backtrace_symbols(frames.data(), static_cast<int>(frames.size())));
  // One reader of the debug information at a time: cases fail on several threads.
  static std::mutex resolver_mutex;
  const std::lock_guard<std::mutex> lock(resolver_mutex);
  backward::TraceResolver resolver;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::vector<std::string> lines = source_frames(resolver, frames[i], i);
    if (lines.empty()) {  // no debug information: the name and the binary
      lines.push_back(symbols ? readable_frame(symbols.get()[i]) : fmt::format("{}", frames[i]));
    }
    for (const std::string& line : lines) {
      if (shown == 0 && is_check_frame(line)) {
        continue;
      }
      out += fmt::format("{:>4}: {}\n", shown++, line);
    }
  }
  return out;
}

namespace detail {

std::vector<void*> capture_stack_if_enabled() {
  if (!stack_traces_enabled()) {
    return {};
  }
  // The trace starts at whoever made the Failure.
  return platform::return_addresses(kMaxFrames);
}

}  // namespace detail
}  // namespace harness
