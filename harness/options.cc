/*
 * Turns the command line and a snapshot of environment variables into an Options value, or into an
 * Error with the text for the user. parse_options first runs lex, which sorts the arguments into a
 * RawCommandLine without judging their values, then interpret, which passes one Options through
 * the read_ functions in a fixed order. The first error ends the work. The environment is read
 * only in EnvironmentOptions::from_process, so parsing depends on nothing but its two inputs.
 */
#include "harness/options.h"

#include <fmt/core.h>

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
#include <utility>
#include <vector>

namespace harness {
namespace {

// How the lexer treats one option. takes_argument decides whether text after the name is consumed,
// and repeatable is checked once the whole command line has been split.
struct OptionSpec {
  std::string_view long_name;  // empty for short-only options
  char short_name;             // '\0' for long-only options
  bool takes_argument;
  bool repeatable;
};

// The values index both kSpecs and RawCommandLine::values, so each must stand at the same position
// as its row in kSpecs.
enum OptionId : std::size_t {
  kIncludeIgnored,
  kIgnored,
  kExcludeShouldFail,
  kTest,
  kBench,
  kList,
  kLogfile,
  kNoCapture,
  // The old spelling has an id of its own, so it may be given together with --no-capture;
  // read_counts_and_threads joins the two.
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
  // Must stay last: its value is the number of options and sizes both arrays.
  kOptionCount,
};

// One row per OptionId, in the same order. Swapping two rows still compiles but makes one option
// act as another, so add or move a row together with its id.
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

// The name used in error text, without dashes; a short-only option falls back to its letter.
std::string display_name(const OptionSpec& option_spec) {
  return option_spec.long_name.empty() ? std::string(1, option_spec.short_name)
                                       : std::string(option_spec.long_name);
}

// What the command line said, before any meaning is given to it.
struct RawCommandLine {
  // A flag stores an empty string for each occurrence, so the size of the list counts uses for
  // flags and valued options alike.
  std::array<std::vector<std::string>, kOptionCount> values;  // one entry per occurrence
  std::vector<std::string> free;

  bool present(OptionId id) const { return !values[id].empty(); }
  // Null means the option was absent; "--logfile=" gives a pointer to an empty string instead. The
  // pointer leads into values and holds only while that list is unchanged.
  const std::string* value(OptionId id) const {
    return values[id].empty() ? nullptr : &values[id].front();
  }
};

std::optional<OptionId> find_long(std::string_view name) {
  for (std::size_t i = 0; i < kSpecs.size(); ++i) {
    // Short-only options have an empty long name. Skipping them keeps "--=x", whose name part is
    // empty, from matching -Z.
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

// Reads the long option args[i] ("--name" or "--name=value"), taking its argument from the next
// argument when it needs one and has none inline (advancing i).
Result<> lex_long(std::span<const std::string_view> args, std::size_t& i, RawCommandLine& out) {
  // lex calls this only for arguments longer than two characters that begin with "--", so
  // substr(2) leaves at least one character.
  std::string_view name = args[i].substr(2);
  std::optional<std::string_view> inline_value;
  // Only the first '=' splits, so "--skip=a=b" gives the option skip the value "a=b".
  if (const auto eq = name.find('='); eq != std::string_view::npos) {
    inline_value = name.substr(eq + 1);
    name = name.substr(0, eq);
  }
  const auto id = find_long(name);
  if (!id) {
    return Error{fmt::format("Unrecognized option: '{}'", name)};
  }
  if (!kSpecs[*id].takes_argument) {
    // The optional tells "no value" from "empty value": "--list=" is refused as well.
    if (inline_value) {
      return Error{fmt::format("Option '{}' does not take an argument", name)};
    }
    out.values[*id].emplace_back();
  } else if (inline_value) {
    // An inline value counts even when empty, so "--color=" does not reach for the next argument.
    out.values[*id].emplace_back(*inline_value);
  } else if (i + 1 < args.size()) {
    // The next argument is taken whatever it looks like: "--skip --list" stores "--list" as the
    // text to skip and does not turn listing on. The increment keeps lex from reading it again.
    out.values[*id].emplace_back(args[++i]);
  } else {
    return Error{fmt::format("Argument to option '{}' missing", name)};
  }
  return {};
}

// Reads the short flags in args[i] ("-qh"); one that takes an argument ends the group and takes
// the rest of it ("-Zvalue") or the next argument (advancing i).
Result<> lex_short(std::span<const std::string_view> args, std::size_t& i, RawCommandLine& out) {
  const std::string_view arg = args[i];
  // Starts at 1 to pass over the dash. In "-qZunstable-options", q is stored as a flag, then Z
  // takes "unstable-options" as its value and the loop ends.
  for (std::size_t k = 1; k < arg.size(); ++k) {
    const auto id = find_short(arg[k]);
    if (!id) {
      return Error{fmt::format("Unrecognized option: '{}'", arg[k])};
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
      return Error{fmt::format("Argument to option '{}' missing", arg[k])};
    }
    // The value used up the rest of the group, or the letter was the last one, so nothing is left
    // to read here.
    break;
  }
  return {};
}

// Splits the arguments into options and free arguments; "--" ends the options.
Result<> lex(std::span<const std::string_view> args, RawCommandLine& out) {
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is too short to be an option and becomes a free argument. After "--" everything
    // is free, even a second "--".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      out.free.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (Result<> lexed = arg[1] == '-' ? lex_long(args, i, out) : lex_short(args, i, out);
               !lexed.ok()) {
      return lexed;
    }
  }
  // Repeats are looked for only after the whole line has been split, so "--list --list --bogus"
  // reports the unknown option and not the repeated one.
  for (std::size_t i = 0; i < kSpecs.size(); ++i) {
    if (!kSpecs[i].repeatable && out.values[i].size() > 1) {
      return Error{fmt::format("Option '{}' given more than once", display_name(kSpecs[i]))};
    }
  }
  return {};
}

// Unsigned decimal as the usual integer parsers read it (an optional leading '+'); the error text
// names what was wrong.
Result<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.empty()) {
    return Error{"cannot parse integer from empty string"};
  }
  std::string_view digits = text;
  // A lone "+" keeps its sign and so fails the digit check below; "+5" reads as 5.
  if (digits.front() == '+' && digits.size() > 1) {
    digits.remove_prefix(1);
  }
  // Checked before the conversion so that a long run of digits followed by a letter is called an
  // invalid digit, not a number that is too large. Signs other than the leading '+', and spaces,
  // are refused here.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Error{"invalid digit found in string"};
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return Error{"number too large to fit in target type"};
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return Error{"invalid digit found in string"};
  }
  return value;
}

// The caller supplies the quotes and the noun: what = "\"json\" format" gives: the "json" format
// is only accepted with -Z unstable-options.
std::string unstable_refusal(std::string_view what) {
  return fmt::format("the {} is only accepted with -Z unstable-options", what);
}

// Reads "50,100" as a warning at 50 ms and a critical limit at 100 ms. The split is at the first
// comma, so a second comma or a space lands in a number and fails there. Every fault gives
// nullopt; apply_time_env words the message.
std::optional<TimeThreshold> parse_threshold(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) {
    return std::nullopt;
  }
  const auto warn = parse_unsigned(text.substr(0, comma));
  const auto critical = parse_unsigned(text.substr(comma + 1));
  if (!warn.ok() || !critical.ok()) {
    return std::nullopt;
  }
  const std::uint64_t w = warn.value();
  const std::uint64_t c = critical.value();
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // With w <= c already required, bounding c bounds both numbers. Equal limits are allowed.
  if (w > c || c > kMax) {
    return std::nullopt;
  }
  return TimeThreshold{std::chrono::milliseconds(w), std::chrono::milliseconds(c)};
}

// An unset variable leaves target at the value it came with. A variable that is set must parse, so
// an empty one is an error, and target changes only on success.
Result<> apply_time_env(const std::optional<std::string>& value, std::string_view variable,
                        TimeThreshold& target) {
  if (!value) {
    return {};
  }
  const auto threshold = parse_threshold(*value);
  if (!threshold) {
    return Error{
        fmt::format("{} is `{}`, should be `WARN_MS,CRITICAL_MS` with WARN_MS <= CRITICAL_MS",
                    variable, *value)};
  }
  target = *threshold;
  return {};
}

// How one number is taken: from its option when given, else from its environment variable when
// set. Values that do not read as a number, 0 where a positive number is needed, or values above
// `max` are refused in the words of the option or of the variable.
struct NumberRule {
  std::string_view option;    // without "--"; empty when only the environment sets the number
  std::string_view variable;  // HARNESS_...
  bool positive;
  // Checked only on the environment path. The one rule that lowers it has no option.
  std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
};

// The number, none (neither the option nor the variable is set), or the refusal.
using NumberTaken = Result<std::optional<std::uint64_t>>;

// Keeps the parser's own reason in the message: "--test-threads x" ends in "(error: invalid digit
// found in string)". Zero has a message of its own, because it does parse as a number.
NumberTaken number_from_option(const NumberRule& rule, const std::string& text) {
  const Result<std::uint64_t> parsed = parse_unsigned(text);
  if (!parsed.ok()) {
    return Error{fmt::format("argument for --{} must be a number{} (error: {})", rule.option,
                             rule.positive ? " > 0" : "", parsed.error().message)};
  }
  const std::uint64_t value = parsed.value();
  if (rule.positive && value == 0) {
    return Error{fmt::format("argument for --{} must not be 0", rule.option)};
  }
  return std::optional<std::uint64_t>(value);
}

NumberTaken number_from_environment(const NumberRule& rule, const std::string& text) {
  const Result<std::uint64_t> parsed = parse_unsigned(text);
  // The order matters: value() is read only once ok() has held. Unlike the option path, all three
  // faults share one message.
  if (!parsed.ok() || (rule.positive && parsed.value() == 0) || parsed.value() > rule.max) {
    return Error{fmt::format("{} is `{}`, should be {}.", rule.variable, text,
                             rule.positive ? "a positive integer" : "a number")};
  }
  return std::optional<std::uint64_t>(parsed.value());
}

// The number from the option, else from the environment, else none; or the refusal.
NumberTaken take_number(const NumberRule& rule, const std::string* option_text,
                        const std::optional<std::string>& env_text) {
  // A given option ends the search, so a malformed variable does no harm when the option is
  // present.
  if (option_text != nullptr) {
    return number_from_option(rule, *option_text);
  }
  if (env_text) {
    return number_from_environment(rule, *env_text);
  }
  return std::optional<std::uint64_t>();
}

// The words an option with a fixed set of values accepts, and what each means.
template <typename Value>
struct Word {
  std::string_view word;
  Value value;
};

constexpr std::array<Word<ColorChoice>, 3> kColorWords = {{
    {"auto", ColorChoice::kAuto},
    {"always", ColorChoice::kAlways},
    {"never", ColorChoice::kNever},
}};

constexpr std::array<Word<ReportFormat>, 4> kFormatWords = {{
    {"pretty", ReportFormat::kPretty},
    {"terse", ReportFormat::kTerse},
    {"json", ReportFormat::kJson},
    {"junit", ReportFormat::kJunit},
}};

// Matches the whole word with case kept, so "Auto" is not "auto". nullopt leaves the wording of
// the error to the caller, which knows the option's name.
template <typename Value, std::size_t N>
std::optional<Value> meaning_of(const std::array<Word<Value>, N>& words, std::string_view word) {
  for (const Word<Value>& entry : words) {
    if (entry.word == word) {
      return entry.value;
    }
  }
  return std::nullopt;
}

// Which cases: filters, skips, ignored cases, tests or benchmarks, listing.
Result<> read_selection(const RawCommandLine& raw, Options& opts) {
  // Free arguments become the filters, in the order given.
  opts.filters = raw.free;
  opts.exact = raw.present(kExact);
  opts.skip = raw.values[kSkip];
  opts.list = raw.present(kList);
  // False only for --bench without --test: neither flag gives true, and both together give true.
  opts.run_tests = !raw.present(kBench) || raw.present(kTest);
  if (raw.present(kIncludeIgnored) && raw.present(kIgnored)) {
    return Error{"the options --include-ignored and --ignored are mutually exclusive"};
  }
  if (raw.present(kIncludeIgnored)) {
    opts.run_ignored = RunIgnored::kAlso;
  } else if (raw.present(kIgnored)) {
    opts.run_ignored = RunIgnored::kOnly;
  }
  return {};
}

// How the cases run: capture, worker threads and the slow-case threshold. Listing runs nothing,
// so it leaves the run's environment variables unread.
Result<> read_counts_and_threads(const RawCommandLine& raw, const EnvironmentOptions& env,
                                 Options& opts) {
  // Any value of the variable except "0" turns capture off, an empty one included.
  opts.nocapture = raw.present(kNoCapture) || raw.present(kNocaptureAlias) ||
                   (env.nocapture && *env.nocapture != "0");
  const NumberRule threads{"test-threads", "HARNESS_TEST_THREADS", true};
  const NumberTaken taken_threads =
      take_number(threads, raw.value(kTestThreads), opts.list ? std::nullopt : env.test_threads);
  if (!taken_threads.ok()) {
    return taken_threads.error();
  }
  // With neither source set, opts.test_threads keeps its default.
  if (const std::optional<std::uint64_t>& count = taken_threads.value()) {
    opts.test_threads = static_cast<std::size_t>(*count);
  }
  // Only the environment sets this number, so the option name is empty and the option text below
  // is null. The limit is the largest unsigned value.
  const NumberRule slow{"", "HARNESS_SLOW_SECONDS", true, std::numeric_limits<unsigned>::max()};
  const NumberTaken taken_slow =
      take_number(slow, nullptr, opts.list ? std::nullopt : env.slow_seconds);
  if (!taken_slow.ok()) {
    return taken_slow.error();
  }
  if (const std::optional<std::uint64_t>& seconds = taken_slow.value()) {
    opts.slow_after = std::chrono::seconds(*seconds);
  }
  return {};
}

// The form of the report: pretty or terse (json and junit behind -Z), colour, shown output and the
// deprecated log file.
Result<> read_output_form(const RawCommandLine& raw, bool unstable, Options& opts) {
  opts.show_output = raw.present(kShowOutput);
  if (const std::string* path = raw.value(kLogfile)) {
    opts.logfile = *path;
    // The warning is stored in opts and not printed here.
    opts.warnings.emplace_back("warning: `--logfile` is deprecated");
  }
  if (const std::string* color = raw.value(kColor)) {
    const auto choice = meaning_of(kColorWords, *color);
    if (!choice) {
      return Error{
          fmt::format("argument for --color must be auto, always, or never (was {})", *color)};
    }
    opts.color = *choice;
  }
  // --quiet sets only the starting point. A --format given as well replaces it, so "-q --format
  // pretty" is pretty wherever the two stand on the line.
  opts.format = raw.present(kQuiet) ? ReportFormat::kTerse : ReportFormat::kPretty;
  if (const std::string* format = raw.value(kFormat)) {
    const auto form = meaning_of(kFormatWords, *format);
    if (!form) {
      return Error{fmt::format(
          "argument for --format must be pretty, terse, json or junit (was {})", *format)};
    }
    // Tested after the lookup, so a misspelt format is reported as unknown and not as unstable.
    if ((*form == ReportFormat::kJson || *form == ReportFormat::kJunit) && !unstable) {
      return Error{unstable_refusal(fmt::format("\"{}\" format", *format))};
    }
    opts.format = *form;
  }
  return {};
}

// Fills opts.time only when --report-time or --ensure-time is present; otherwise the time
// variables are not looked at, and a malformed one goes unreported. --ensure-time alone is enough
// to turn timing on.
Result<> read_time_limits(const RawCommandLine& raw, const EnvironmentOptions& env, Options& opts) {
  if (!raw.present(kReportTime) && !raw.present(kEnsureTime)) {
    return {};
  }
  TimeOptions time;
  time.fail_on_critical = raw.present(kEnsureTime);
  // The list is built before the loop starts, so all three variables are applied; the loop then
  // returns the first failure in the order unit, integration, doc. opts.time is still unset at
  // that point.
  for (Result<> applied :
       {apply_time_env(env.time_unit, "HARNESS_TEST_TIME_UNIT", time.unit),
        apply_time_env(env.time_integration, "HARNESS_TEST_TIME_INTEGRATION", time.integration),
        apply_time_env(env.time_doc, "HARNESS_TEST_TIME_DOCTEST", time.doc)}) {
    if (!applied.ok()) {
      return applied;
    }
  }
  opts.time = time;
  return {};
}

// The options behind -Z unstable-options: refused without it, read with it.
Result<> read_unstable(const RawCommandLine& raw, const EnvironmentOptions& env, bool unstable,
                       Options& opts) {
  // The order decides which flag is named when several are refused: "--shuffle --report-time"
  // names report-time.
  constexpr std::array<std::pair<OptionId, std::string_view>, 6> kUnstableFlags = {{
      {kReportTime, "report-time"},
      {kEnsureTime, "ensure-time"},
      {kShuffle, "shuffle"},
      {kShuffleSeed, "shuffle-seed"},
      {kFailFast, "fail-fast"},
      {kExcludeShouldFail, "exclude-should-fail"},
  }};
  if (!unstable) {
    for (const auto& [id, name] : kUnstableFlags) {
      if (raw.present(id)) {
        return Error{unstable_refusal(fmt::format("\"{}\" flag", name))};
      }
    }
    // Returning here also leaves the shuffle and time variables unread, so without the switch they
    // have no effect and raise no error.
    return {};
  }
  opts.fail_fast = raw.present(kFailFast);
  opts.exclude_should_fail = raw.present(kExcludeShouldFail);
  if (Result<> limits = read_time_limits(raw, env, opts); !limits.ok()) {
    return limits;
  }
  // Not marked positive, because 0 is an acceptable seed.
  const NumberRule seed{"shuffle-seed", "HARNESS_TEST_SHUFFLE_SEED", false};
  const NumberTaken taken_seed = take_number(seed, raw.value(kShuffleSeed), env.shuffle_seed);
  if (!taken_seed.ok()) {
    return taken_seed.error();
  }
  opts.shuffle_seed = taken_seed.value();
  // A seed from either source turns shuffling on by itself. Without one, --shuffle or a variable
  // other than "0" does so and leaves shuffle_seed empty. This must follow the line that sets the
  // seed.
  opts.shuffle = opts.shuffle_seed.has_value() || raw.present(kShuffle) ||
                 (env.shuffle && *env.shuffle != "0");
  return {};
}

// Whether -Z unstable-options was given; any other -Z value is refused.
Result<bool> read_unstable_switch(const RawCommandLine& raw) {
  // -Z may be repeated, so each value is checked; one unknown value refuses the line even beside a
  // good one.
  for (const std::string& z : raw.values[kUnstable]) {
    if (z != "unstable-options") {
      return Error{"Unrecognized option to `Z`"};
    }
  }
  return raw.present(kUnstable);
}

// Gives meaning to a lexed command line. The parts run in this order so that, of several faults,
// the same one is reported first.
Result<Options> interpret(const RawCommandLine& raw, const EnvironmentOptions& env) {
  Options opts;
  // Help wins over everything checked below, so "--help --color x" still returns help, with the
  // other options at their defaults. Errors from lex come earlier and are not covered.
  if (raw.present(kHelp)) {
    opts.help = true;
    return opts;
  }
  const Result<bool> unstable = read_unstable_switch(raw);
  if (!unstable.ok()) {
    return unstable.error();
  }
  const bool unstable_on = unstable.value();
  // Each part runs only if those before it succeeded. read_selection must stay ahead of
  // read_counts_and_threads, which reads opts.list.
  Result<> read = read_selection(raw, opts);
  if (read.ok()) {
    read = read_counts_and_threads(raw, env, opts);
  }
  if (read.ok()) {
    read = read_output_form(raw, unstable_on, opts);
  }
  if (read.ok()) {
    read = read_unstable(raw, env, unstable_on, opts);
  }
  if (!read.ok()) {
    return read.error();
  }
  return opts;
}

// Null from getenv means unset. A variable set to nothing gives an empty string instead, which the
// number and limit parsers refuse. The text is copied, so later changes to the environment do not
// reach it.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// What --help prints after its first line.
constexpr std::string_view kUsageBody = R"(
Runs the cases of this program, a line for each, then a summary. Exit status: 0 when
every chosen case passed, 101 when one failed or the command line was wrong.

Choosing cases
  FILTERS...            run only cases whose names contain one of these texts
                        (none given: every case not marked ignored)
  --exact               a filter must equal the whole name
  --skip FILTER         leave out cases whose names contain FILTER; repeatable
  --ignored             run only the cases marked ignored
  --include-ignored     run the ignored cases as well as the others
  --test                run the cases (the default)
  --bench               run benchmarks instead: every case is reported as ignored
  --list                print the chosen cases' names, one a line, instead of running

Running them
  --test-threads n_threads
                        how many cases run at once (default: HARNESS_TEST_THREADS,
                        else one per processor)
  --no-capture          let cases write to the terminal as they go, instead of keeping
                        their output for the report (--nocapture: old spelling)

The report
  --format pretty|terse|json|junit
                        pretty, a line per case (default); terse, a character per case;
                        json events and a junit document need -Z unstable-options
  -q, --quiet           the same as --format terse
  --color auto|always|never
                        auto (default): colour when standard output is a terminal and
                        the cases run on one thread
  --show-output         show what passing cases wrote too, not only failing ones
  --logfile PATH        also write each case's result to PATH (deprecated)
  -h, --help            print this text

Unstable options (refused unless -Z unstable-options comes with them)
  -Z unstable-options   accept the options below and the json and junit forms
  --report-time         show how long each case took, coloured by its time limits
  --ensure-time         as --report-time, and fail a case over its critical limit
  --shuffle             run the cases in a random order; the seed is printed
  --shuffle-seed SEED   run them in the order that SEED gives
  --fail-fast           stop at the first failed case
  --exclude-should-fail leave out cases that are expected to fail

Environment variables (an option on the command line wins)
  HARNESS_TEST_THREADS=N
                        cases at once (default: one per processor)
  HARNESS_TEST_NOCAPTURE=1
                        as --no-capture; unset or 0 keeps output (default)
  HARNESS_SLOW_SECONDS=N
                        name a case still running after N seconds (default: 60)
  HARNESS_BACKTRACE=1   add a stack trace to each failure; unset or 0: none (default)
  HARNESS_TEST_SHUFFLE=1
                        as --shuffle, with -Z unstable-options (default: unset)
  HARNESS_TEST_SHUFFLE_SEED=SEED
                        as --shuffle-seed, with -Z unstable-options (default: unset)
  HARNESS_TEST_TIME_UNIT=WARN_MS,CRITICAL_MS
                        time limits of unit cases (default: 50,100)
  HARNESS_TEST_TIME_INTEGRATION=WARN_MS,CRITICAL_MS
                        time limits of integration cases (default: 500,1000)
  HARNESS_TEST_TIME_DOCTEST=WARN_MS,CRITICAL_MS
                        time limits of documentation cases (default: 500,1000)
)";

}  // namespace

// Returns a reference into this object, so it must not outlive the TimeOptions. kUnknown leaves
// the switch and gets the unknown limits after it, as would a value outside the enum.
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

// Takes plain copies and checks nothing. Faults show up only when parse_options uses a value, and
// a variable that the chosen options make irrelevant is not judged.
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

// args must not include the program's own name: reading starts at the first element, which would
// become a filter. lex copies the text it keeps into strings, so the views need to last only for
// this call.
Result<Options> parse_options(std::span<const std::string_view> args,
                              const EnvironmentOptions& env) {
  RawCommandLine raw;
  if (Result<> lexed = lex(args, raw); !lexed.ok()) {
    return lexed.error();
  }
  return interpret(raw, env);
}

// Only the first line goes through fmt::format. The body is appended as it stands, so braces added
// to it later would print literally.
std::string usage_text(std::string_view program) {
  return fmt::format("Usage: {} [OPTIONS] [FILTERS...]\n", program) + std::string(kUsageBody);
}

}  // namespace harness
