#pragma once
// Pravlo with the rights it needs. It writes into the installation folder and may stop and start
// the installation's service; when this user cannot do that, Pravlo runs as the administrator
// through pkexec (polkit), so the desktop asks for the administrator's password.
#include <chrono>
#include <string>
#include <vector>

// Whether Pravlo must run as the administrator for the installation in `folder` (with a
// trailing '/'): the folder is not writable by this user, or a service is configured there.
bool HelperNeedsAdministrator(const std::string& folder);

// The variables of `environment` that Pravlo's window and the hand-over need; pkexec starts its
// program with an environment of its own, so they are handed on through env.
std::vector<std::string> ElevatedHelperEnvironment(const std::vector<std::string>& environment);

// Starts folder + "Pravlo" (which must be there: env's exit 127 would read as a refused password)
// through pkexec in `folder`. Returns once Pravlo runs, or once pkexec has ended; waits at most
// `answerBound` for the user to answer the password prompt. False when there is no pkexec, the
// user refused (pkexec's exit 126 or 127), or the start failed; nothing has changed then, and
// *why says so in a sentence for the user.
bool StartHelperElevated(const std::string& folder, const std::vector<std::string>& environment, std::string* why,
                         std::chrono::milliseconds answerBound = std::chrono::minutes(5));
