#pragma once
// Test seam for the file operations of the data directory and the attachment folder: once armed,
// the N-th operation from then on fails with EIO, ends the process on the spot (a crash), or runs
// a callback first (to change the folder from outside at that moment). Inert unless a test arms it.

#include <functional>

namespace larkwell::fault {

enum class Action { fail, crash, call };

// Arms the seam: operation number `n` (1 = the next one) takes `action`.
void arm(int n, Action action, std::function<void()> callback = {});
void disarm();
// Operations counted since the last arm (also while disarmed after it fired).
int operations();

// Called at the start of every guarded file operation. True when the operation must fail; errno
// is then EIO. A crash never returns.
bool hit();

}  // namespace larkwell::fault
