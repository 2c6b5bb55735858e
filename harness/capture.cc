/*
 * Swaps the buffers of std::cout, std::cerr and std::clog for ones that choose a destination at
 * each write, by a pointer private to the writing thread. A scope object sets that pointer and
 * later puts the old one back, so scopes nest when they end in reverse order on their own thread.
 * The pointer needs no lock, since each thread has its own.
 */
#include "harness/capture.h"

#include <array>
#include <ios>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

namespace harness {
namespace {

thread_local std::string* t_capture = nullptr;

}  // namespace

// Unbuffered on purpose: every write reaches overflow/xsputn, where the thread is known.
class StreamCapture::DispatchBuffer : public std::streambuf {
 public:
  explicit DispatchBuffer(std::streambuf* original) : original_(original) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
      // Eof means there is no character to write; not_eof reports success, where returning eof
      // would mark the stream bad.
      return traits_type::not_eof(ch);
    }
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (t_capture != nullptr) {
      t_capture->append(s, static_cast<std::size_t>(n));
      return n;
    }
    return original_ != nullptr ? original_->sputn(s, n) : 0;
  }

  int sync() override {
    if (t_capture != nullptr || original_ == nullptr) {
      return 0;
    }
    return original_->pubsync();
  }

 private:
  std::streambuf* original_;
};

StreamCapture::StreamCapture() {
  std::array<std::ostream*, 3> streams = {&std::cout, &std::cerr, &std::clog};
  for (std::size_t i = 0; i < streams.size(); ++i) {
    originals_[i] = streams[i]->rdbuf();
    buffers_[i] = std::make_unique<DispatchBuffer>(originals_[i]);
    streams[i]->rdbuf(buffers_[i].get());
  }
}

StreamCapture::~StreamCapture() {
  std::array<std::ostream*, 3> streams = {&std::cout, &std::cerr, &std::clog};
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // The streams let go of the dispatching buffers here, before the members that own them are
    // destroyed after this body.
    streams[i]->flush();
    streams[i]->rdbuf(originals_[i]);
  }
}

ThreadCaptureScope::ThreadCaptureScope(std::string* buffer) : previous_(t_capture) {
  t_capture = buffer;
}

ThreadCaptureScope::~ThreadCaptureScope() {
  t_capture = previous_;
}

}  // namespace harness
