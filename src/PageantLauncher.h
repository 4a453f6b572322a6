#pragma once
// The agent side of a tunnel with a key file: hands the key to the key agent and, once the
// agent holds it, runs the agent helper (Ambrivo) with the key file, which deletes the atom the
// engine waits on. Returns at once; false when the agent could not be started at all (the
// connect then goes on without it).
#include <string>

bool StartPageant(const std::string& programFolder, const std::string& keyFile);
