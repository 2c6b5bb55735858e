#include "harness/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check.h"

namespace harness {
namespace {

thread_local std::string* t_capture = nullptr;

class DispatchBuf : public std::streambuf {
 public:
  explicit DispatchBuf(std::streambuf* original) : original_(original) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof()))
      return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (t_capture != nullptr) {
      t_capture->append(s, static_cast<size_t>(n));
      return n;
    }
    return original_->sputn(s, n);
  }
  int sync() override { return t_capture != nullptr ? 0 : original_->pubsync(); }

 private:
  std::streambuf* original_;
};

}  // namespace

int run_static_table(int argc, char** argv, std::span<const TestCase> cases) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> filters;
  bool exact = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--exact") {
      exact = true;
    } else if (!arg.starts_with("-")) {
      filters.push_back(arg);
    }
  }
  std::vector<const TestCase*> selected;
  for (const TestCase& c : cases) {
    bool keep = filters.empty();
    for (auto f : filters)
      keep = keep || (exact ? c.name == f : c.name.find(f) != std::string_view::npos);
    if (keep)
      selected.push_back(&c);
  }
  std::sort(selected.begin(), selected.end(),
            [](const TestCase* a, const TestCase* b) { return a->name < b->name; });

  DispatchBuf out_buf(std::cout.rdbuf()), err_buf(std::cerr.rdbuf()), log_buf(std::clog.rdbuf());
  std::streambuf* saved[3] = {std::cout.rdbuf(&out_buf), std::cerr.rdbuf(&err_buf),
                              std::clog.rdbuf(&log_buf)};
  auto start = std::chrono::steady_clock::now();
  std::fputs(
      fmt::format("\nrunning {} {}\n", selected.size(), selected.size() == 1 ? "test" : "tests")
          .c_str(),
      stdout);
  size_t passed = 0, failed = 0, ignored = 0;
  std::vector<std::pair<std::string_view, std::string>> failures;
  for (const TestCase* c : selected) {
    std::fputs(fmt::format("test {} ... ", c->name).c_str(), stdout);
    std::fflush(stdout);
    if (c->ignored) {
      std::fputs("ignored\n", stdout);
      ++ignored;
      continue;
    }
    std::string capture;
    t_capture = &capture;
    bool ok = true;
    try {
      c->function();
    } catch (const Failure& f) {
      ok = false;
      capture += fmt::format("thread '{}' failed at {}:{}:{}:\n{}\n", c->name, f.where().file,
                             f.where().line, f.where().column, f.message());
    } catch (const std::exception& e) {
      ok = false;
      capture += fmt::format("thread '{}' failed:\n{}\n", c->name, e.what());
    } catch (...) {
      ok = false;
      capture += fmt::format("thread '{}' failed:\nunknown exception\n", c->name);
    }
    t_capture = nullptr;
    std::fputs(ok ? "ok\n" : "FAILED\n", stdout);
    if (ok) {
      ++passed;
    } else {
      ++failed;
      failures.emplace_back(c->name, std::move(capture));
    }
  }
  std::cout.rdbuf(saved[0]);
  std::cerr.rdbuf(saved[1]);
  std::clog.rdbuf(saved[2]);
  std::string report;
  if (failed > 0) {
    report += "\nfailures:\n";
    std::string outs;
    for (auto& [name, text] : failures) {
      if (!text.empty())
        outs += fmt::format("---- {} stdout ----\n{}\n", name, text);
    }
    if (!outs.empty())
      report += "\n" + outs;
    report += "\nfailures:\n";
    for (auto& [name, text] : failures)
      report += fmt::format("    {}\n", name);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report += fmt::format(
      "\ntest result: {}. {} passed; {} failed; {} ignored; 0 measured; {} filtered out; finished "
      "in "
      "{:.2f}s\n\n",
      failed == 0 ? "ok" : "FAILED", passed, failed, ignored, cases.size() - selected.size(), secs);
  std::fputs(report.c_str(), stdout);
  if (std::fflush(stdout) != 0)
    return 101;
  return failed == 0 ? 0 : 101;
}

}  // namespace harness
