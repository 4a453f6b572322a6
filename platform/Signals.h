#pragma once
// Signal handling every program of the system sets up once, first thing in its main.

namespace platform {

// A write to a pipe whose reader has gone (plink or pageant ended, or closed their input) then
// fails with EPIPE, which the writer reports, instead of ending the whole program.
void IgnoreBrokenPipes();

}  // namespace platform
