// The test kit's room on Windows: wide Win32 calls only (never the C runtime's narrow copies of
// the environment or of paths), UTF-8 on the kit's side. A child runs in a job object that kills
// it, and everything it started, when its last handle closes, which at the latest is when the
// test program ends.
#include "base/win32.h"
// after windows.h
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cwctype>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "testkit/live_resources.h"
#include "testkit/system.h"
#include "testkit/windows_command_line.h"

namespace testkit::sys {

const bool kPeakMemoryNeedsLauncher = false;

void HandleTraits::close(Native handle) {
  ::CloseHandle(handle);
}

namespace {

int last_error() {
  return static_cast<int>(::GetLastError());
}

// CreateFileW's "none" is INVALID_HANDLE_VALUE; the room's is null.
HANDLE owned(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

std::string error_text(int code) {
  std::string text = base::win32::error_text(static_cast<DWORD>(code));
  return text.empty() ? "error " + std::to_string(code) : text;
}

// --- The process and its environment
// --------------------------------------------------------------

ProcessId current_process_id() {
  return ::GetCurrentProcessId();
}

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) {
    return entries;
  }
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.push_back(base::win32::utf8_of(entry));
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

std::optional<std::string> get_env(const std::string& name) {
  return base::win32::variable(name);
}

Result<void> set_env(const std::string& name, const std::string& value) {
  const std::wstring wide_name = base::win32::wide_of(name);
  const std::wstring wide_value = base::win32::wide_of(value);
  if (::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str()) == 0) {
    return Error::os("set " + name, last_error());
  }
  // The C runtime keeps its own copy; an empty value would remove the variable there.
  if (!wide_value.empty()) {
    ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
  }
  return {};
}

Result<void> unset_env(const std::string& name) {
  const std::wstring wide_name = base::win32::wide_of(name);
  if (::SetEnvironmentVariableW(wide_name.c_str(), nullptr) == 0 &&
      ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return Error::os("remove " + name, last_error());
  }
  ::_wputenv_s(wide_name.c_str(), L"");
  return {};
}

void use_binary_standard_streams() {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

std::filesystem::path own_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD size =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) {
      return {};
    }
    if (size < buffer.size()) {
      buffer.resize(size);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

void (*stop_clean_up)() = nullptr;

// Runs on a thread the system starts for the console event. Once cleaned up the program ends
// with the status of a process stopped by Ctrl-C.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (stop_clean_up != nullptr) {
        stop_clean_up();
      }
      ::ExitProcess(STATUS_CONTROL_C_EXIT);
    default:
      return FALSE;
  }
}

}  // namespace

void watch_stop_requests(void (*clean_up)()) {
  stop_clean_up = clean_up;
  ::SetConsoleCtrlHandler(&on_console_event, TRUE);
}

// --- Files and directories
// ------------------------------------------------------------------------

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const UniqueHandle file(owned(::CreateFileW(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file.valid()) {
    return Error::os("open " + path_to_utf8(path), last_error());
  }
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD written = 0;
    if (::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) == 0) {
      return Error::os("write " + path_to_utf8(path), last_error());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const UniqueHandle file(owned(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file.valid()) {
    return Error::os("read " + path_to_utf8(path), last_error());
  }
  std::string bytes;
  std::array<char, 8192> buffer{};
  while (true) {
    DWORD n = 0;
    if (::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) ==
        0) {
      return Error::os("read " + path_to_utf8(path), last_error());
    }
    if (n == 0) {
      return bytes;
    }
    bytes.append(buffer.data(), n);
  }
}

bool is_executable_file(const std::filesystem::path& path) {
  // Windows has no execute bit worth asking about: a regular file with an executable's suffix.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return false;
  }
  std::wstring suffix = path.extension().native();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return suffix == L".exe" || suffix == L".com";
}

std::filesystem::path default_temp_root() {
  std::array<wchar_t, MAX_PATH + 2> buffer{};
  const DWORD size = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (size == 0 || size >= buffer.size()) {
    return std::filesystem::path(L"C:\\Windows\\Temp");
  }
  return std::filesystem::path(std::wstring(buffer.data(), size)).parent_path();
}

Result<std::filesystem::path> make_unique_directory(const std::filesystem::path& stem) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = stem.native();
    for (int i = 0; i < 6; ++i) {
      name += static_cast<wchar_t>(kLetters[pick(random)]);
    }
    // The temp folder's own permissions (the user's) are inherited: private to its owner.
    if (::CreateDirectoryW(name.c_str(), nullptr) != 0) {
      return std::filesystem::path(name);
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  return Error::os("create temporary directory " + path_to_utf8(stem) + "XXXXXX", last_error());
}

// --- Processes
// ------------------------------------------------------------------------------------

std::string signal_name(int /*signal_number*/) {
  return "?";  // Windows ends processes with exit codes, never by a signal
}

void kill_group(GroupId group) noexcept {
  // The job's handle travels as the platform-neutral integer id, so it is cast back here.
  ::TerminateJobObject(reinterpret_cast<HANDLE>(group), 1);  // NOLINT(performance-no-int-to-ptr)
}

bool has_ended(ProcessId pid) {
  const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !process.valid() || ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace testkit::sys

namespace testkit {

ExitStatus ExitStatus::from_wait_status(int wait_status) {
  return exited(wait_status);
}

}  // namespace testkit

namespace testkit::sys {

namespace {

struct Pipe {
  UniqueHandle read_end;
  UniqueHandle write_end;
};

// What a child's input pipe holds unread. A payload up to this size is written whole at the start
// and the pipe closed, as on POSIX, so a child that reads its input to the end goes on at once,
// not only once the caller starts the exchange.
constexpr DWORD kInputPipeBytes = 64 * 1024;

// Neither end is inheritable; the child's end becomes so only for the moment of its start.
Result<Pipe> make_pipe(const char* what, DWORD size = 0) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (::CreatePipe(&read_end, &write_end, nullptr, size) == 0) {
    return Error::os(std::string("create pipe for ") + what, last_error());
  }
  return Pipe{UniqueHandle(read_end), UniqueHandle(write_end)};
}

struct ChildStreams {
  Pipe input;
  Pipe output;
  UniqueHandle output_file;  // instead of `output` when standard output goes to a file
  Pipe error;

  HANDLE childs_output() const {
    return output_file.valid() ? output_file.get() : output.write_end.get();
  }
  void close_childs_ends() {
    input.read_end.reset();
    output.write_end.reset();
    output_file.reset();
    error.write_end.reset();
  }
};

Result<ChildStreams> open_streams(const ChildLaunch& launch) {
  ChildStreams streams;
  if (launch.detached) {
    return streams;
  }
  for (auto [pipe, what, size] : {std::tuple{&streams.input, "standard input", kInputPipeBytes},
                                  std::tuple{&streams.error, "standard error", DWORD{0}}}) {
    Result<Pipe> made = make_pipe(what, size);
    if (!made.ok()) {
      return made.error();
    }
    *pipe = std::move(made.value());
  }
  if (launch.stdout_file.has_value()) {
    streams.output_file = UniqueHandle(owned(::CreateFileW(
        launch.stdout_file->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!streams.output_file.valid()) {
      return Error::os("open " + path_to_utf8(*launch.stdout_file) + " for standard output",
                       last_error());
    }
    return streams;
  }
  Result<Pipe> made = make_pipe("standard output");
  if (!made.ok()) {
    return made.error();
  }
  streams.output = std::move(made.value());
  return streams;
}

// A job that kills every process in it when its last handle closes.
Result<UniqueHandle> make_job() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) {
    return Error::os("create a job object", last_error());
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits) == 0) {
    return Error::os("set up a job object", last_error());
  }
  return job;
}

// The environment block CreateProcessW takes: "NAME=value\0" entries sorted by name ignoring
// case, as the system expects, and one more "\0".
std::wstring environment_block(const std::vector<std::string>& environment) {
  std::vector<std::wstring> entries;
  entries.reserve(environment.size());
  for (const std::string& entry : environment) {
    entries.push_back(base::win32::wide_of(entry));
  }
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.find(L'=', 1)), b.c_str(),
                                      static_cast<int>(b.find(L'=', 1)), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

void make_inheritable(HANDLE handle, bool inheritable) {
  if (handle != nullptr) {
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, inheritable ? HANDLE_FLAG_INHERIT : 0);
  }
}

// A process-creation attribute list that names the only handles a child inherits.
class AttributeList {
 public:
  static Result<AttributeList> inheriting(std::vector<HANDLE> handles) {
    AttributeList list;
    list.handles_ = std::move(handles);
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    list.buffer_.resize(size);
    if (!::InitializeProcThreadAttributeList(list.get(), 1, 0, &size)) {
      return Error::os("prepare a child's inherited handles", last_error());
    }
    list.initialized_ = true;
    if (!list.handles_.empty() &&
        !::UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     list.handles_.data(), list.handles_.size() * sizeof(HANDLE),
                                     nullptr, nullptr)) {
      return Error::os("prepare a child's inherited handles", last_error());
    }
    return list;
  }
  AttributeList(AttributeList&& other) noexcept
      : buffer_(std::move(other.buffer_)),
        handles_(std::move(other.handles_)),
        initialized_(std::exchange(other.initialized_, false)) {}
  AttributeList& operator=(AttributeList&&) = delete;
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (initialized_) {
      ::DeleteProcThreadAttributeList(get());
    }
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an opaque buffer of the API's
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
  }

 private:
  AttributeList() = default;
  std::vector<unsigned char> buffer_;
  std::vector<HANDLE> handles_;  // the attribute points into this
  bool initialized_ = false;
};

// CreateProcessW, suspended, with the child's ends of `streams` as its standard handles (a
// detached child gets ours). Under the live lock, so no other start inherits these handles
// while they are inheritable.
Result<PROCESS_INFORMATION> create_suspended(const ChildLaunch& launch,
                                             const ChildStreams& streams) {
  std::wstring command_line = base::win32::wide_of(windows_command_line(launch.argv));
  std::wstring block = environment_block(launch.environment);
  const std::wstring path = base::win32::wide_of(launch.path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const std::array<HANDLE, 3> handles =
      launch.detached ? std::array<HANDLE, 3>{::GetStdHandle(STD_INPUT_HANDLE),
                                              ::GetStdHandle(STD_OUTPUT_HANDLE),
                                              ::GetStdHandle(STD_ERROR_HANDLE)}
                      : std::array<HANDLE, 3>{streams.input.read_end.get(), streams.childs_output(),
                                              streams.error.write_end.get()};
  startup.hStdInput = handles[0];
  startup.hStdOutput = handles[1];
  startup.hStdError = handles[2];
  for (HANDLE handle : handles) {
    make_inheritable(handle, true);
  }
  // The child inherits these three and nothing else: without the list it would get every
  // inheritable handle of the test program too (each file the C runtime has open, for one), and a
  // file held that way keeps the child from replacing it.
  std::vector<HANDLE> inherited;
  for (HANDLE handle : handles) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
      inherited.push_back(handle);
    }
  }
  Result<AttributeList> attributes = AttributeList::inheriting(inherited);
  if (!attributes.ok()) {
    return attributes.error();
  }
  STARTUPINFOEXW extended{};
  extended.StartupInfo = startup;
  extended.StartupInfo.cb = sizeof extended;
  extended.lpAttributeList = attributes.value().get();
  PROCESS_INFORMATION info{};
  const BOOL created = ::CreateProcessW(
      path.c_str(), command_line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, block.data(),
      nullptr, &extended.StartupInfo, &info);
  const int error = last_error();
  if (!launch.detached) {
    for (HANDLE handle : handles) {
      make_inheritable(handle, false);
    }
  }
  if (created == 0) {
    return Error::os("start " + launch.argv[0], error);
  }
  return info;
}

}  // namespace

struct Child::State {
  UniqueHandle process;
  UniqueHandle job;  // null for a detached child
  ProcessId pid = 0;
  bool reaped = false;
  bool measured = false;
  bool killed = false;  // by its deadline: then no peak is reported
  std::string payload;
  UniqueHandle input;
  UniqueHandle output;
  UniqueHandle error;
  std::optional<long> peak_kib;

  void kill() const {
    if (job.valid()) {
      kill_group(reinterpret_cast<GroupId>(job.get()));
    }
  }
};

namespace {
void write_all(UniqueHandle& pipe, const std::string& payload);
}  // namespace

Result<Child> Child::start(const ChildLaunch& launch, std::string payload) {
  Result<ChildStreams> opened = open_streams(launch);
  if (!opened.ok()) {
    return opened.error();
  }
  ChildStreams& streams = opened.value();
  auto state = std::make_unique<State>();
  if (!launch.detached) {
    Result<UniqueHandle> job = make_job();
    if (!job.ok()) {
      return job.error();
    }
    state->job = std::move(job.value());
  }
  const std::unique_lock<std::mutex> held = live::lock();
  const Result<PROCESS_INFORMATION> created = create_suspended(launch, streams);
  if (!created.ok()) {
    return created.error();
  }
  state->process = UniqueHandle(created.value().hProcess);
  const UniqueHandle thread(created.value().hThread);
  state->pid = created.value().dwProcessId;
  if (state->job.valid() &&
      ::AssignProcessToJobObject(state->job.get(), state->process.get()) == 0) {
    const int error = last_error();
    ::TerminateProcess(state->process.get(), 1);
    return Error::os("put " + launch.argv[0] + " into a job object", error);
  }
  if (state->job.valid()) {
    live::add_group(reinterpret_cast<GroupId>(state->job.get()));
  }
  ::ResumeThread(thread.get());
  streams.close_childs_ends();
  state->measured = launch.measured;
  state->payload = std::move(payload);
  state->input = std::move(streams.input.write_end);
  if (state->input.valid() && state->payload.size() <= kInputPipeBytes) {
    write_all(state->input, state->payload);  // fits unread: no wait, and the pipe is closed
  }
  state->output = std::move(streams.output.read_end);
  state->error = std::move(streams.error.read_end);
  return Child(std::move(state));
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&& other) noexcept = default;

Child::~Child() {
  if (state_ != nullptr && !state_->reaped && state_->job.valid()) {
    reap();
  }
}

ProcessId Child::id() const {
  return state_ != nullptr ? state_->pid : 0;
}

bool Child::running() const {
  return state_ != nullptr && !state_->reaped;
}

namespace {

// The threads of one exchange: a payload writer and two readers, each ending on its own when
// its pipe does; `open` counts the readers still going.
struct Pumps {
  std::mutex mutex;
  std::condition_variable changed;
  int open = 0;

  void read_all(UniqueHandle& pipe, std::string& sink) {
    std::array<char, 65536> buffer{};
    DWORD n = 0;
    while (::ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) !=
           0) {
      sink.append(buffer.data(), n);
    }
    if (::GetLastError() != ERROR_BROKEN_PIPE) {
      sink.clear();  // a stream whose reading failed counts as empty
    }
    pipe.reset();
    const std::lock_guard<std::mutex> held(mutex);
    --open;
    changed.notify_all();
  }
};

// Writes all of `payload`; a child that closed its end without reading is no error.
void write_all(UniqueHandle& pipe, const std::string& payload) {
  std::string_view rest = payload;
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1U << 20));
    if (::WriteFile(pipe.get(), rest.data(), chunk, &written, nullptr) == 0) {
      break;
    }
    rest.remove_prefix(written);
  }
  pipe.reset();
}

}  // namespace

Result<bool> Child::exchange(std::string& out, std::string& err, Deadline deadline) {
  State& s = *state_;
  Pumps pumps;
  std::vector<std::thread> threads;
  if (s.input.valid()) {
    threads.emplace_back(write_all, std::ref(s.input), std::cref(s.payload));
  }
  for (auto [pipe, sink] : {std::pair{&s.output, &out}, std::pair{&s.error, &err}}) {
    if (pipe->valid()) {
      ++pumps.open;
      // Init-captures: clang 14 cannot capture a structured binding by name.
      threads.emplace_back([&pumps, pipe = pipe, sink = sink] { pumps.read_all(*pipe, *sink); });
    }
  }
  bool timed_out = false;
  {
    std::unique_lock<std::mutex> held(pumps.mutex);
    const auto ended = [&pumps] { return pumps.open == 0; };
    if (deadline.has_value()) {
      timed_out = !pumps.changed.wait_until(held, *deadline, ended);
    } else {
      pumps.changed.wait(held, ended);
    }
  }
  if (timed_out) {
    s.killed = true;
    s.kill();  // the pipes end with the processes that held them
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  return timed_out;
}

Result<bool> Child::await_exit(Deadline deadline) {
  State& s = *state_;
  DWORD wait_ms = INFINITE;
  if (deadline.has_value()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    wait_ms = static_cast<DWORD>(std::max<long long>(left.count(), 0));
  }
  const DWORD waited = ::WaitForSingleObject(s.process.get(), wait_ms);
  if (waited == WAIT_OBJECT_0) {
    return false;
  }
  if (waited != WAIT_TIMEOUT) {
    return Error::os("wait for child " + std::to_string(s.pid), last_error());
  }
  s.killed = true;
  s.kill();
  if (::WaitForSingleObject(s.process.get(), INFINITE) != WAIT_OBJECT_0) {
    return Error::os("wait for child " + std::to_string(s.pid), last_error());
  }
  return true;
}

ExitStatus Child::reap() noexcept {
  State& s = *state_;
  s.kill();  // whatever the child left running in its job
  ::WaitForSingleObject(s.process.get(), INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(s.process.get(), &code);
  PROCESS_MEMORY_COUNTERS counters{};
  if (s.measured && !s.killed &&
      ::K32GetProcessMemoryInfo(s.process.get(), &counters, sizeof counters) != 0) {
    s.peak_kib = static_cast<long>(counters.PeakWorkingSetSize / 1024);
  }
  if (s.job.valid()) {
    const std::unique_lock<std::mutex> held = live::lock();
    live::remove_group(reinterpret_cast<GroupId>(s.job.get()));
    s.job.reset();
  }
  s.process.reset();
  s.reaped = true;
  return ExitStatus::from_wait_status(static_cast<int>(code));
}

std::optional<long> Child::peak_kib() const {
  return state_->peak_kib;
}

}  // namespace testkit::sys
