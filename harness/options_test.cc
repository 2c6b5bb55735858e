/*
 * Feeds literal argument lists and hand-built EnvironmentOptions values to the option parser and
 * checks either the resulting Options or the exact error message. Checks of accepted input go
 * through parsed_ok, which fails the case on a parse error and otherwise hands over the Options;
 * the tables of rejected input call parse_options directly because they need the error. The
 * environment is passed in as a value, so variables set in the surrounding shell do not reach
 * these cases. The cases share no mutable state and may run in any order. A case takes part only
 * if it is also entered in the table that options_cases returns.
 */
#include "harness/options.h"

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace options_test {
namespace {

// The vector backs the span for the duration of the call. Options keeps its strings by value, so
// nothing in the result refers to the vector once it is gone.
Result<Options> parse(std::initializer_list<std::string_view> args,
                      const EnvironmentOptions& env = {}) {
  const std::vector<std::string_view> list(args);
  return parse_options(list, env);
}

Options parsed_ok(std::initializer_list<std::string_view> args,
                  const EnvironmentOptions& env = {}) {
  Result<Options> parsed = parse(args, env);
  // HARNESS_FAIL has to leave the function here: value() on a Result that holds an error throws
  // std::bad_variant_access, which would hide the parser's message.
  if (!parsed.ok()) {
    HARNESS_FAIL("unexpected option error: {}", parsed.error().message);
  }
  // value() returns an lvalue reference into the local Result, so without the move the whole
  // Options would be copied.
  return std::move(parsed.value());
}

// An environment with one variable set.
EnvironmentOptions env_with(std::optional<std::string> EnvironmentOptions::*variable,
                            std::string value) {
  EnvironmentOptions env;
  // The pointer to member picks the field: env_with(&EnvironmentOptions::shuffle_seed, "abc") sets
  // shuffle_seed and leaves the other variables unset, which the parser sees as absent rather than
  // empty.
  env.*variable = std::move(value);
  return env;
}

HARNESS_CASE_SCOPE(options);

// Messages are compared whole, so a change of wording in the parser must be made here too. They
// stand without the "error: " prefix, which print_error in run.cc adds.
HARNESS_CASE(invalid_command_lines_give_their_messages) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view message;
  };
  // Some rows fix which of two outcomes wins. An unknown option is reported even when --help
  // follows it, and an unknown format such as xml gets the message about its value although -Z is
  // missing too. "--test-threads=" passes an empty value, which is a number error, while a final
  // "--skip" has no value at all and is reported as missing. "-q" and "--quiet" count as one
  // option given twice.
  const Case kCases[] = {
      {{"--include-ignored", "--ignored"},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "two"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads="},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
       "string)"},
      {{"--test-threads", "-1"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "99999999999999999999999"},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in "
       "target type)"},
      {{"--format", "xml"}, "argument for --format must be pretty, terse, json or junit (was xml)"},
      {{"--color", "sometimes"},
       "argument for --color must be auto, always, or never (was sometimes)"},
      {{"--format", "json"}, "the \"json\" format is only accepted with -Z unstable-options"},
      {{"--format=junit"}, "the \"junit\" format is only accepted with -Z unstable-options"},
      {{"--shuffle"}, "the \"shuffle\" flag is only accepted with -Z unstable-options"},
      {{"--shuffle-seed", "3"},
       "the \"shuffle-seed\" flag is only accepted with -Z unstable-options"},
      {{"--fail-fast"}, "the \"fail-fast\" flag is only accepted with -Z unstable-options"},
      {{"--report-time"}, "the \"report-time\" flag is only accepted with -Z unstable-options"},
      {{"--ensure-time"}, "the \"ensure-time\" flag is only accepted with -Z unstable-options"},
      {{"--exclude-should-fail"},
       "the \"exclude-should-fail\" flag is only accepted with -Z unstable-options"},
      {{"-Z", "unstable-options", "--shuffle-seed", "x"},
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
      {{"-Z", "everything"}, "Unrecognized option to `Z`"},
      {{"--frobnicate"}, "Unrecognized option: 'frobnicate'"},
      {{"-x"}, "Unrecognized option: 'x'"},
      {{"--frobnicate", "--help"}, "Unrecognized option: 'frobnicate'"},
      {{"--exact=yes"}, "Option 'exact' does not take an argument"},
      {{"--skip"}, "Argument to option 'skip' missing"},
      {{"--format", "pretty", "--format", "terse"}, "Option 'format' given more than once"},
      {{"-q", "--quiet"}, "Option 'quiet' given more than once"},
  };
  for (const Case& c : kCases) {
    // The empty braces make an EnvironmentOptions with no variable set, so the message can come
    // only from the arguments.
    const Result<Options> parsed = parse_options(c.args, {});
    // This check must come before the next one, because error() on a successful Result throws
    // std::bad_variant_access.
    HARNESS_CHECK_MSG(!parsed.ok(), "{} was accepted", fmt::join(c.args, " "));
    HARNESS_CHECK_EQ(parsed.error().message, std::string(c.message), "error for {}",
                     fmt::join(c.args, " "));
  }
}

HARNESS_CASE(selection_and_output_options_are_read) {
  // Filters and options are mixed on purpose: "alpha" and "beta" are collected in order from
  // between the options, and after "--" even a word with leading dashes is a filter. Both "--skip
  // s1" and "--skip=s2" are used, to cover the two ways of giving a value.
  const Options o = parsed_ok({"alpha", "--exact", "--skip", "s1", "beta", "--skip=s2",
                               "--include-ignored", "--show-output", "-q", "--color", "never",
                               "--test-threads=4", "--", "--not-an-option"});
  HARNESS_CHECK_MSG(o.filters == (std::vector<std::string>{"alpha", "beta", "--not-an-option"}),
                    "filters, also after --: {}", fmt::join(o.filters, "|"));
  HARNESS_CHECK_MSG(o.skip == (std::vector<std::string>{"s1", "s2"}), "repeated --skip: {}",
                    fmt::join(o.skip, "|"));
  HARNESS_CHECK(o.exact && o.show_output);
  HARNESS_CHECK(o.run_ignored == RunIgnored::kAlso);
  HARNESS_CHECK(o.format == ReportFormat::kTerse);
  HARNESS_CHECK(o.color == ColorChoice::kNever);
  HARNESS_CHECK_EQ(o.test_threads, std::optional<std::size_t>(4), "threads");
  // Settings that the line does not mention keep their defaults; run_tests is the one that
  // defaults to true.
  HARNESS_CHECK(!o.help && !o.list && o.run_tests && !o.nocapture);

  // --bench alone switches the tests off, and adding --test brings them back.
  HARNESS_CHECK(parsed_ok({"--bench"}).run_tests == false);
  HARNESS_CHECK(parsed_ok({"--bench", "--test"}).run_tests);
  HARNESS_CHECK(parsed_ok({"--ignored"}).run_ignored == RunIgnored::kOnly);
  HARNESS_CHECK(parsed_ok({"--nocapture"}).nocapture);
  // An explicit --format overrides the terse form that -q would otherwise select.
  HARNESS_CHECK(parsed_ok({"-q", "--format", "pretty"}).format == ReportFormat::kPretty);
  // The same zero is an error without --help. With it the value is not complained about, so the
  // usage can still be shown, unlike the unknown option in the table above.
  HARNESS_CHECK(parsed_ok({"--test-threads", "0", "--help"}).help);
  const Options logged = parsed_ok({"--logfile", "/tmp/x.log"});
  // The count is checked first so that warnings[0] is not read from an empty vector.
  HARNESS_CHECK_EQ(logged.warnings.size(), 1u, "one warning");
  HARNESS_CHECK_EQ(logged.warnings[0], std::string("warning: `--logfile` is deprecated"),
                   "deprecation warning");
  HARNESS_CHECK_EQ(logged.logfile, std::optional<std::string>("/tmp/x.log"), "log path");
}

HARNESS_CASE(unstable_options_are_built_after_the_switch) {
  // The switch is accepted joined, as "-Zunstable-options", and as two words further down. The
  // seed "+17" shows that a leading plus sign is allowed and yields 17.
  const Options o = parsed_ok({"-Zunstable-options", "--format", "json", "--shuffle-seed", "+17",
                               "--fail-fast", "--ensure-time"});
  HARNESS_CHECK(o.format == ReportFormat::kJson);
  // --shuffle was not given: a seed alone turns shuffling on.
  HARNESS_CHECK(o.shuffle);
  HARNESS_CHECK_EQ(o.shuffle_seed, std::optional<std::uint64_t>(17), "seed");
  HARNESS_CHECK(o.fail_fast);
  // --ensure-time by itself creates the time settings, without --report-time. The has_value test
  // guards the dereference after it.
  HARNESS_CHECK(o.time.has_value() && o.time->fail_on_critical);
  HARNESS_CHECK(parsed_ok({"-Z", "unstable-options", "--format=junit"}).format ==
                ReportFormat::kJunit);
  // Shuffling without a seed leaves shuffle_seed empty; run_static_tables fills one in when the
  // run starts.
  HARNESS_CHECK(parsed_ok({"-Z", "unstable-options", "--shuffle"}).shuffle_seed == std::nullopt);
}

HARNESS_CASE(environment_supplies_defaults_and_is_checked) {
  // This environment is used three times: as it is, with a competing option, and with nocapture
  // changed to "0".
  EnvironmentOptions env;
  env.test_threads = "3";
  env.nocapture = "1";
  env.slow_seconds = "2";
  const Options o = parsed_ok({}, env);
  HARNESS_CHECK_EQ(o.test_threads, std::optional<std::size_t>(3), "threads from environment");
  HARNESS_CHECK(o.nocapture);
  HARNESS_CHECK_EQ(o.slow_after.count(), 2, "slow threshold");
  HARNESS_CHECK_EQ(parsed_ok({"--test-threads", "5"}, env).test_threads,
                   std::optional<std::size_t>(5), "the option wins over the environment");

  // The value counts, not just the presence of the variable: "0" leaves capturing on.
  env.nocapture = "0";
  HARNESS_CHECK(!parsed_ok({}, env).nocapture);

  struct Case {
    EnvironmentOptions env;
    std::vector<std::string_view> args;
    std::string_view message;
  };
  // These environments have names because the checks after the loop use them again, to show where
  // the same bad value is tolerated.
  const EnvironmentOptions zero_threads = env_with(&EnvironmentOptions::test_threads, "0");
  const EnvironmentOptions bad_slow = env_with(&EnvironmentOptions::slow_seconds, "soon");
  const EnvironmentOptions bad_seed = env_with(&EnvironmentOptions::shuffle_seed, "abc");
  // Rows that have both a bad variable and a bad option expect the option's message: "many" in the
  // environment with "--test-threads 0" reports the 0. 4294967296 is 2 to the power of 32, one
  // more than a 32-bit unsigned number can hold, and is refused like 0 or a word. "100,50"
  // consists of two valid numbers, but the warning time exceeds the critical one.
  const Case kCases[] = {
      {zero_threads, {}, "HARNESS_TEST_THREADS is `0`, should be a positive integer."},
      {env_with(&EnvironmentOptions::test_threads, "many"),
       {},
       "HARNESS_TEST_THREADS is `many`, should be a positive integer."},
      {env_with(&EnvironmentOptions::test_threads, "many"),
       {"--test-threads", "0"},
       "argument for --test-threads must not be 0"},
      {bad_slow, {}, "HARNESS_SLOW_SECONDS is `soon`, should be a positive integer."},
      {env_with(&EnvironmentOptions::slow_seconds, "0"),
       {},
       "HARNESS_SLOW_SECONDS is `0`, should be a positive integer."},
      {env_with(&EnvironmentOptions::slow_seconds, "4294967296"),
       {},
       "HARNESS_SLOW_SECONDS is `4294967296`, should be a positive integer."},
      {bad_seed,
       {"-Z", "unstable-options", "--shuffle-seed", ""},
       "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
       "string)"},
      {env_with(&EnvironmentOptions::time_unit, "100,50"),
       {"-Z", "unstable-options", "--report-time"},
       "HARNESS_TEST_TIME_UNIT is `100,50`, should be `WARN_MS,CRITICAL_MS` with WARN_MS <= "
       "CRITICAL_MS"},
      {bad_seed,
       {"-Z", "unstable-options"},
       "HARNESS_TEST_SHUFFLE_SEED is `abc`, should be a number."},
  };
  for (const Case& c : kCases) {
    const Result<Options> parsed = parse_options(c.args, c.env);
    // As in the table of bad command lines, success has to be ruled out before error() is called.
    HARNESS_CHECK_MSG(!parsed.ok(), "accepted: {}", c.message);
    HARNESS_CHECK_EQ(parsed.error().message, std::string(c.message), "environment error");
  }
  // Listing runs nothing, so it does not trip over run settings.
  HARNESS_CHECK(parsed_ok({"--list"}, zero_threads).list);
  HARNESS_CHECK(parsed_ok({"--list"}, bad_slow).list);
  // Without -Z the shuffle variables are not read at all.
  HARNESS_CHECK(!parsed_ok({}, bad_seed).shuffle);

  // HARNESS_TEST_SHUFFLE set to "0" does not cancel a seed that is given separately, so 9 still
  // arrives in shuffle_seed.
  EnvironmentOptions seeded;
  seeded.shuffle_seed = "9";
  seeded.shuffle = "0";
  HARNESS_CHECK_EQ(parsed_ok({"-Z", "unstable-options"}, seeded).shuffle_seed,
                   std::optional<std::uint64_t>(9), "seed from the environment");
  HARNESS_CHECK_EQ(
      parsed_ok({"-Z", "unstable-options", "--shuffle-seed", "4"}, seeded).shuffle_seed,
      std::optional<std::uint64_t>(4), "the option's seed wins");
  EnvironmentOptions shuffled;
  shuffled.shuffle = "1";
  HARNESS_CHECK(parsed_ok({"-Z", "unstable-options"}, shuffled).shuffle);
  shuffled.shuffle = "0";
  HARNESS_CHECK(!parsed_ok({"-Z", "unstable-options"}, shuffled).shuffle);

  EnvironmentOptions times;
  // The pair is the warning time and then the critical time in milliseconds, so critical becomes
  // 20. Only the integration threshold changes; the unit threshold keeps its default warning time
  // of 50.
  times.time_integration = "10,20";
  const Options timed = parsed_ok({"-Z", "unstable-options", "--report-time"}, times);
  HARNESS_CHECK_EQ(timed.time->threshold_for(CaseKind::kIntegration).critical.count(), 20,
                   "integration critical time");
  HARNESS_CHECK_EQ(timed.time->threshold_for(CaseKind::kUnit).warn.count(), 50, "unit default");
}

// The usage names every option and every variable the harness reads, and keeps the first line.
HARNESS_CASE(usage_names_every_option_and_variable) {
  const std::string usage = usage_text("/bin/suite");
  HARNESS_CHECK(usage.starts_with("Usage: /bin/suite [OPTIONS] [FILTERS...]\n\n"));
  // The trailing spaces in "--test " and "--shuffle " matter: without them "--test-threads" and
  // "--shuffle-seed" would satisfy the search. The "=" after the variable names does the same for
  // HARNESS_TEST_SHUFFLE and HARNESS_TEST_SHUFFLE_SEED.
  for (const std::string_view option : {"--include-ignored",
                                        "--ignored",
                                        "--test ",
                                        "--bench",
                                        "--list",
                                        "--logfile PATH",
                                        "--no-capture",
                                        "--nocapture",
                                        "--test-threads n_threads",
                                        "--skip FILTER",
                                        "-q, --quiet",
                                        "--exact",
                                        "--color auto|always|never",
                                        "--format pretty|terse|json|junit",
                                        "--show-output",
                                        "-h, --help",
                                        "-Z unstable-options",
                                        "--report-time",
                                        "--ensure-time",
                                        "--shuffle ",
                                        "--shuffle-seed SEED",
                                        "--fail-fast",
                                        "--exclude-should-fail",
                                        "HARNESS_TEST_THREADS=",
                                        "HARNESS_TEST_NOCAPTURE=",
                                        "HARNESS_SLOW_SECONDS=",
                                        "HARNESS_BACKTRACE=",
                                        "HARNESS_TEST_SHUFFLE=",
                                        "HARNESS_TEST_SHUFFLE_SEED=",
                                        "HARNESS_TEST_TIME_UNIT=",
                                        "HARNESS_TEST_TIME_INTEGRATION=",
                                        "HARNESS_TEST_TIME_DOCTEST="}) {
    HARNESS_CHECK_MSG(usage.find(option) != std::string::npos, "usage lacks {}", option);
  }
  // The defaults it states are the ones in force.
  const Options plain = parsed_ok({"-Z", "unstable-options", "--report-time"});
  // The expected text is built from parsed defaults, so with slow_after at 60 the usage must
  // contain "(default: 60)". Changing the default without the usage text fails here.
  HARNESS_CHECK(usage.find(fmt::format("(default: {})", plain.slow_after.count())) !=
                std::string::npos);
  // Unit gives "(default: 50,100)". Integration and doc share "(default: 500,1000)", so one
  // occurrence in the usage satisfies both. The threshold for unknown kinds is left out, as no
  // environment variable sets it.
  for (const CaseKind kind : {CaseKind::kUnit, CaseKind::kIntegration, CaseKind::kDoc}) {
    const TimeThreshold& t = plain.time->threshold_for(kind);
    const std::string stated = fmt::format("(default: {},{})", t.warn.count(), t.critical.count());
    HARNESS_CHECK_MSG(usage.find(stated) != std::string::npos, "usage lacks {}", stated);
  }
}

// A new case must be added here by hand. The array has static storage duration, so the span over
// it stays valid for the whole run.
constexpr TestCase kCases[] = {
    invalid_command_lines_give_their_messages_case,
    selection_and_output_options_are_read_case,
    unstable_options_are_built_after_the_switch_case,
    environment_supplies_defaults_and_is_checked_case,
    usage_names_every_option_and_variable_case,
};

}  // namespace
}  // namespace options_test

std::span<const TestCase> testing::options_cases() {
  return options_test::kCases;
}

}  // namespace harness
