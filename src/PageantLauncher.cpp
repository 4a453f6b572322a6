#include "src/PageantLauncher.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/sha.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "src/_PuttyPrograms.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// pageant may wait this long for the user to type a pass phrase.
constexpr auto kLoadLimit = 5min;
// Starting an agent, listing its keys, running Ambrivo: quick, but not waited for forever.
constexpr auto kQuickLimit = 10s;

// Prints the agent's socket, then waits for the end of its input, which only we hold.
constexpr char kAgentCommand[] = "printf '%s\\n' \"$SSH_AUTH_SOCK\"; exec cat >/dev/null";

std::mutex agentMutex;
std::unique_ptr<platform::Process> ownAgent;  // the agent we started for SSH_AUTH_SOCK, if any

bool AgentAnswers(const std::string& socketPath) {
  sockaddr_un address{};
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
  platform::FileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  return connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Runs a program to its end, within `limit`; its output is collected when `output` is given,
// else it goes where ours goes. The exit code, or -1 when it did not start or end in time.
int Run(std::vector<std::string> argv, const std::vector<std::string>& environment,
        std::chrono::milliseconds limit, std::string* output = nullptr) {
  platform::SpawnOptions options;
  options.argv = std::move(argv);
  options.environment = environment;
  // No controlling terminal: pageant asks for a pass phrase in its own window, never on the
  // terminal Tessaro may have been started from.
  options.newSession = true;
  options.pipeOutput = output != nullptr;
  options.parentDeathSignal = SIGKILL;  // pageant may wait minutes for a pass phrase
  auto process = platform::Process::Spawn(options);
  if (!process) return -1;
  const auto end = Clock::now() + limit;
  for (;;) {
    const bool running = process->Running();
    if (output)
      while (process->Available() && Clock::now() < end) *output += process->Read(4096);
    if (!running) break;
    if (Clock::now() >= end) return -1;  // the process object kills it
    std::this_thread::sleep_for(5ms);
  }
  return process->ExitCode().value_or(-1);
}

// A PuTTY key file takes a few KiB. The bound keeps a device or a huge file from filling memory;
// a named pipe is not waited on.
constexpr std::uint64_t kKeyFileLimit = 1 << 20;

// The fingerprint pageant -l shows for the key in a PuTTY key file ("SHA256:" and the unpadded
// Base64 of the hash of its public blob), read from the file's public part, which is never
// encrypted. Empty when the file is no PuTTY key file.
std::string KeyFingerprint(const std::string& keyFile) {
  std::string bytes;
  try {
    bytes = platform::ReadWholeFileIfExists(keyFile, kKeyFileLimit).value_or(std::string());
  } catch (const std::exception&) {
    return {};  // unreadable, no regular file, or far too large for a key
  }
  std::istringstream in(bytes);
  std::string line, blob;
  int publicLines = -1;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (publicLines > 0) {
      blob += line;
      if (--publicLines == 0) break;
    } else if (line.rfind("Public-Lines: ", 0) == 0) {
      publicLines = std::atoi(line.c_str() + 14);
      if (publicLines <= 0 || publicLines > 1000) return {};
    }
  }
  if (blob.empty() || publicLines != 0) return {};
  std::string digest, text;
  CryptoPP::SHA256 hash;
  CryptoPP::StringSource(blob, true,
                         new CryptoPP::Base64Decoder(new CryptoPP::HashFilter(hash, new CryptoPP::StringSink(digest))));
  CryptoPP::StringSource(digest, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

bool ListsFingerprint(const std::string& list, const std::string& fingerprint) {
  std::istringstream words(list);
  std::string word;
  while (words >> word)
    if (word == fingerprint) return true;
  return false;
}

// The socket of the agent keys go to: SSH_AUTH_SOCK when an agent answers there, else one
// agent of our own, started once and named in our environment for every plink started later.
std::string AgentSocket(const std::string& pageant) {
  std::lock_guard lock(agentMutex);
  if (const char* current = std::getenv("SSH_AUTH_SOCK"); current && AgentAnswers(current)) return current;
  auto agent = StartPageantAgent(pageant);
  if (!agent) return {};
  agent->process->Detach();  // reaped whenever it ends; the pipe it waits on stays with us
  ownAgent = std::move(agent->process);
  setenv("SSH_AUTH_SOCK", agent->socket.c_str(), 1);
  return agent->socket;
}

// Our environment with the agent's socket, built here so the loading thread reads no globals.
std::vector<std::string> EnvironmentWithAgent(const std::string& socket) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "SSH_AUTH_SOCK=", 14) != 0) environment.emplace_back(*e);
  environment.push_back("SSH_AUTH_SOCK=" + socket);
  return environment;
}

void LoadKeyAndSignal(const std::string& pageant, const std::string& ambrivo, const std::string& keyFile,
                      const std::vector<std::string>& environment) {
  try {
    if (AddKeyToAgent(pageant, keyFile, environment)) Run({ambrivo, keyFile}, environment, kQuickLimit);
  } catch (...) {
    // Nothing to tell: without Ambrivo's run the engine's wait runs out.
  }
}

}  // namespace

std::optional<PageantAgent> StartPageantAgent(const std::string& pageant) {
  platform::SpawnOptions options;
  options.argv = {pageant, "--exec", "/bin/sh", "-c", kAgentCommand};
  // pageant stays our child (--exec, no daemon) and ends cleanly, removing its socket, once
  // the pipe only we hold closes, also when we are killed. A parent-death signal would kill
  // it before it could remove the socket.
  options.newSession = true;
  options.pipeInput = true;
  options.pipeOutput = true;
  auto process = platform::Process::Spawn(options);
  if (!process) return std::nullopt;
  std::string out;
  const auto end = Clock::now() + kQuickLimit;
  while (out.find('\n') == std::string::npos) {
    if (Clock::now() >= end) return std::nullopt;  // the process object kills it
    if (process->Available()) {
      out += process->Read(4096);
    } else if (!process->Running()) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  std::string socket = out.substr(0, out.find('\n'));
  if (socket.empty() || socket[0] != '/' || !AgentAnswers(socket)) return std::nullopt;
  return PageantAgent{std::move(process), std::move(socket)};
}

bool AddKeyToAgent(const std::string& pageant, const std::string& keyFile,
                   const std::vector<std::string>& environment) {
  const std::string fingerprint = KeyFingerprint(keyFile);
  if (fingerprint.empty()) return false;  // pageant loads PuTTY key files only
  if (Run({pageant, "-a", "--", keyFile}, environment, kLoadLimit) != 0) return false;
  std::string list;
  return Run({pageant, "-l"}, environment, kQuickLimit, &list) == 0 && ListsFingerprint(list, fingerprint);
}

bool StartPageant(const std::string& programFolder, const std::string& keyFile) {
  const fs::path folder(programFolder);
  const std::string pageant = PageantFileName(programFolder);
  if (access(pageant.c_str(), X_OK) != 0) return false;
  const std::string socket = AgentSocket(pageant);
  if (socket.empty()) return false;
  // pageant may wait for the user's pass phrase; the engine meanwhile polls the atom.
  std::thread(LoadKeyAndSignal, pageant, (folder / "Ambrivo").string(), keyFile, EnvironmentWithAgent(socket))
      .detach();
  return true;
}
