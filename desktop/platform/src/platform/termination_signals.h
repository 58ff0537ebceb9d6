#pragma once
// The signals that end a program: TERM (a service manager, the session's end), INT (Ctrl+C) and
// HUP (its terminal closed). Every program of the project blocks them before any of its code or
// any library's runs (signals_blocked_first.cpp is linked into each), so that no thread takes one
// by the default action; each reads them where it decides how to end.

#include <signal.h>

namespace larkwell::platform {

sigset_t termination_signals();

// Blocks them in the calling thread; a thread it starts inherits the mask.
void block_termination_signals();

// Waits until one of them comes and returns it. Read through a signal descriptor, so that the
// waiting thread keeps them blocked (sigwait unblocks them while it waits).
int wait_for_termination_signal();

// For a child about to start another program: that program starts with no signal blocked, as
// programs expect (a mask survives exec). Safe between fork and exec.
void unblock_all_signals();

}  // namespace larkwell::platform
