// The harness's command line: the option lexer and the interpreter on an argument vector and the
// harness's environment variables. The input is NUL-separated pieces; a piece whose first byte is
// 1 to 8 sets the environment variable of that number (in EnvironmentOptions order) to the rest,
// every other piece is one argument. Whatever the command line, parsing gives options or a message;
// and options, written back as the canonical command line that asks for them, parse to the same
// options.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/options.h"
#include "testkit/fuzz_target.h"

namespace options_fuzz {

namespace {

using harness::ColorChoice;
using harness::EnvironmentOptions;
using harness::Options;
using ParsedOptions = harness::Result<harness::Options>;
using harness::ReportFormat;
using harness::RunIgnored;

// Position decides meaning: a piece starting with byte 1 sets test_threads and one starting with
// byte 8 sets slow_seconds. Reordering the entries changes what existing inputs do.
constexpr std::array<std::optional<std::string> EnvironmentOptions::*, 8> kVariables = {
    &EnvironmentOptions::test_threads, &EnvironmentOptions::nocapture,
    &EnvironmentOptions::shuffle,      &EnvironmentOptions::shuffle_seed,
    &EnvironmentOptions::time_unit,    &EnvironmentOptions::time_integration,
    &EnvironmentOptions::time_doc,     &EnvironmentOptions::slow_seconds,
};

// kAuto leaves the switch for the final return, so every path returns a word while the switch
// still names each enumerator.
std::string_view color_word(ColorChoice color) {
  switch (color) {
    case ColorChoice::kAlways:
      return "always";
    case ColorChoice::kNever:
      return "never";
    case ColorChoice::kAuto:
      break;
  }
  return "auto";
}

std::string_view format_word(ReportFormat format) {
  switch (format) {
    case ReportFormat::kTerse:
      return "terse";
    case ReportFormat::kJson:
      return "json";
    case ReportFormat::kJunit:
      return "junit";
    case ReportFormat::kPretty:
      break;
  }
  return "pretty";
}

// The command line that asks for `o`, each option spelled one way, values as separate arguments.
std::vector<std::string> canonical_arguments(const Options& o) {
  std::vector<std::string> args;
  auto flag = [&args](bool on, const char* name) {
    if (on) {
      args.emplace_back(name);
    }
  };
  flag(o.exact, "--exact");
  flag(o.list, "--list");
  for (const std::string& skip : o.skip) {
    args.insert(args.end(), {"--skip", skip});
  }
  flag(o.run_ignored == RunIgnored::kAlso, "--include-ignored");
  flag(o.run_ignored == RunIgnored::kOnly, "--ignored");
  flag(!o.run_tests, "--bench");
  flag(o.nocapture, "--no-capture");
  if (o.test_threads) {
    args.insert(args.end(), {"--test-threads", std::to_string(*o.test_threads)});
  }
  flag(o.show_output, "--show-output");
  if (o.logfile) {
    args.insert(args.end(), {"--logfile", *o.logfile});
  }
  // Colour and format are written even when they hold their defaults, so the second parse never
  // depends on a default for them.
  args.insert(args.end(), {"--color", std::string(color_word(o.color))});
  args.insert(args.end(), {"--format", std::string(format_word(o.format))});
  // Covers the options that are written together with `-Z unstable-options`. A seed needs no term
  // of its own, because the target checks that a seed implies shuffle.
  const bool unstable = o.fail_fast || o.exclude_should_fail || o.time || o.shuffle ||
                        o.format == ReportFormat::kJson || o.format == ReportFormat::kJunit;
  if (unstable) {
    args.insert(args.end(), {"-Z", "unstable-options"});
  }
  flag(o.fail_fast, "--fail-fast");
  flag(o.exclude_should_fail, "--exclude-should-fail");
  if (o.time) {
    // Only the choice between failing and reporting is spelled out. The thresholds get no
    // argument, so the second parse must find them again from the same environment.
    args.emplace_back(o.time->fail_on_critical ? "--ensure-time" : "--report-time");
  }
  // With a seed, `--shuffle` is left out, so the round trip also tests that shuffle comes back on
  // without it.
  if (o.shuffle_seed) {
    args.insert(args.end(), {"--shuffle-seed", std::to_string(*o.shuffle_seed)});
  } else {
    flag(o.shuffle, "--shuffle");
  }
  // Ends the options, so a filter that looks like one, such as `--list`, is read back as a filter.
  args.emplace_back("--");
  args.insert(args.end(), o.filters.begin(), o.filters.end());
  return args;
}

bool same_threshold(const harness::TimeThreshold& a, const harness::TimeThreshold& b) {
  return a.warn == b.warn && a.critical == b.critical;
}

bool same_time(const std::optional<harness::TimeOptions>& a,
               const std::optional<harness::TimeOptions>& b) {
  // If either side is absent, they are equal only when both are; past this point both can be
  // dereferenced.
  if (!a || !b) {
    return a.has_value() == b.has_value();
  }
  return a->fail_on_critical == b->fail_on_critical && same_threshold(a->unit, b->unit) &&
         same_threshold(a->integration, b->integration) && same_threshold(a->doc, b->doc) &&
         same_threshold(a->unknown, b->unknown);
}

// Compares field by field, so a field added to Options goes unchecked until it is added here.
// slow_after and warnings have no canonical argument and must come out the same from the
// environment.
bool same(const Options& a, const Options& b) {
  return a.help == b.help && a.list == b.list && a.filters == b.filters && a.exact == b.exact &&
         a.skip == b.skip && a.run_ignored == b.run_ignored && a.run_tests == b.run_tests &&
         a.exclude_should_fail == b.exclude_should_fail && a.logfile == b.logfile &&
         a.nocapture == b.nocapture && a.show_output == b.show_output && a.format == b.format &&
         a.color == b.color && a.test_threads == b.test_threads && same_time(a.time, b.time) &&
         a.shuffle_seed == b.shuffle_seed && a.shuffle == b.shuffle && a.fail_fast == b.fail_fast &&
         a.slow_after == b.slow_after && a.warnings == b.warnings;
}

ParsedOptions parse(const std::vector<std::string>& args, const EnvironmentOptions& env) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  return harness::parse_options(views, env);
}

}  // namespace

FUZZ_TARGET(options_fuzz) {
  std::vector<std::string> args;
  EnvironmentOptions env;
  for (std::string_view piece : testkit::fuzz::split(testkit::fuzz::as_text(data, size), '\0')) {
    // An empty piece gets tag 0 and becomes an empty argument. The cast keeps bytes from 0x80 up
    // from turning negative where char is signed.
    const auto tag = piece.empty() ? 0U : static_cast<unsigned char>(piece.front());
    if (tag >= 1 && tag <= kVariables.size()) {
      // A piece holding only its tag sets the variable to an empty string, which differs from
      // leaving it unset; a later piece with the same tag replaces the value.
      env.*kVariables[tag - 1] = std::string(piece.substr(1));
    } else {
      args.emplace_back(piece);
    }
  }

  const ParsedOptions parsed = parse(args, env);
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error().message.empty());
    // Parsing the same input twice must fail with the same message, so an error that depends on
    // leftover state shows up here.
    const ParsedOptions again = parse(args, env);
    FUZZ_CHECK(!again.ok() && again.error().message == parsed.error().message);
    return 0;
  }
  const Options& options = parsed.value();
  if (options.help) {
    return 0;  // help is printed whatever else the command line holds
  }
  // An explicit thread count of zero must have been refused as an error, never passed on as an
  // option.
  FUZZ_CHECK(!options.test_threads || *options.test_threads > 0);
  FUZZ_CHECK(!options.shuffle_seed || options.shuffle);
  if (options.time) {
    for (const harness::TimeThreshold* threshold :
         {&options.time->unit, &options.time->integration, &options.time->doc}) {
      FUZZ_CHECK(threshold->warn <= threshold->critical);
    }
  }
  // The environment is passed again unchanged, so the canonical arguments must give the same
  // result alongside whatever variables the input set.
  const ParsedOptions again = parse(canonical_arguments(options), env);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(same(again.value(), options));
  return 0;
}

}  // namespace options_fuzz
