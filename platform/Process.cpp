#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/ioctl.h>
#include <sys/epoll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/FileDescriptor.h"

extern char** environ;

namespace platform {
namespace {

// Ends of children, counted by a SIGCHLD handler: while the count stands still since a process
// last asked the system, its child has not ended, and Running() need not ask again. A previous
// handler is still called. Should the count stop (a handler installed later took our place),
// every process asks the system each time; whether ours is still the handler is looked at once
// a second for the whole program, not per process.
std::atomic<unsigned> childEnds{0};
std::atomic<bool> countingEnds{false};
// The handler also writes a byte here, so an event loop can watch for ends (non-blocking both).
int childEndPipe[2] = {-1, -1};
struct sigaction previousChildHandler {};
constexpr auto kHandlerLookInterval = std::chrono::seconds(1);

void OnChildEnd(int sig, siginfo_t* info, void* context) {
  childEnds.fetch_add(1, std::memory_order_relaxed);
  if (childEndPipe[1] >= 0) {
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(childEndPipe[1], "", 1);  // a full pipe already says enough
    errno = saved;
  }
  const struct sigaction& p = previousChildHandler;
  if (p.sa_flags & SA_SIGINFO) {
    if (p.sa_sigaction) p.sa_sigaction(sig, info, context);
  } else if (p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN) {
    p.sa_handler(sig);
  }
}

void CountChildEnds() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(childEndPipe, O_CLOEXEC | O_NONBLOCK) != 0) childEndPipe[0] = childEndPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_sigaction = OnChildEnd;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGCHLD, &sa, &previousChildHandler) != 0) return;
    // Ignored SIGCHLD reaps children by itself; that stays as the program chose it.
    if (!(previousChildHandler.sa_flags & SA_SIGINFO) && previousChildHandler.sa_handler == SIG_IGN) {
      sigaction(SIGCHLD, &previousChildHandler, nullptr);
      return;
    }
    countingEnds = true;
  });
}

bool CountStillRuns() {
  if (!countingEnds.load(std::memory_order_relaxed)) return false;
  static std::atomic<std::int64_t> lookedAt{0};
  static std::atomic<bool> ours{true};
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::int64_t last = lookedAt.load(std::memory_order_relaxed);
  // One thread looks; the others keep the last answer meanwhile.
  if (now - last >= std::chrono::steady_clock::duration(kHandlerLookInterval).count() &&
      lookedAt.compare_exchange_strong(last, now)) {
    struct sigaction current {};
    ours = sigaction(SIGCHLD, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
           current.sa_sigaction == OnChildEnd;
  }
  return ours.load(std::memory_order_relaxed);
}


// After a child's end, which of many children it was: an epoll set of a descriptor per child
// (pidfd) names just those that ended, in one system call, where a waitpid per child cost a
// system call per tunnel (each one walking the list of all children) whenever any child ended.
class EndWatch {
 public:
  static EndWatch& Instance() {
    static EndWatch* watch = new EndWatch();  // lives as long as the program, like the children
    return *watch;
  }
  bool Add(int pidfd, std::atomic<bool>* ended) {
    std::lock_guard lock(mutex_);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = ended;
    if (epoll_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, pidfd, &e) != 0) return false;
    ready_.resize(++watched_);  // room for all of them to be ready at once
    return true;
  }
  // Once it returns, no look marks the child any more.
  void Remove(int pidfd) {
    std::lock_guard lock(mutex_);
    if (epoll_ctl(epoll_, EPOLL_CTL_DEL, pidfd, nullptr) == 0) --watched_;
  }
  // Marks every watched child that ended before the count of ends reached `ends`; a later
  // end moves the count on and is looked for by the next caller.
  void Sweep(unsigned ends) {
    std::lock_guard lock(mutex_);
    if (swept_ && sweptAt_ == ends) return;
    const int n = epoll_wait(epoll_, ready_.data(), static_cast<int>(ready_.size()), 0);
    for (int i = 0; i < n; ++i) static_cast<std::atomic<bool>*>(ready_[size_t(i)].data.ptr)->store(true);
    swept_ = true;
    sweptAt_ = ends;
  }

 private:
  EndWatch() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
  std::mutex mutex_;
  const int epoll_;
  size_t watched_ = 0;
  std::vector<epoll_event> ready_;
  bool swept_ = false;
  unsigned sweptAt_ = 0;
};

struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read.Reset(fds[0]);
    write.Reset(fds[1]);
    return true;
  }
};

// A thread that lives as long as the program. Signals for the program go to its other threads.
void StartProgramThread(std::function<void()> body) {
  std::thread([body = std::move(body)] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    body();
  }).detach();
}

// Children nobody waits for any more: one thread of the program reaps each once it has ended,
// so none stays a zombie.
class Reaper {
 public:
  static Reaper& Instance() {
    static Reaper* reaper = new Reaper();  // never ends, like its thread
    return *reaper;
  }
  void Add(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
    wake_.notify_all();
  }

 private:
  Reaper() {
    StartProgramThread([this] {
      std::unique_lock lock(mutex_);
      for (;;) {
        wake_.wait(lock, [&] { return !pids_.empty(); });
        std::erase_if(pids_, [](pid_t pid) {
          int status;
          const pid_t r = waitpid(pid, &status, WNOHANG);
          return r == pid || (r < 0 && errno == ECHILD);
        });
        // Those still running are looked at again a little later, or when another comes.
        if (!pids_.empty()) wake_.wait_for(lock, std::chrono::milliseconds(100));
      }
    });
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<pid_t> pids_;
};

// Output pipes of children that talk for as long as they run: one thread of the program reads
// each as soon as bytes come, so no child ever blocks on a full pipe, and keeps the last bytes.
class OutputKeeper {
 public:
  static OutputKeeper& Instance() {
    static OutputKeeper* keeper = new OutputKeeper();  // never ends, like its thread
    return *keeper;
  }
  // 0 when the pipe cannot be watched.
  std::uint64_t Add(int fd, size_t keep) {
    std::lock_guard lock(mutex_);
    if (epoll_ < 0) return 0;
    const std::uint64_t id = ++lastId_;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = id;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) return 0;
    pipes_.emplace(id, Kept{fd, keep, {}});
    return id;
  }
  // Once it returns, the thread no longer touches the pipe: its owner may close it.
  void Remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = pipes_.find(id);
    if (it == pipes_.end()) return;
    if (it->second.fd >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    pipes_.erase(it);
  }
  std::string Last(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = pipes_.find(id);
    if (it == pipes_.end()) return {};
    if (it->second.fd >= 0) ReadWaiting(it->second);  // the thread may not have come to the last bytes yet
    const std::string& t = it->second.tail;
    return t.substr(t.size() - std::min(t.size(), it->second.keep));
  }

 private:
  struct Kept {
    int fd;  // -1 once the pipe's end was read
    size_t keep;
    std::string tail;
  };
  OutputKeeper() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) return;
    StartProgramThread([this] {
      epoll_event events[64];
      for (;;) {
        const int n = epoll_wait(epoll_, events, 64, -1);
        std::lock_guard lock(mutex_);
        for (int i = 0; i < n; ++i) {
          // A pipe removed since the wait (its descriptor perhaps reused) is no longer listed.
          auto it = pipes_.find(events[i].data.u64);
          if (it != pipes_.end()) ReadWaiting(it->second);
        }
      }
    });
  }
  // What is there, up to a bound: a child that never stops must not hold the lock for long (the
  // rest is reported again at once).
  void ReadWaiting(Kept& k) {
    char buffer[16384];
    for (int reads = 0; reads < 16; ++reads) {
      const ssize_t n = read(k.fd, buffer, sizeof buffer);
      if (n > 0) {
        k.tail.append(buffer, static_cast<size_t>(n));
        // Cut back only now and then: at most twice what is kept stays.
        if (k.tail.size() > 2 * k.keep) k.tail.erase(0, k.tail.size() - k.keep);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      // The writers have gone: nothing more will come.
      epoll_ctl(epoll_, EPOLL_CTL_DEL, k.fd, nullptr);
      k.fd = -1;
      return;
    }
  }
  const int epoll_;
  std::mutex mutex_;
  std::uint64_t lastId_ = 0;
  std::unordered_map<std::uint64_t, Kept> pipes_;
};

}  // namespace

bool IsProgramFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/bin:/usr/bin";
  for (size_t from = 0; from <= folders.size();) {
    size_t end = folders.find(':', from);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(from, end - from);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (IsProgramFile(candidate)) return candidate;
    from = end + 1;
  }
  return {};
}

namespace {

struct ChildSetup {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int input = -1;   // becomes standard input
  int output = -1;  // becomes standard output and error
  const char* workDir = nullptr;
  bool newSession = false;
  int deathSignal = 0;
  pid_t parent = 0;
};

// Makes `from` descriptor `to` of the child, kept open across exec.
bool Redirect(int from, int to) {
  if (from == to) return fcntl(to, F_SETFD, 0) == 0;
  return dup2(from, to) == to;
}

[[noreturn]] void ReportAndExit(int report, int error) {
  [[maybe_unused]] ssize_t n = write(report, &error, sizeof error);
  _exit(127);
}

// In the child, until its exec: only async-signal-safe calls (it shares the program's memory).
// A failure is written to `report` (close-on-exec, so the parent reads nothing when exec succeeds).
[[noreturn]] void RunChild(const ChildSetup& c, int report) {
  auto fail = [report](int error) { ReportAndExit(report, error); };
  // Signals are blocked since before the child started: every handler goes back to the default
  // before they are let in again, so no handler of the parent's runs here.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  if (c.deathSignal != 0) {
    if (prctl(PR_SET_PDEATHSIG, c.deathSignal) != 0) fail(errno);
    if (getppid() != c.parent) _exit(127);  // the parent ended before the signal was set
  }
  if (c.newSession && setsid() < 0) fail(errno);
  if (c.input >= 0 && !Redirect(c.input, 0)) fail(errno);
  if (c.output >= 0 && (!Redirect(c.output, 1) || !Redirect(c.output, 2))) fail(errno);
  // Descriptors some library opened without close-on-exec must not reach the child either.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail(errno);
  if (c.workDir && chdir(c.workDir) != 0) fail(errno);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(c.path, c.argv, c.envp);
  ReportAndExit(report, errno);
}

struct ChildStart {
  const ChildSetup* setup;
  int report;
};

int StartChild(void* arg) {
  const auto* start = static_cast<const ChildStart*>(arg);
  RunChild(*start->setup, start->report);
}

// AddressSanitizer cannot follow a child onto a stack of its own: its builds fork instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kChildSharesMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kChildSharesMemory = false;
#else
constexpr bool kChildSharesMemory = true;
#endif
#else
constexpr bool kChildSharesMemory = true;
#endif

// Starts the program from the calling thread in a child that shares the program's memory until
// its exec (the calling thread waits so long), as posix_spawn does: a fork would copy the page
// tables of the whole program and have both sides fault on every page written before the exec,
// which on a busy machine delays the child by tens of milliseconds. The child's pid, or -1 with
// the reason in `failure` (also when exec failed in the child).
pid_t ForkExec(const ChildSetup& c, int& failure) {
  Pipe report;
  if (!report.Open()) {
    failure = errno;
    return -1;
  }
  // The child's own stack until its exec; what it runs stays well within it.
  constexpr size_t kStack = 256 * 1024;
  void* stack = kChildSharesMemory
                    ? mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)
                    : nullptr;
  if (stack == MAP_FAILED) {
    failure = errno;
    return -1;
  }
  ChildStart start{&c, report.write.Get()};
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  // The report pipe's read end is close-on-exec and never read by the child: it may stay open.
  const pid_t pid = kChildSharesMemory
                        ? clone(StartChild, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start)
                        : fork();
  if (pid == 0) StartChild(&start);  // forked
  const int forkError = errno;
  if (stack) munmap(stack, kStack);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  report.write.Reset();
  if (pid < 0) {
    failure = forkError;
    return -1;
  }
  int childError = 0;
  ssize_t n;
  do {
    n = read(report.read.Get(), &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  report.read.Reset();
  if (n == static_cast<ssize_t>(sizeof childError)) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    failure = childError;
    return -1;
  }
  return pid;
}

// One thread that lives as long as the program and forks for the other threads, so that a
// child's parent-death signal does not fire when a short-lived thread that asked for it ends.
class Spawner {
 public:
  static Spawner& Instance() {
    static Spawner* spawner = new Spawner();  // never ends, like its thread
    return *spawner;
  }
  pid_t Run(const ChildSetup& setup, int& failure) {
    Job job{&setup};
    std::unique_lock lock(mutex_);
    jobs_.push_back(&job);
    wake_.notify_all();
    wake_.wait(lock, [&] { return job.done; });
    failure = job.failure;
    return job.pid;
  }

 private:
  struct Job {
    const ChildSetup* setup;
    pid_t pid = -1;
    int failure = 0;
    bool done = false;
  };
  Spawner() {
    StartProgramThread([this] {
      std::unique_lock lock(mutex_);
      for (;;) {
        wake_.wait(lock, [&] { return !jobs_.empty(); });
        Job* job = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        job->pid = ForkExec(*job->setup, job->failure);
        lock.lock();
        job->done = true;
        wake_.notify_all();
      }
    });
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> jobs_;
};
}  // namespace

int ChildEndNotifier() {
  CountChildEnds();
  return countingEnds ? childEndPipe[0] : -1;
}

void DrainChildEndNotifier() {
  char bytes[256];
  if (childEndPipe[0] >= 0)
    while (read(childEndPipe[0], bytes, sizeof bytes) > 0) {
    }
}

std::unique_ptr<Process> Process::Spawn(const SpawnOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Process> {
    if (error) *error = why;
    return nullptr;
  };
  if (options.argv.empty() || options.argv[0].empty()) return fail("no program given");
  const std::string path = FindProgram(options.argv[0]);
  if (path.empty()) return fail(std::strerror(ENOENT));

  Pipe in, out;
  if (options.pipeInput && !in.Open()) return fail(std::strerror(errno));
  if (options.pipeOutput && !out.Open()) return fail(std::strerror(errno));

  // Everything the child needs is made here: the child may not allocate before its exec.
  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environment) {
    for (const auto& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  ChildSetup setup;
  setup.path = path.c_str();
  setup.argv = argv.data();
  setup.envp = options.environment ? envp.data() : environ;
  setup.input = in.read.Get();
  setup.output = out.write.Get();
  setup.workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();
  setup.newSession = options.newSession;
  setup.deathSignal = options.parentDeathSignal;
  setup.parent = getpid();

  CountChildEnds();
  // Read before the child starts: an end at any time after it moves the count on.
  const unsigned endsBefore = childEnds.load(std::memory_order_acquire);
  int failure = 0;
  // The parent-death signal comes when the thread that forked ends: only the main thread and
  // the spawner thread live as long as the program.
  const pid_t pid = options.parentDeathSignal != 0 && gettid() != getpid() ? Spawner::Instance().Run(setup, failure)
                                                                            : ForkExec(setup, failure);
  if (pid < 0) return fail(std::strerror(failure));

  std::unique_ptr<Process> p(new Process());
  p->pid_ = pid;
  p->newSession_ = options.newSession;
  p->endsSeen_ = endsBefore;
  // Not yet reaped, so the pid is still this child's, ended or not.
  p->pidfd_.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (p->pidfd_ && !EndWatch::Instance().Add(p->pidfd_.Get(), &p->ended_)) p->pidfd_.Reset();
  // The child's ends of the pipes are closed when `in` and `out` go.
  if (options.pipeInput) {
    p->inWrite_ = std::move(in.write);
    const int fd = p->inWrite_.Get();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);  // so writes can be bounded
  }
  if (options.pipeOutput) {
    p->outRead_ = std::move(out.read);
    const int fd = p->outRead_.Get();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return p;
}

Process::~Process() {
  if (pid_ > 0 && !reaped_) Kill();
  Unwatch();
  if (keptOutput_) OutputKeeper::Instance().Remove(keptOutput_);
}

void Process::KeepReadingOutput(size_t keep) {
  if (!outRead_ || keptOutput_) return;
  const int fd = outRead_.Get();
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return;
  keptOutput_ = OutputKeeper::Instance().Add(fd, keep);
}

std::string Process::LastOutput() const { return keptOutput_ ? OutputKeeper::Instance().Last(keptOutput_) : std::string(); }

bool Process::Write(std::string_view bytes, std::optional<std::chrono::milliseconds> timeout) {
  if (!inWrite_) return false;
  auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  while (!bytes.empty()) {
    ssize_t n = write(inWrite_.Get(), bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    // The pipe is full: wait until the child reads, within the bound if there is one.
    int wait = -1;
    if (timeout) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    pollfd p{inWrite_.Get(), POLLOUT, 0};
    if (poll(&p, 1, wait) < 0 && errno != EINTR) return false;
  }
  return true;
}

size_t Process::Available() const {
  if (!outRead_) return 0;
  int n = 0;
  if (ioctl(outRead_.Get(), FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

std::string Process::Read(size_t max) {
  std::string buf(max, '\0');
  if (!outRead_ || max == 0) return {};
  ssize_t n;
  do {
    n = read(outRead_.Get(), buf.data(), max);
  } while (n < 0 && errno == EINTR);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

void Process::Reap(int status) {
  reaped_ = true;
  status_ = status;
  Unwatch();
}

void Process::Unwatch() {
  if (!pidfd_) return;
  EndWatch::Instance().Remove(pidfd_.Get());
  pidfd_.Reset();
}

bool Process::Running() {
  if (pid_ <= 0 || reaped_) return false;
  // No child has ended since the last answer: this one still runs, nothing to ask.
  const unsigned ends = childEnds.load(std::memory_order_acquire);
  const bool counting = CountStillRuns();
  if (ends == endsSeen_ && counting) return true;
  // Some child ended: one look over all watched children says whether it was this one.
  if (counting && pidfd_) {
    EndWatch::Instance().Sweep(ends);
    if (!ended_.load(std::memory_order_acquire)) {
      endsSeen_ = ends;
      return true;
    }
  }
  endsSeen_ = ends;  // taken before the wait: an end after it moves the count on again
  int status;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) Reap(status);
  else if (r < 0 && errno == ECHILD) Reap(0);
  return !reaped_;
}

std::optional<int> Process::ExitCode() {
  if (Running() || pid_ <= 0) return std::nullopt;
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return status_;
}

bool Process::WaitForOutput(std::chrono::milliseconds timeout) {
  if (!outRead_) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  pollfd p{outRead_.Get(), POLLIN, 0};
  const int r = poll(&p, 1, static_cast<int>(timeout.count()));
  if (r > 0 && (p.revents & POLLIN)) return true;
  if (r > 0) std::this_thread::sleep_for(timeout);  // the writers have gone: nothing to wait on
  return false;
}

bool Process::WaitFor(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int Process::Wait() {
  if (pid_ > 0 && !reaped_) {
    int status;
    pid_t r;
    do {
      r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    Reap(r == pid_ ? status : 0);
  }
  return ExitCode().value_or(0);
}

void Process::Signal(int sig) {
  if (pid_ <= 0 || reaped_) return;
  // A child in its own session leads its own process group: reach what it started too.
  if (newSession_) kill(-pid_, sig);
  kill(pid_, sig);
}

void Process::RequestClose() { Signal(SIGTERM); }

void Process::Kill() {
  if (pid_ <= 0 || reaped_) return;
  Signal(SIGKILL);
  Wait();
}

void Process::Detach() {
  if (Running()) Reaper::Instance().Add(pid_);  // reaped once it ends, so it never stays a zombie
  Unwatch();
  reaped_ = true;                         // no longer ours to signal or wait for
  pid_ = -1;
}

}  // namespace platform
