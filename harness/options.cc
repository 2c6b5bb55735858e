#include "harness/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace harness {
namespace {

struct OptionSpec {
  std::string_view long_name;  // empty for short-only options
  char short_name;             // '\0' for long-only options
  bool takes_argument;
  bool repeatable;
};

enum OptionId : std::size_t {
  kIncludeIgnored,
  kIgnored,
  kExcludeShouldFail,
  kTest,
  kBench,
  kList,
  kLogfile,
  kNoCapture,
  kNocaptureAlias,
  kTestThreads,
  kSkip,
  kQuiet,
  kExact,
  kColor,
  kFormat,
  kShowOutput,
  kUnstable,
  kReportTime,
  kEnsureTime,
  kShuffle,
  kShuffleSeed,
  kFailFast,
  kHelp,
  kOptionCount,
};

constexpr std::array<OptionSpec, kOptionCount> kSpecs = {{
    {"include-ignored", '\0', false, false},
    {"ignored", '\0', false, false},
    {"exclude-should-fail", '\0', false, false},
    {"test", '\0', false, false},
    {"bench", '\0', false, false},
    {"list", '\0', false, false},
    {"logfile", '\0', true, false},
    {"no-capture", '\0', false, false},
    {"nocapture", '\0', false, false},
    {"test-threads", '\0', true, false},
    {"skip", '\0', true, true},
    {"quiet", 'q', false, false},
    {"exact", '\0', false, false},
    {"color", '\0', true, false},
    {"format", '\0', true, false},
    {"show-output", '\0', false, false},
    {"", 'Z', true, true},
    {"report-time", '\0', false, false},
    {"ensure-time", '\0', false, false},
    {"shuffle", '\0', false, false},
    {"shuffle-seed", '\0', true, false},
    {"fail-fast", '\0', false, false},
    {"help", 'h', false, false},
}};

std::string display_name(const OptionSpec& option_spec) {
  return option_spec.long_name.empty() ? std::string(1, option_spec.short_name)
                                       : std::string(option_spec.long_name);
}

// What the command line said, before any meaning is given to it.
struct RawCommandLine {
  std::array<std::vector<std::string>, kOptionCount> values;  // one entry per occurrence
  std::vector<std::string> free;

  bool present(OptionId id) const { return !values[id].empty(); }
  const std::string* value(OptionId id) const {
    return values[id].empty() ? nullptr : &values[id].front();
  }
};

std::optional<OptionId> find_long(std::string_view name) {
  for (std::size_t i = 0; i < kSpecs.size(); ++i) {
    if (!kSpecs[i].long_name.empty() && kSpecs[i].long_name == name) {
      return static_cast<OptionId>(i);
    }
  }
  return std::nullopt;
}

std::optional<OptionId> find_short(char name) {
  for (std::size_t i = 0; i < kSpecs.size(); ++i) {
    if (kSpecs[i].short_name == name) {
      return static_cast<OptionId>(i);
    }
  }
  return std::nullopt;
}

// Splits the arguments into options and free arguments. Long options take their argument as
// "--name=value" or as the next argument; short ones as "-Zvalue" or the next argument; short
// flags may be grouped ("-qh"); "--" ends the options.
std::optional<OptionError> lex(std::span<const std::string_view> args, RawCommandLine& out) {
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      out.free.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg[1] == '-') {
      std::string_view name = arg.substr(2);
      std::optional<std::string_view> inline_value;
      if (const auto eq = name.find('='); eq != std::string_view::npos) {
        inline_value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      const auto id = find_long(name);
      if (!id) {
        return OptionError{fmt::format("Unrecognized option: '{}'", name)};
      }
      const OptionSpec& option_spec = kSpecs[*id];
      if (!option_spec.takes_argument) {
        if (inline_value) {
          return OptionError{fmt::format("Option '{}' does not take an argument", name)};
        }
        out.values[*id].emplace_back();
      } else if (inline_value) {
        out.values[*id].emplace_back(*inline_value);
      } else if (i + 1 < args.size()) {
        out.values[*id].emplace_back(args[++i]);
      } else {
        return OptionError{fmt::format("Argument to option '{}' missing", name)};
      }
      continue;
    }
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const auto id = find_short(arg[k]);
      if (!id) {
        return OptionError{fmt::format("Unrecognized option: '{}'", arg[k])};
      }
      if (!kSpecs[*id].takes_argument) {
        out.values[*id].emplace_back();
        continue;
      }
      if (k + 1 < arg.size()) {
        out.values[*id].emplace_back(arg.substr(k + 1));
      } else if (i + 1 < args.size()) {
        out.values[*id].emplace_back(args[++i]);
      } else {
        return OptionError{fmt::format("Argument to option '{}' missing", arg[k])};
      }
      break;
    }
  }
  for (std::size_t i = 0; i < kSpecs.size(); ++i) {
    if (!kSpecs[i].repeatable && out.values[i].size() > 1) {
      return OptionError{fmt::format("Option '{}' given more than once", display_name(kSpecs[i]))};
    }
  }
  return std::nullopt;
}

// Unsigned decimal as the usual integer parsers read it (an optional leading '+'); the error text
// names what was wrong.
std::variant<std::uint64_t, std::string> parse_unsigned(std::string_view text) {
  if (text.empty()) {
    return std::string("cannot parse integer from empty string");
  }
  std::string_view digits = text;
  if (digits.front() == '+' && digits.size() > 1) {
    digits.remove_prefix(1);
  }
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::string("invalid digit found in string");
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return std::string("number too large to fit in target type");
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::string("invalid digit found in string");
  }
  return value;
}

std::string unstable_refusal(std::string_view what) {
  return fmt::format("the {} is only accepted with -Z unstable-options", what);
}

std::optional<TimeThreshold> parse_threshold(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) {
    return std::nullopt;
  }
  const auto warn = parse_unsigned(text.substr(0, comma));
  const auto critical = parse_unsigned(text.substr(comma + 1));
  if (!std::holds_alternative<std::uint64_t>(warn) ||
      !std::holds_alternative<std::uint64_t>(critical)) {
    return std::nullopt;
  }
  const auto w = std::get<std::uint64_t>(warn);
  const auto c = std::get<std::uint64_t>(critical);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (w > c || c > kMax) {
    return std::nullopt;
  }
  return TimeThreshold{std::chrono::milliseconds(w), std::chrono::milliseconds(c)};
}

std::optional<OptionError> apply_time_env(const std::optional<std::string>& value,
                                          std::string_view variable, TimeThreshold& target) {
  if (!value) {
    return std::nullopt;
  }
  const auto threshold = parse_threshold(*value);
  if (!threshold) {
    return OptionError{
        fmt::format("{} is `{}`, should be `WARN_MS,CRITICAL_MS` with WARN_MS <= CRITICAL_MS",
                    variable, *value)};
  }
  target = *threshold;
  return std::nullopt;
}

// Gives meaning to a lexed command line.
ParsedOptions interpret(const RawCommandLine& raw, const EnvironmentOptions& env) {
  Options opts;
  if (raw.present(kHelp)) {
    opts.help = true;
    return opts;
  }

  bool unstable = false;
  for (const std::string& z : raw.values[kUnstable]) {
    if (z != "unstable-options") {
      return OptionError{"Unrecognized option to `Z`"};
    }
    unstable = true;
  }

  opts.filters = raw.free;
  opts.exact = raw.present(kExact);
  opts.skip = raw.values[kSkip];
  opts.list = raw.present(kList);
  const bool bench = raw.present(kBench);
  opts.run_tests = !bench || raw.present(kTest);
  opts.show_output = raw.present(kShowOutput);

  if (raw.present(kIncludeIgnored) && raw.present(kIgnored)) {
    return OptionError{"the options --include-ignored and --ignored are mutually exclusive"};
  }
  if (raw.present(kIncludeIgnored)) {
    opts.run_ignored = RunIgnored::kAlso;
  } else if (raw.present(kIgnored)) {
    opts.run_ignored = RunIgnored::kOnly;
  }

  if (const std::string* path = raw.value(kLogfile)) {
    opts.logfile = *path;
    opts.warnings.emplace_back("warning: `--logfile` is deprecated");
  }

  opts.nocapture = raw.present(kNoCapture) || raw.present(kNocaptureAlias) ||
                   (env.nocapture && *env.nocapture != "0");

  if (const std::string* n = raw.value(kTestThreads)) {
    const auto parsed = parse_unsigned(*n);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
      return OptionError{
          fmt::format("argument for --test-threads must be a number > 0 (error: {})", *error)};
    }
    const std::uint64_t count = std::get<std::uint64_t>(parsed);
    if (count == 0) {
      return OptionError{"argument for --test-threads must not be 0"};
    }
    opts.test_threads = static_cast<std::size_t>(count);
  } else if (env.test_threads && !opts.list) {
    const auto parsed = parse_unsigned(*env.test_threads);
    const auto* count = std::get_if<std::uint64_t>(&parsed);
    if (count == nullptr || *count == 0) {
      return OptionError{fmt::format("HARNESS_TEST_THREADS is `{}`, should be a positive integer.",
                                     *env.test_threads)};
    }
    opts.test_threads = static_cast<std::size_t>(*count);
  }

  if (env.slow_seconds && !opts.list) {
    const auto parsed = parse_unsigned(*env.slow_seconds);
    const auto* secs = std::get_if<std::uint64_t>(&parsed);
    if (secs == nullptr || *secs == 0 || *secs > std::numeric_limits<unsigned>::max()) {
      return OptionError{fmt::format("HARNESS_SLOW_SECONDS is `{}`, should be a positive integer.",
                                     *env.slow_seconds)};
    }
    opts.slow_after = std::chrono::seconds(*secs);
  }

  if (const std::string* color = raw.value(kColor)) {
    if (*color == "auto") {
      opts.color = ColorChoice::kAuto;
    } else if (*color == "always") {
      opts.color = ColorChoice::kAlways;
    } else if (*color == "never") {
      opts.color = ColorChoice::kNever;
    } else {
      return OptionError{
          fmt::format("argument for --color must be auto, always, or never (was {})", *color)};
    }
  }

  opts.format = raw.present(kQuiet) ? ReportFormat::kTerse : ReportFormat::kPretty;
  if (const std::string* format = raw.value(kFormat)) {
    if (*format == "pretty") {
      opts.format = ReportFormat::kPretty;
    } else if (*format == "terse") {
      opts.format = ReportFormat::kTerse;
    } else if (*format == "json" || *format == "junit") {
      if (!unstable) {
        return OptionError{unstable_refusal(fmt::format("\"{}\" format", *format))};
      }
      opts.format = *format == "json" ? ReportFormat::kJson : ReportFormat::kJunit;
    } else {
      return OptionError{fmt::format(
          "argument for --format must be pretty, terse, json or junit (was {})", *format)};
    }
  }

  // The remaining options are unstable: refused unless -Z unstable-options was given.
  constexpr std::array<std::pair<OptionId, std::string_view>, 6> kUnstableFlags = {{
      {kReportTime, "report-time"},
      {kEnsureTime, "ensure-time"},
      {kShuffle, "shuffle"},
      {kShuffleSeed, "shuffle-seed"},
      {kFailFast, "fail-fast"},
      {kExcludeShouldFail, "exclude-should-fail"},
  }};
  for (const auto& [id, name] : kUnstableFlags) {
    if (raw.present(id) && !unstable) {
      return OptionError{unstable_refusal(fmt::format("\"{}\" flag", name))};
    }
  }
  if (!unstable) {
    return opts;
  }

  opts.fail_fast = raw.present(kFailFast);
  opts.exclude_should_fail = raw.present(kExcludeShouldFail);
  if (raw.present(kReportTime) || raw.present(kEnsureTime)) {
    TimeOptions time;
    time.fail_on_critical = raw.present(kEnsureTime);
    if (auto e = apply_time_env(env.time_unit, "HARNESS_TEST_TIME_UNIT", time.unit)) {
      return *e;
    }
    if (auto e = apply_time_env(env.time_integration, "HARNESS_TEST_TIME_INTEGRATION",
                                time.integration)) {
      return *e;
    }
    if (auto e = apply_time_env(env.time_doc, "HARNESS_TEST_TIME_DOCTEST", time.doc)) {
      return *e;
    }
    opts.time = time;
  }

  if (const std::string* seed = raw.value(kShuffleSeed)) {
    const auto parsed = parse_unsigned(*seed);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
      return OptionError{
          fmt::format("argument for --shuffle-seed must be a number (error: {})", *error)};
    }
    opts.shuffle_seed = std::get<std::uint64_t>(parsed);
  } else if (env.shuffle_seed) {
    const auto parsed = parse_unsigned(*env.shuffle_seed);
    if (!std::holds_alternative<std::uint64_t>(parsed)) {
      return OptionError{
          fmt::format("HARNESS_TEST_SHUFFLE_SEED is `{}`, should be a number.", *env.shuffle_seed)};
    }
    opts.shuffle_seed = std::get<std::uint64_t>(parsed);
  }
  opts.shuffle = opts.shuffle_seed.has_value() || raw.present(kShuffle) ||
                 (env.shuffle && *env.shuffle != "0");
  return opts;
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

const TimeThreshold& TimeOptions::threshold_for(CaseKind kind) const {
  switch (kind) {
    case CaseKind::kUnit:
      return unit;
    case CaseKind::kIntegration:
      return integration;
    case CaseKind::kDoc:
      return doc;
    case CaseKind::kUnknown:
      break;
  }
  return unknown;
}

EnvironmentOptions EnvironmentOptions::from_process() {
  EnvironmentOptions env;
  env.test_threads = env_value("HARNESS_TEST_THREADS");
  env.nocapture = env_value("HARNESS_TEST_NOCAPTURE");
  env.shuffle = env_value("HARNESS_TEST_SHUFFLE");
  env.shuffle_seed = env_value("HARNESS_TEST_SHUFFLE_SEED");
  env.time_unit = env_value("HARNESS_TEST_TIME_UNIT");
  env.time_integration = env_value("HARNESS_TEST_TIME_INTEGRATION");
  env.time_doc = env_value("HARNESS_TEST_TIME_DOCTEST");
  env.slow_seconds = env_value("HARNESS_SLOW_SECONDS");
  return env;
}

ParsedOptions parse_options(std::span<const std::string_view> args, const EnvironmentOptions& env) {
  RawCommandLine raw;
  if (auto error = lex(args, raw)) {
    return *error;
  }
  return interpret(raw, env);
}

std::string usage_text(std::string_view program) {
  return fmt::format(
      R"(Usage: {} [OPTIONS] [FILTERS...]

Options:
        --include-ignored
                        Run ignored and not ignored tests
        --ignored       Run only ignored tests
        --test          Run tests and not benchmarks
        --bench         Run benchmarks instead of tests
        --list          List all tests and benchmarks
        --logfile PATH  Write logs to the specified file (deprecated)
        --no-capture    Don't capture stdout/stderr of each test, allow printing
                        directly (--nocapture is a deprecated alias)
        --test-threads n_threads
                        Number of threads used for running tests in parallel
        --skip FILTER   Skip tests whose names contain FILTER (this flag can
                        be used multiple times)
    -q, --quiet         Display one character per test instead of one line.
                        Alias to --format=terse
        --exact         Exactly match filters rather than by substring
        --color auto|always|never
                        Configure coloring of output:
                        auto = colorize if stdout is a tty and tests are run
                        on one thread (default);
                        always = always colorize output;
                        never = never colorize output;
        --format pretty|terse|json|junit
                        Configure formatting of output:
                        pretty = Print verbose output;
                        terse = Display one character per test;
                        json = Output a json document (unstable);
                        junit = Output a JUnit document (unstable)
        --show-output   Show captured stdout of successful tests
    -Z unstable-options Enable the unstable options below
        --report-time   Show execution time of each test (unstable).
                        Thresholds, in milliseconds, come from the
                        environment variables HARNESS_TEST_TIME_UNIT,
                        HARNESS_TEST_TIME_INTEGRATION and
                        HARNESS_TEST_TIME_DOCTEST as `WARN_MS,CRITICAL_MS`
                        (defaults 50,100 for unit tests and 500,1000 for
                        integration and doc tests).
        --ensure-time   Like --report-time, and fail tests that exceed their
                        critical time (unstable)
        --shuffle       Run tests in random order (unstable)
        --shuffle-seed SEED
                        Run tests in random order; seed the random number
                        generator with SEED (unstable)
        --fail-fast     Stop after the first failed test (unstable)
        --exclude-should-fail
                        Exclude tests that are expected to fail (unstable)
    -h, --help          Display this message

The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag or the HARNESS_TEST_THREADS environment variable when
running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle or set
HARNESS_TEST_SHUFFLE (with -Z unstable-options) to run them in random order;
the seed is printed, and --shuffle-seed or HARNESS_TEST_SHUFFLE_SEED replays it.

All tests have their standard output and standard error (std::cout, std::cerr
and std::clog) captured by default. This can be overridden with the
--no-capture flag or by setting HARNESS_TEST_NOCAPTURE to a value other than
"0".

A failed test reports where it failed; set HARNESS_BACKTRACE=1 to add a stack
trace. A test still running after 60 seconds is reported (HARNESS_SLOW_SECONDS
changes that threshold).
)",
      program);
}

}  // namespace harness
