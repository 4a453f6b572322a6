#pragma once
// The agent side of a tunnel with a key file: hands the key to the key agent and, once the
// agent holds it, runs the agent helper (Ambrivo) with the key file, which deletes the atom the
// engine waits on. Returns at once; false when the agent could not be started at all (the
// connect then goes on without it).
//
// Unix pageant cannot run a command after loading a key, so we do that part: `pageant -a`
// loads the key into the agent named by SSH_AUTH_SOCK; without one we start an agent once and
// put its socket into our environment, so every plink started later uses it. pageant asks for
// a pass phrase in its own window (it has no terminal here); without a display it cannot ask,
// the key is not loaded, Ambrivo does not run and the engine's wait runs out.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"

bool StartPageant(const std::string& programFolder, const std::string& keyFile);

// A pageant agent. It ends cleanly, removing its socket, when its process object goes (the
// command it runs waits on a pipe only that object holds) or on SIGTERM to its process group.
struct PageantAgent {
  std::unique_ptr<platform::Process> process;
  std::string socket;
};
std::optional<PageantAgent> StartPageantAgent(const std::string& pageant);

// Loads the key file into the agent that SSH_AUTH_SOCK in `environment` names and checks that
// the agent now holds it: pageant exits 0 also when it could not ask for the pass phrase.
// Returns once pageant has ended (it may wait minutes for the user to type the pass phrase).
bool AddKeyToAgent(const std::string& pageant, const std::string& keyFile,
                   const std::vector<std::string>& environment);
