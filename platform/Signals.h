#pragma once
// Process-wide set-up every program of the system does once, first thing in its main.

namespace platform {

// A write to a pipe whose reader has gone (plink or pageant ended, or closed their input) then
// fails with EPIPE, which the writer reports, instead of ending the whole program.
void IgnoreBrokenPipes();

// A write beyond the file-size limit (ulimit -f) then fails with EFBIG, which the writer
// reports, instead of ending the whole program part-way.
void IgnoreFileSizeLimitSignal();

// Raises the soft limit of open descriptors to the hard limit: each open tunnel holds a few
// (plink's pipes), and the usual soft limit of 1024 is reached long before the hard one.
void RaiseDescriptorLimit();

// SIGTERM, SIGINT and SIGHUP (the end of the session, a kill, a closed terminal) no longer end
// the program at once: each makes the returned descriptor readable, so that the event loop ends
// the program its own way. -1 when no pipe could be made. Drain it with DrainEndRequests.
int WatchEndRequests();
void DrainEndRequests();

}  // namespace platform
