// Runs several commands round-robin (A B C A B C ...), timing each start-to-exit, so that whatever
// else the machine does falls on all of them alike; then prints each command's median and spread
// and its ratio to the first command's median.
//
//   tovin_bench_interleave ROUNDS STDIN_FILE NAME=PROGRAM[,ARG...] ...
//
// Every run gets STDIN_FILE on standard input and /dev/null as standard output and error. The
// first ROUNDS / 10 rounds warm up and are not counted.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace {

// One command of the comparison. argv starts with the program itself, and micros gains one entry
// per counted round, so the subjects end with equally many samples.
struct Subject {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> micros;
};

// Splits at the first '=' only, so a later one stays in an argument: "a=/bin/x,--k=v" gives the
// name a and argv {"/bin/x", "--k=v"}. A comma cannot be escaped, and two in a row make an empty
// argument.
Subject parse_subject(std::string_view subject_text) {
  const std::size_t eq = subject_text.find('=');
  if (eq == std::string_view::npos) {
    throw std::invalid_argument("expected NAME=PROGRAM[,ARG...]: " + std::string(subject_text));
  }
  Subject subject{std::string(subject_text.substr(0, eq)), {}, {}};
  std::string_view rest = subject_text.substr(eq + 1);
  while (true) {
    const std::size_t comma = rest.find(',');
    // With no comma left, substr(0, npos) takes the whole remainder, so the last piece is stored
    // before the loop ends. argv therefore has at least one entry, which run_once needs for
    // argv[0].
    subject.argv.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(comma + 1);
  }
  return subject;
}

double run_once(const Subject& subject, const char* stdin_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // posix_spawn takes non-const char pointers, so the strings are copied; argv points into args,
  // which must stay alive and unchanged until the spawn.
  std::vector<std::string> args = subject.argv;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // The clock starts after the redirections and arguments are set up, so only spawning, running
  // and waiting are measured.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  // posix_spawn does not search PATH, so PROGRAM has to be a path.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    throw std::runtime_error("cannot start " + subject.argv[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(subject.name + " did not exit with status 0");
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

// Sorts its own copy, leaving the samples in round order. The index is rounded down without
// interpolation: of 10 values, p = 0.5 gives 4.5 and picks index 4, p = 0.9 picks index 8. values
// must not be empty, as size() - 1 is unsigned.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ROUNDS STDIN_FILE NAME=PROGRAM[,ARG...] ...\n", argv[0]);
    return 2;
  }
  try {
    const int rounds = std::atoi(argv[1]);
    const char* stdin_path = argv[2];
    std::vector<Subject> subjects;
    for (int i = 3; i < argc; ++i) {
      subjects.push_back(parse_subject(argv[i]));
    }
    // Warm-up rounds come on top of ROUNDS, and there is at least one: 50 gives 5 + 50 rounds, 5
    // gives 1 + 5.
    const int warmup = std::max(1, rounds / 10);
    for (int round = 0; round < warmup + rounds; ++round) {
      for (Subject& subject : subjects) {
        const double micros = run_once(subject, stdin_path);
        if (round >= warmup) {
          subject.micros.push_back(micros);
        }
      }
    }
    const double reference = percentile(subjects.front().micros, 0.5);
    std::printf("| command | median µs | p10 µs | p90 µs | median / %s |\n",
                subjects.front().name.c_str());
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const Subject& subject : subjects) {
      const double median = percentile(subject.micros, 0.5);
      std::printf("| %s | %.0f | %.0f | %.0f | %.2fx |\n", subject.name.c_str(), median,
                  percentile(subject.micros, 0.1), percentile(subject.micros, 0.9),
                  median / reference);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovin_bench_interleave: %s\n", e.what());
    return 1;
  }
  return 0;
}
