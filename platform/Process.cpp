#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void Close() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
    read = write = -1;
  }
};

// A child nobody waits for any more is reaped by one background thread, so none becomes a zombie.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::unique_ptr<Process> Process::Spawn(const SpawnOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Process> {
    if (error) *error = why;
    return nullptr;
  };
  if (options.argv.empty() || options.argv[0].empty()) return fail("no program given");

  Pipe in, out;
  if (options.pipeInput && !in.Open()) return fail(std::strerror(errno));
  if (options.pipeOutput && !out.Open()) {
    in.Close();
    return fail(std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipeInput) posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  if (options.pipeOutput) {
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, out.write, 2);
  }
  // Descriptors some library opened without close-on-exec must not reach the child either.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environment) {
    for (const auto& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  char** env = options.environment ? envp.data() : environ;

  pid_t pid = -1;
  int rc = options.argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env)
               : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    in.Close();
    out.Close();
    return fail(std::strerror(rc));
  }

  std::unique_ptr<Process> p(new Process());
  p->pid_ = pid;
  p->newSession_ = options.newSession;
  if (options.pipeInput) {
    close(in.read);
    p->inWrite_ = in.write;
    fcntl(p->inWrite_, F_SETFL, fcntl(p->inWrite_, F_GETFL) | O_NONBLOCK);  // so writes can be bounded
  }
  if (options.pipeOutput) {
    close(out.write);
    p->outRead_ = out.read;
    fcntl(p->outRead_, F_SETFL, fcntl(p->outRead_, F_GETFL) | O_NONBLOCK);
  }
  return p;
}

Process::~Process() {
  if (pid_ > 0 && !reaped_) Kill();
  if (inWrite_ >= 0) close(inWrite_);
  if (outRead_ >= 0) close(outRead_);
}

bool Process::Write(std::string_view bytes, std::optional<std::chrono::milliseconds> timeout) {
  if (inWrite_ < 0) return false;
  // A child that closed its input must not kill us with SIGPIPE.
  static std::once_flag ignorePipe;
  std::call_once(ignorePipe, [] { signal(SIGPIPE, SIG_IGN); });
  auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  while (!bytes.empty()) {
    ssize_t n = write(inWrite_, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    // The pipe is full: wait until the child reads, within the bound if there is one.
    int wait = -1;
    if (timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    pollfd p{inWrite_, POLLOUT, 0};
    if (poll(&p, 1, wait) < 0 && errno != EINTR) return false;
  }
  return true;
}

size_t Process::Available() const {
  if (outRead_ < 0) return 0;
  int n = 0;
  if (ioctl(outRead_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

std::string Process::Read(size_t max) {
  std::string buf(max, '\0');
  if (outRead_ < 0 || max == 0) return {};
  ssize_t n;
  do {
    n = read(outRead_, buf.data(), max);
  } while (n < 0 && errno == EINTR);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

void Process::Reap(int status) {
  reaped_ = true;
  status_ = status;
}

bool Process::Running() {
  if (pid_ <= 0 || reaped_) return false;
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
  if (Running()) ReapInBackground(pid_);  // reaped once it ends, so it never stays a zombie
  reaped_ = true;                         // no longer ours to signal or wait for
  pid_ = -1;
}

}  // namespace platform
