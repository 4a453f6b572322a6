#pragma once
// The tunnel engine: one open tunnel is one run of plink. The engine builds plink's command
// line from its fields, optionally hands the key file to the key agent and waits until the
// agent helper says the key is loaded, starts plink in its own session with its input and
// output on pipes, answers plink's prompts (host key, pass phrase, password) until the tunnel
// is up, watches whether plink still runs, writes lines to it and stops it.
//
// plink runs verbose for every forward; its event log lines are taken out of what the prompt
// rules see. A local (-L) or dynamic (-D) forward is up once plink itself listens on its local
// port (its own socket in the kernel's table, looked for when plink's event log says it
// listens; the port is never connected to, which would open a channel to the far side), with
// a login shell or without. A remote forward (-R) is up once the server accepted it, which
// plink's event log says. A saved session (whose forwards the engine does
// not know) is up once plink wrote something that is not blank and then was quiet for a
// short time. A line for the remote shell (a start script) may be written as soon as the
// tunnel is open: plink takes its input off the pipe only once the shell's channel is open.
// Once open, plink's output is read by a thread of the program for as long as plink runs
// (platform::Process::KeepReadingOutput), so a talkative plink never blocks on a full pipe.
//
// Everything runs in the caller's (the user-interface) thread; every wait on plink or the
// agent is bounded by the settings in TSSHObject::Settings and is cut into slices of a few ms
// between which the owner's prompts get ITunnelPrompts::Waiting, so the windows keep going and
// the user can cancel a connect.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/ListeningSockets.h"
#include "src/TunnelKeys.h"
#include "src/TunnelPrompts.h"

namespace platform {
class Process;
}

// Every connection failure of the engine (spelled so since the first release).
class ESSHExecption : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// The user answered the host-key question with Abort: plink is gone.
class ESSHAbandoned : public ESSHExecption {
 public:
  using ESSHExecption::ESSHExecption;
};

// The user cancelled a connect while it waited: its plink is gone, and like any EAbort it is
// reported nowhere.
class ESSHCancelled : public platform::EAbort {};

// The tunnel's settings (TTunnelSettings) are copied in by the tunnel model before each connect.
class TSSHObject : public TTunnelSettings {
 public:
  using TErrorEvent = std::function<void(TSSHObject* Sender, const std::string& Msg)>;
  // Asked for a key pass phrase: Password comes in empty and OK false.
  using TPasswordEvent = std::function<void(TSSHObject* Sender, std::string& Password, bool& OK)>;

  // How long the engine waits for what. Tests shorten them; the defaults are the product's.
  struct TSettings {
    // The agent helper's signal: looked for this many times, this far apart.
    int AgentWaitCount = 60;
    std::chrono::milliseconds AgentWaitInterval{1000};
    // Quiet time: an error text decides only after plink has been quiet this long (a second
    // line of the reason may follow), and a saved session counts as open after it.
    std::chrono::milliseconds SettleTime{200};
    // The whole time a connect may wait on plink (time in the user's dialogs not counted).
    std::chrono::milliseconds ConnectTimeout{30000};
    // A closing plink is waited for this many times this long before it is killed.
    int CloseWaitCount = 100;
    std::chrono::milliseconds CloseWaitInterval{100};
    // Of that, the time plink gets after "exit" to pass on the last lines and end by itself
    // before the close request.
    std::chrono::milliseconds ExitWait{2000};
    // The wait for more after plink wrote, and the first interval between two looks for the
    // listener of a local or dynamic forward (the intervals then grow up to a few ms).
    std::chrono::milliseconds PollInterval{1};
    // A line plink does not take off its input pipe within this time counts as not written.
    std::chrono::milliseconds WriteTimeout{5000};
  };

  TSSHObject();
  virtual ~TSSHObject();  // a plink still running is killed
  TSSHObject(const TSSHObject&) = delete;
  TSSHObject& operator=(const TSSHObject&) = delete;

  void SetActive(bool Value);
  // Starts plink and answers its prompts until the tunnel is up. Raises ESSHExecption on
  // failure (also at once when the local port of a local or dynamic forward is taken, before
  // plink starts or when plink says it cannot listen there, and at ConnectTimeout when the
  // forward never comes up), platform::EAbort when the user cancels
  // the pass phrase, ESSHCancelled when the user cancels the wait, platform::Exception when
  // the agent wait times out. Does nothing when plink already runs.
  void Connect();
  // Asks plink to end ("exit" to the shell, then a close request), waits, then kills it.
  void Disconnect();
  // True while plink runs. The first call after plink ended by itself clears up, sets
  // Terminated and fires OnError once (when plink exited, its text ends with the last lines
  // plink wrote, if any).
  bool IsConnected();
  // True while plink runs, without reporting an end: the end stays for IsConnected to find.
  bool ProcessRunning();
  // IsConnected, and for a local or dynamic forward also that plink's listener, remembered when
  // the tunnel came up, still listens: a plink without it is stopped and reported like an
  // unexpected end. `listening`: the listening sockets read once for a check of many tunnels,
  // else those on the forward's port are read here.
  bool IsForwarding(const std::vector<platform::ListeningSocket>* listening = nullptr);
  // Writes one line (text + LF) to plink; false without a running plink or when the write fails.
  bool WriteInput(const std::string& Text);
  bool SendLine(const std::string& Text);
  // A blank line for the remote shell; to a plink run without one (-N) nothing is written and
  // the answer is whether plink runs.
  bool SendKeepAlive();

  // The command line Connect starts plink with (a Windows-style command line; split into
  // arguments by the Windows rules, nothing goes through a shell).
  std::string CommandLine() const;
  bool HasProcess() const { return Process_ != nullptr; }

  // Of the settings, the password is sent once in answer to the password prompt, never on the
  // command line; SocksForwarding counts only without LocalForwarding; RemotePort is also the
  // SOCKS port of a dynamic forwarding.
  std::string PlinkPath;  // its folder also holds pageant and the agent helper
  std::string Caption;    // the tunnel's name, for what the owner shows while a connect waits

  // State.
  const std::string& Output() const { return Output_; }  // trimmed text last read from plink
  bool PasswordSent() const { return PasswordSent_; }    // the password prompt was answered since plink started
  // plink ended without being asked to; the model clears it once it has dealt with the end.
  bool Terminated() const { return Terminated_; }
  void SetTerminated(bool Value) { Terminated_ = Value; }
  std::uint32_t ProcessId() const { return ProcessId_; }  // plink's, 0 while none runs

  TErrorEvent OnError;
  TPasswordEvent OnPassword;

  // The owner's prompts (not owned); the owner must set them before a connect can ask.
  ITunnelPrompts* Prompts = nullptr;

  TSettings Settings;
  // The time the waits on plink's output (quiet time, connect bound) are measured in: the
  // steady clock, unless a test drives its own.
  std::function<std::chrono::steady_clock::time_point()> Clock = std::chrono::steady_clock::now;
  // Hands the key to the agent (folder of PlinkPath, key file); false when the agent could not
  // be started at all. The product's agent launcher unless a test replaces it.
  std::function<bool(const std::string& Folder, const std::string& KeyFile)> StartAgent;

 private:
  // plink runs with -N, only forwarding: it reads no input once logged in. (A saved session
  // brings its own settings and gets no -N.)
  bool RunsWithoutShell() const { return NoLoginShell && !UsePuttySession; }
  enum class TReadResult { Prompt, Open, Exited, TimedOut, ForwardRefused };
  ITunnelPrompts& Asked() const { return GivenPrompts(Prompts, "The tunnel engine"); }
  // A local or dynamic forward: up when plink listens on ForwardPort() of ForwardHost().
  bool ListensLocally() const;
  // A remote forward: up once the server accepted it, which plink says when verbose.
  bool ForwardsRemotely() const;
  int ForwardPort() const;
  std::string ForwardHost() const;
  bool IsUp(bool quiet);
  // plink's output with the event log lines of a verbose run taken out (and the forward's
  // answer noted); lines are held while they may still turn out to be event log lines.
  std::string WithoutEventLog(std::string_view chunk);
  // A verbose plink says when the server accepted a remote forward and when it listens on a
  // local or dynamic forward's port.
  bool Verbose() const { return !UsePuttySession; }
  void ReportEnd(const std::string& Message);
  void WaitForAgent();
  // Waits until done(slice) says so (true) or `wait` has passed (false), in slices of a few ms
  // between which the owner's windows run. A cancel by the user kills plink and raises
  // ESSHCancelled, unless the wait is not `cancellable` (a close).
  template <class F>
  bool WaitInSlices(std::chrono::milliseconds wait, bool cancellable, F&& done);
  void StartProcess(const std::string& CommandLine, const std::string& WorkDir);
  void HandlePrompts();
  TReadResult ReadOutput(int& Row);
  void KillProcess();
  [[noreturn]] void Fail(const std::string& Message);

  std::string Output_;
  bool PasswordSent_ = false;
  bool Terminated_ = false;
  std::uint32_t ProcessId_ = 0;
  std::unique_ptr<platform::Process> Process_;  // plink with its two pipes; null while idle
  std::chrono::milliseconds WaitedOnPlink_{0};   // of this connect, against ConnectTimeout
  ino_t ListenerInode_ = 0;                      // plink's listening socket of a local or dynamic forward
  // The server's answer to a remote forward: unknown, accepted or refused (plink's line); a
  // local or dynamic forward is refused when plink says it could not listen.
  enum class TForwardAnswer { None, Enabled, Refused } ForwardAnswer_ = TForwardAnswer::None;
  std::string ForwardAnswerText_;
  bool ListenSaid_ = false;  // plink said it listens for a local or dynamic forward (or failed to)
  struct TEventLogLine {
    std::string text;          // the line so far, not yet passed on
    bool passing = false;      // the line is known to be no event log line: pass on the rest
    // The event log's next line, when a line announced it: the host key fingerprint (any
    // text) after its heading, or the bare reason after a failed connect.
    bool anyNext = false;
    std::string next;
  } EventLine_;
};

// The engine class the tunnel model creates.
class TTunnelClient : public TSSHObject {};
