#include "src/_sshObjectPutty.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <thread>

#include "src/PageantLauncher.h"
#include "platform/AtomTable.h"
#include "platform/ListeningSockets.h"
#include "platform/Process.h"
#include "platform/UnicodeText.h"
#include "platform/WinCommandLine.h"

using namespace std::chrono;

namespace {

const char* const kUnexpectedEnd = "Error: unexpected termination of process plink.exe! Maybe connection lost.";
constexpr size_t kReadChunk = 2400;
// What one read keeps of plink's output at most (the end of it).
constexpr size_t kKeptOutput = 64 * 1024;
// Of an open tunnel's output, what is kept for the report of its end, and how much of it shows.
constexpr size_t kKeptAfterConnect = 4096;
constexpr int kLastLinesShown = 4;
// The longest time between two looks for the listener before plink said that it listens, and
// the longest wait otherwise (plink's output and its end cut every wait short).
constexpr milliseconds kLongestLookInterval{100};
constexpr milliseconds kQuietWait{100};
// The longest the owner's windows wait for their turn while the engine waits.
constexpr milliseconds kWaitSlice{10};

// What plink writes, lower-cased, in the order in which it is looked for: the first row found decides.
enum TPromptRow {
  rowHostKey, rowPassphrase, rowUnableToOpen, rowAbandoned, rowPassword, rowFatal, rowPermission, rowAccess,
  rowUsage, kRows
};
const char* const kPromptTexts[kRows] = {
    "(y/n", "passphrase for key", "unable to open connection:", "connection abandoned", "password:",
    "fatal error", "permission denied", "access denied", "usage: plink",
};

// Rows where plink waits for an answer.
bool IsPrompt(int row) { return row == rowHostKey || row == rowPassphrase || row == rowPassword; }

int MatchRow(const std::string& output) {
  const std::string text = platform::AsciiLower(output);
  for (int row = 0; row < kRows; ++row)
    if (text.find(kPromptTexts[row]) != std::string::npos) return row;
  return -1;
}

// plink's password prompt ends what it writes: it waits for the answer, nothing follows.
bool EndsWithPasswordPrompt(std::string_view output) {
  const std::string_view prompt = kPromptTexts[rowPassword];
  while (!output.empty() && static_cast<unsigned char>(output.back()) <= ' ') output.remove_suffix(1);
  return output.size() >= prompt.size() &&
         platform::AsciiLower(std::string(output.substr(output.size() - prompt.size()))) == prompt;
}

// Blanks and control characters off both ends.
std::string Trim(std::string_view s) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A text value on the command line: as it is, unless plink would not get it as one argument.
std::string Value(const std::string& v) { return v.empty() ? v : platform::QuoteArgument(v); }
std::string Quoted(const std::string& v) { return "\"" + platform::EscapeInsideQuotes(v) + "\""; }

// A forward's host as plink takes it before a ":port": an IPv6 address in brackets, or its
// colons would be read as the separators. Names, IPv4 and a bracketed address stay as they are.
std::string ForwardHostForPlink(const std::string& host) {
  return host.find(':') == std::string::npos || host.starts_with('[') ? host : "[" + host + "]";
}

// The address itself, without the brackets the user may have written for plink.
std::string Unbracketed(const std::string& host) {
  return host.size() >= 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// How the lines of plink's event log begin (plink 0.78, verbose). Only a verbose plink writes
// them; the prompt rules must see what a quiet plink writes.
const std::string_view kEventLogStarts[] = {
    "Looking up host ", "Connecting to ", "Connected to ", "Failed to connect to ", "We claim version: ",
    "Remote version: ", "Using SSH protocol version ", "Enabling strict key exchange", "Doing ",
    "Host key fingerprint is:", "Initialised ", "Sent password", "Password authentication failed",
    "Access granted", "Requesting remote port ", "Remote port forwarding from ", "Opening main session channel",
    "Opened main channel", "Allocated pty", "Started a shell/command", "Server supports delayed compression",
    "Reading key file ", "Pageant is running", "Pageant has ", "Trying Pageant key ", "Offered public key",
    "Server refused public key", "Sent public key signature", "Trying public key authentication",
    "Attempting keyboard-interactive", "Server sent command exit status", "Sent EOF message",
    "Remote debug message: ", "Received disconnect message", "Opening connection to ", "Forwarded port closed",
    "Nagle's algorithm", "Will enable ", "Local port ",
};
const std::string_view kRemoteForward = "Remote port forwarding from ";
// plink listens (or failed to) on the port of a local or dynamic forward.
const std::string_view kLocalForward = "Local port ";

// A line (without its line feed) that may be, or may still become, an event log line.
bool MayBeEventLine(std::string_view line) {
  if (line.find('\r') != std::string_view::npos) return false;  // plink's own messages end CR LF
  for (std::string_view start : kEventLogStarts)
    if (line.starts_with(start) || start.starts_with(line)) return true;
  return false;
}

// The last lines of what plink said, trimmed; "" when it said nothing.
std::string LastLines(const std::string& said) {
  std::string text = Trim(said);
  size_t from = text.size();
  for (int lines = 0; lines < kLastLinesShown && from != std::string::npos && from > 0; ++lines)
    from = text.find_last_of('\n', from - 1);
  return from == std::string::npos || from == text.size() ? text : Trim(std::string_view(text).substr(from));
}

// Every match of `what`, in any letter case, where each blank of `what` matches any run of
// blanks and line breaks (plink breaks its lines anywhere), replaced by `with`.
std::string ReplaceAcrossLines(const std::string& text, std::string_view what, std::string_view with) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t t = i, w = 0;
    while (w < what.size() && t < text.size()) {
      if (what[w] == ' ') {
        if (!space(text[t])) break;
        while (t < text.size() && space(text[t])) ++t;
        ++w;
      } else if (lower(text[t]) == lower(what[w])) {
        ++t;
        ++w;
      } else {
        break;
      }
    }
    if (w == what.size()) {
      out += with;
      i = t;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// plink's host-key question names the keys of its terminal; the box has buttons, and Return
// there must not be read as the safe choice it is for plink: every key plink names becomes
// the button that does the same.
std::string AsTheBoxAsks(std::string text) {
  static const std::pair<std::string_view, std::string_view> kRewordings[] = {
      {"(y/n, Return cancels connection, i for more info)", "(Yes, No, Abort cancels connection)"},
      {"(y/n)", "(Yes/No)"},
      {"Pressing Return is the ONLY guaranteed safe choice", "Clicking Abort is the ONLY guaranteed safe choice"},
      {"press Return", "click Abort"},
      {"enter \"n\"", "click No"},
      {"enter \"y\"", "click Yes"},
  };
  for (const auto& [what, with] : kRewordings) text = ReplaceAcrossLines(text, what, with);
  return text;
}

// The owner's hooks around one connect or close (none without prompts).
class TOwnerWait {
 public:
  TOwnerWait(ITunnelPrompts* prompts, const std::string& tunnel, bool cancellable) : prompts_(prompts) {
    if (prompts_) prompts_->WaitBegins(tunnel, cancellable);
  }
  ~TOwnerWait() {
    if (prompts_) prompts_->WaitEnds();
  }
  TOwnerWait(const TOwnerWait&) = delete;
  TOwnerWait& operator=(const TOwnerWait&) = delete;

 private:
  ITunnelPrompts* prompts_;
};

// An answer is one line: anything after a line break would reach plink as further input.
std::string OneLine(const std::string& answer) { return answer.substr(0, answer.find_first_of("\r\n")); }

}  // namespace

TSSHObject::TSSHObject() : StartAgent(StartPageant) {
  Compression = true;  // an engine nobody configured compresses
}

TSSHObject::~TSSHObject() { KillProcess(); }

void TSSHObject::SetActive(bool Value) {
  if (Value)
    Connect();
  else
    Disconnect();
}

std::string TSSHObject::CommandLine() const {
  std::string s = Value(PlinkPath);
  if (UsePuttySession) return s + " " + Quoted(PuttySessionName);
  auto forward = [&] {
    return Value(ForwardHostForPlink(LocalHost)) + ":" + std::to_string(ListenPort) + ":" +
           Value(ForwardHostForPlink(RemoteHost)) + ":" + std::to_string(RemotePort);
  };
  if (LocalForwarding)
    s += " -L " + forward();
  else if (SocksForwarding)
    s += " -D " + std::to_string(RemotePort);
  else
    s += " -R " + forward();
  s += " -P " + std::to_string(SSHPort);
  if (IsFile(IdentityFileName)) s += " -i " + Quoted(IdentityFileName) + " ";
  s += Compression ? " -C " : " ";
  if (RunsWithoutShell()) s += " -N ";
  s += Protocol == 0 ? " -1 " : " -2 ";
  s += " -l " + Value(User) + " " + Value(TunnelHost);
  return s;
}

void TSSHObject::Connect() {
  if (Process_) return;
  TOwnerWait wait(Prompts, Caption, true);
  if (!UsePuttySession) {
    if (User.empty()) throw ESSHExecption("Username not set!");
    if (!IsFile(PlinkPath)) throw ESSHExecption("Error file plink.exe not found at '" + PlinkPath + "'!");
    // plink would wait silently for a port another program holds.
    if (ListensLocally() && platform::PortTaken(ForwardPort(), ForwardHost()))
      throw ESSHExecption("Local port " + std::to_string(ForwardPort()) + " is already in use!");
    if (EnablePageant && !IdentityFileName.empty()) WaitForAgent();
  }
  StartProcess(CommandLine(), FolderOf(PlinkPath));
  Terminated_ = false;
}

// The agent helper deletes the atom named after the key file once the agent holds the key.
void TSSHObject::WaitForAgent() {
  platform::AtomTable atoms;
  platform::Atom atom = atoms.Add(IdentityFileName);
  if (!StartAgent(FolderOf(PlinkPath), IdentityFileName)) {
    if (atom) atoms.Delete(atom);
    return;  // no agent: plink asks for the pass phrase itself
  }
  for (int waits = 0; atoms.Find(IdentityFileName) != 0; ++waits) {
    if (waits == Settings.AgentWaitCount) {
      // Our own reference must go, or every later connect with this key would wait in vain.
      if (atom) atoms.Delete(atom);
      throw platform::Exception("Waiting for password timed out.");
    }
    try {
      WaitInSlices(Settings.AgentWaitInterval, true, [&](milliseconds slice) {
        std::this_thread::sleep_for(slice);
        return atoms.Find(IdentityFileName) == 0;
      });
    } catch (const ESSHCancelled&) {
      if (atom) atoms.Delete(atom);
      throw;
    }
  }
}

template <class F>
bool TSSHObject::WaitInSlices(milliseconds wait, bool cancellable, F&& done) {
  const auto end = steady_clock::now() + wait;
  do {
    if (Prompts && !Prompts->Waiting() && cancellable) {
      KillProcess();
      throw ESSHCancelled();
    }
    // Rounded up: a remainder under a millisecond taken as 0 would spin until the end.
    const auto left = std::chrono::ceil<milliseconds>(end - steady_clock::now());
    if (done(std::clamp(left, milliseconds(0), kWaitSlice))) return true;
  } while (steady_clock::now() < end);
  return false;
}

void TSSHObject::StartProcess(const std::string& CommandLine, const std::string& WorkDir) {
  platform::SpawnOptions o;
  // The program is the file itself, never looked up in PATH. Only what follows it is split: the
  // rule for a program name knows no escaped quote, and a folder here may have one in its name.
  o.argv = platform::SplitCommandLine("plink" + CommandLine.substr(Value(PlinkPath).size()));
  o.argv.at(0) = PlinkPath.find('/') == std::string::npos ? "./" + PlinkPath : PlinkPath;
  // Only a verbose plink tells whether the server accepted a remote forward, and when it listens.
  if (Verbose()) o.argv.insert(o.argv.begin() + 1, "-v");
  o.workDir = WorkDir;
  o.newSession = true;  // no terminal: plink asks on its input pipe
  o.pipeInput = o.pipeOutput = true;
  o.parentDeathSignal = SIGKILL;  // however we end, no plink is left holding the port
  std::string why;
  Process_ = platform::Process::Spawn(o, &why);
  if (!Process_) throw ESSHExecption("Failed to execute plink.exe!\n" + why);
  ProcessId_ = static_cast<std::uint32_t>(Process_->Pid());
  PasswordSent_ = false;
  ForwardAnswer_ = TForwardAnswer::None;
  ForwardAnswerText_.clear();
  ListenSaid_ = false;
  ListenerInode_ = 0;
  EventLine_ = {};
  try {
    HandlePrompts();
  } catch (...) {
    KillProcess();  // whatever went wrong, no plink is left behind
    throw;
  }
  // plink talks on while the tunnel is open (a shell, the event log of each forwarded
  // connection): unread, its pipe would fill and stop plink and every forward with it.
  Process_->KeepReadingOutput(kKeptAfterConnect);
}

void TSSHObject::Fail(const std::string& Message) {
  KillProcess();
  throw ESSHExecption(Message);
}

void TSSHObject::HandlePrompts() {
  WaitedOnPlink_ = milliseconds(0);
  for (;;) {
    // The dialogs run an event loop: whoever stopped this engine meanwhile ended the connect.
    if (!Process_) throw ESSHExecption("Connection abandoned!");
    int row = -1;
    switch (ReadOutput(row)) {
      case TReadResult::Open: return;
      case TReadResult::Exited: Fail(Output_.empty() ? kUnexpectedEnd : Output_);
      case TReadResult::TimedOut: Fail("Timeout while connecting!");
      case TReadResult::ForwardRefused: Fail(ForwardAnswerText_);
      case TReadResult::Prompt: break;
    }
    switch (row) {
      case rowHostKey: {
        Output_ = AsTheBoxAsks(Output_);
        switch (Asked().HostKey(Output_)) {
          case ITunnelPrompts::THostKeyAnswer::Store: WriteInput("y"); break;
          case ITunnelPrompts::THostKeyAnswer::Once: WriteInput("n"); break;
          case ITunnelPrompts::THostKeyAnswer::Abort:
            KillProcess();
            throw ESSHAbandoned("Connection abandoned!");
        }
        break;
      }
      case rowPassphrase: {
        std::string passphrase;
        bool ok = false;
        if (OnPassword)
          OnPassword(this, passphrase, ok);
        else
          ok = Asked().PassPhrase(Output_, passphrase);
        if (!ok) {
          KillProcess();
          throw platform::EAbort();
        }
        WriteInput(OneLine(passphrase));  // LF alone: plink here takes a CR as part of the pass phrase
        break;
      }
      case rowPassword:
        if (PasswordSent_) Fail("Password required!");
        WriteInput(OneLine(Password));
        PasswordSent_ = true;
        break;
      case rowUnableToOpen:
      case rowAbandoned:
      case rowFatal: Fail(Output_);
      case rowPermission: Fail("Permission denied!");
      case rowAccess: Fail("Access denied!");
      case rowUsage: Fail("plink.exe does not accept the given parameters!");
    }
  }
}

// Reads what plink writes until it matches a row of the prompt table (row set, Prompt), or
// the tunnel is up (Open), plink has ended (Exited) or the connect has waited too long
// (TimedOut). Output_ is the trimmed text of this read. Blank output (the lone line feed after
// a login) counts as silence.
//
// A prompt waits for its answer, so it decides at once. An error text may be followed by more
// (plink writes "Access denied" and then asks for the password again, or a second line of the
// reason), so it decides once plink has ended or fallen silent.
TSSHObject::TReadResult TSSHObject::ReadOutput(int& Row) {
  const auto start = Clock();
  auto lastByte = start;
  std::string collected;
  bool fresh = false;  // bytes came since the last wait: plink may be in the middle of a message
  bool lineEnded = false;  // the last bytes ended a line (a prompt ends without a line feed)
  Output_.clear();
  Row = -1;
  // plink's line ended with the answer it got: an event log line may follow the prompt on it.
  EventLine_.passing = false;
  auto done = [&](TReadResult r) {
    WaitedOnPlink_ += duration_cast<milliseconds>(Clock() - start);
    return r;
  };
  // The listener of a local or dynamic forward is looked for once plink said that it listens;
  // before, at growing intervals from the start, for a plink that never says so. Each look is
  // a question to the kernel.
  milliseconds lookInterval{0};
  auto nextLook = start;
  for (;;) {
    if (size_t n = Process_->Available()) {
      std::string chunk = Process_->Read(std::min(n, kReadChunk));
      if (!chunk.empty()) {
        chunk.resize(std::min(chunk.size(), chunk.find('\0')));
        lineEnded = chunk.ends_with('\n');
        collected += Verbose() ? WithoutEventLog(chunk) : chunk;
        // A plink that never stops talking must not fill our memory: prompts come last.
        if (collected.size() > kKeptOutput) collected.erase(0, collected.size() - kKeptOutput);
        lastByte = Clock();
        fresh = true;
      }
    }
    const auto now = Clock();
    if (WaitedOnPlink_ + (now - start) >= Settings.ConnectTimeout) {
      // An error plink wrote says more than the time-out.
      Output_ = Trim(collected);
      Row = MatchRow(Output_);
      return done(Row >= 0 && !IsPrompt(Row) ? TReadResult::Prompt : TReadResult::TimedOut);
    }
    if (fresh && Process_->Available()) continue;  // more to read at once
    milliseconds wait = Settings.PollInterval;  // after fresh bytes: plink may be mid-message
    if (!fresh || lineEnded || EndsWithPasswordPrompt(collected) || ForwardAnswer_ != TForwardAnswer::None ||
        ListenSaid_) {
      const bool running = Process_->Running();
      if (!running && Process_->Available()) continue;  // its last words
      Output_ = Trim(collected);
      Row = MatchRow(Output_);
      const bool quiet = now - lastByte >= Settings.SettleTime;
      if (Row >= 0 && (IsPrompt(Row) || !running || quiet)) return done(TReadResult::Prompt);
      if (ForwardAnswer_ == TForwardAnswer::Refused) return done(TReadResult::ForwardRefused);
      if (Row < 0 && !running) return done(TReadResult::Exited);
      wait = kQuietWait;
      if (Row < 0 && ListensLocally()) {
        if (ListenSaid_ || now >= nextLook) {
          if (IsUp(quiet)) return done(TReadResult::Open);
          lookInterval = std::clamp(lookInterval * 2, Settings.PollInterval, kLongestLookInterval);
          nextLook = now + lookInterval;
        }
        wait = std::clamp(duration_cast<milliseconds>(nextLook - now), Settings.PollInterval, kLongestLookInterval);
      } else if (Row < 0 && IsUp(quiet)) {
        return done(TReadResult::Open);
      }
    }
    fresh = false;
    WaitInSlices(wait, true, [&](milliseconds slice) { return !Process_ || Process_->WaitForOutput(slice); });
    // The windows ran meanwhile: whoever stopped this engine then ended the connect.
    if (!Process_) throw ESSHExecption("Connection abandoned!");
  }
}

std::string TSSHObject::WithoutEventLog(std::string_view chunk) {
  std::string passed;
  TEventLogLine& line = EventLine_;
  for (char c : chunk) {
    if (line.passing) {
      passed += c;
      line.passing = c != '\n';
      continue;
    }
    if (c != '\n') {
      line.text += c;
      const bool announced = line.anyNext || (!line.next.empty() && line.next.starts_with(line.text));
      if (!announced && !MayBeEventLine(line.text)) {
        passed += line.text;
        line.text.clear();
        line.next.clear();
        line.passing = true;
      }
      continue;
    }
    const bool event = line.anyNext || line.text == line.next || MayBeEventLine(line.text);
    if (!event) {
      passed += line.text + '\n';
    } else if (line.text.starts_with(kLocalForward)) {
      ListenSaid_ = true;
      // The port was taken after our look (plink then runs on without a forward).
      if (line.text.find(" failed: ") != std::string::npos) {
        ForwardAnswer_ = TForwardAnswer::Refused;
        ForwardAnswerText_ = line.text;
      }
    } else if (line.text.starts_with(kRemoteForward)) {
      if (line.text.ends_with(" enabled")) ForwardAnswer_ = TForwardAnswer::Enabled;
      if (line.text.ends_with(" refused")) {
        ForwardAnswer_ = TForwardAnswer::Refused;
        ForwardAnswerText_ = line.text;
      }
    }
    line.anyNext = event && line.text == "Host key fingerprint is:";
    line.next.clear();
    if (event && line.text.starts_with("Failed to connect to ") && line.text.find(": ") != std::string::npos)
      line.next = line.text.substr(line.text.find(": ") + 2);
    line.text.clear();
  }
  return passed;
}

bool TSSHObject::ListensLocally() const { return !UsePuttySession && (LocalForwarding || SocksForwarding); }

int TSSHObject::ForwardPort() const { return LocalForwarding ? ListenPort : RemotePort; }

// A dynamic forward is opened on the loopback address.
std::string TSSHObject::ForwardHost() const { return LocalForwarding ? Unbracketed(LocalHost) : "127.0.0.1"; }

bool TSSHObject::ForwardsRemotely() const { return !UsePuttySession && !LocalForwarding && !SocksForwarding; }

// Silence proves nothing about a forward: plink is as silent when its port is taken or the
// server never speaks.
bool TSSHObject::IsUp(bool quiet) {
  if (ListensLocally()) {
    ListenerInode_ = platform::ListenerInode(Process_->Pid(), ForwardPort(), ForwardHost());
    return ListenerInode_ != 0;
  }
  if (ForwardsRemotely()) return ForwardAnswer_ == TForwardAnswer::Enabled;
  // A saved session: plink wrote something that is not blank (a shell's greeting), or runs
  // without a shell, and then fell quiet.
  return quiet && (NoLoginShell || !Output_.empty());
}

bool TSSHObject::WriteInput(const std::string& Text) {
  if (!Process_ || !Process_->Running()) return false;
  return Process_->Write(Text + "\n", Settings.WriteTimeout);
}

bool TSSHObject::SendLine(const std::string& Text) { return WriteInput(Text); }

// A keep-alive line to a plink that reads no input would only fill its pipe until a write failed
// and the tunnel was reopened for nothing.
bool TSSHObject::SendKeepAlive() { return RunsWithoutShell() ? ProcessRunning() : WriteInput(" "); }

bool TSSHObject::IsConnected() {
  if (!Process_) return false;
  if (Process_->Running()) return true;
  ReportEnd(kUnexpectedEnd);
  return false;
}

bool TSSHObject::ProcessRunning() { return Process_ && Process_->Running(); }

bool TSSHObject::IsForwarding(const std::vector<platform::ListeningSocket>* listening) {
  if (!IsConnected()) return false;
  if (!ListensLocally()) return true;
  if (platform::StillListening(ListenerInode_, ForwardPort(),
                               listening ? *listening : platform::ListeningSockets(ForwardPort())))
    return true;
  ReportEnd("Error: plink.exe no longer listens on local port " + std::to_string(ForwardPort()) +
            "! Maybe connection lost.");
  return false;
}

void TSSHObject::ReportEnd(const std::string& Message) {
  // A plink that exited may have said why; one that was killed, or runs on, said nothing of it.
  const std::optional<int> code = Process_->ExitCode();
  const std::string said = code && *code < 128 ? LastLines(Process_->LastOutput()) : std::string();
  Disconnect();
  Terminated_ = true;
  if (OnError) OnError(this, said.empty() ? Message : Message + "\n\n" + said);
}

void TSSHObject::Disconnect() {
  if (!Process_) return;
  TOwnerWait wait(Prompts, Caption, false);
  const auto budget = Settings.CloseWaitCount * Settings.CloseWaitInterval;
  const auto start = steady_clock::now();
  auto ended = [&](milliseconds slice) { return !Process_ || Process_->WaitFor(slice); };
  // A close request at once would drop the lines written just before (a stop script): plink
  // ends by itself once the remote shell has run them and "exit".
  if (!NoLoginShell && WriteInput("exit")) WaitInSlices(std::min(Settings.ExitWait, budget), false, ended);
  if (Process_) Process_->RequestClose();
  WaitInSlices(std::max(budget - duration_cast<milliseconds>(steady_clock::now() - start), milliseconds(0)), false,
               ended);
  KillProcess();
  Terminated_ = false;
}

void TSSHObject::KillProcess() {
  if (Process_) {
    Process_->Kill();
    Process_.reset();  // closes both pipes
  }
  ProcessId_ = 0;
}
