#pragma once
// The tunnel engine: one open tunnel is one run of plink. The engine builds plink's command
// line from its fields, optionally hands the key file to the key agent and waits until the
// agent helper says the key is loaded, starts plink in its own session with its input and
// output on pipes, answers plink's prompts (host key, pass phrase, password) until the tunnel
// is up, watches whether plink still runs, writes lines to it and stops it.
//
// A local (-L) or dynamic (-D) forward is up once plink itself listens on its local port (its
// own socket in the kernel's table; the port is never connected to, which would open a
// channel to the far side). A remote forward, and a tunnel with a login shell, is up once
// plink has been silent for the settle time; a shell from which plink never wrote a byte is
// not up.
//
// Everything runs in the caller's (the user-interface) thread; every wait on plink or the
// agent is bounded by the settings in TSSHObject::Settings.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
    // Output that answers no prompt counts as "open" only after plink has been silent this
    // long and still runs (remote forwards and tunnels with a login shell). Long enough for a
    // server that delays a refused password.
    std::chrono::milliseconds SettleTime{3000};
    // The whole time a connect may wait on plink (time in the user's dialogs not counted).
    std::chrono::milliseconds ConnectTimeout{30000};
    // A closing plink is waited for this many times this long before it is killed.
    int CloseWaitCount = 100;
    std::chrono::milliseconds CloseWaitInterval{100};
    // Of that, the time plink gets after "exit" to pass on the last lines and end by itself
    // before the close request.
    std::chrono::milliseconds ExitWait{2000};
    // Sleep between looks at an empty output pipe.
    std::chrono::milliseconds PollInterval{10};
    // A line plink does not take off its input pipe within this time counts as not written.
    std::chrono::milliseconds WriteTimeout{5000};
  };

  TSSHObject();
  virtual ~TSSHObject();  // a plink still running is killed
  TSSHObject(const TSSHObject&) = delete;
  TSSHObject& operator=(const TSSHObject&) = delete;

  void SetActive(bool Value);
  // Starts plink and answers its prompts until the tunnel is up. Raises ESSHExecption on
  // failure (also at once when the local port of a local or dynamic forward is taken, and at
  // ConnectTimeout when the forward never comes up), platform::EAbort when the user cancels
  // the pass phrase, platform::Exception when the agent wait times out. Does nothing when
  // plink already runs.
  void Connect();
  // Asks plink to end ("exit" to the shell, then a close request), waits, then kills it.
  void Disconnect();
  // True while plink runs. The first call after plink ended by itself clears up, sets
  // Terminated and fires OnError once.
  bool IsConnected();
  // IsConnected, and for a local or dynamic forward also that plink still listens on its port:
  // a plink without its listener is stopped and reported like an unexpected end. `listening`:
  // the listening sockets read before for a check of many tunnels, else they are read here.
  bool IsForwarding(const std::vector<platform::ListeningSocket>* listening = nullptr);
  // Writes one line (text + LF) to plink; false without a running plink or when the write fails.
  bool WriteInput(const std::string& Text);
  bool SendLine(const std::string& Text);
  bool SendKeepAlive();

  // The command line Connect starts plink with (a Windows-style command line; split into
  // arguments by the Windows rules, nothing goes through a shell).
  std::string CommandLine() const;
  bool HasProcess() const { return Process_ != nullptr; }

  // Of the settings, the password is sent once in answer to the password prompt, never on the
  // command line; SocksForwarding counts only without LocalForwarding; RemotePort is also the
  // SOCKS port of a dynamic forwarding.
  std::string PlinkPath;  // its folder also holds pageant and the agent helper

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
  // Hands the key to the agent (folder of PlinkPath, key file); false when the agent could not
  // be started at all. The product's agent launcher unless a test replaces it.
  std::function<bool(const std::string& Folder, const std::string& KeyFile)> StartAgent;

 private:
  enum class TReadResult { Prompt, Open, Exited, TimedOut };
  ITunnelPrompts& Asked() const { return GivenPrompts(Prompts, "The tunnel engine"); }
  // A local or dynamic forward: up when plink listens on ForwardPort() of ForwardHost().
  bool ListensLocally() const;
  int ForwardPort() const;
  std::string ForwardHost() const;
  bool IsUp(bool settled) const;
  void ReportEnd(const std::string& Message);
  void WaitForAgent();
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
  bool Heard_ = false;                           // plink wrote a byte since it started
};

// The engine class the tunnel model creates.
class TTunnelClient : public TSSHObject {};
