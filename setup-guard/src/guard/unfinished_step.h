#pragma once
// A file step that must be finished once begun (a mode's changes to the installation or the state
// folder, the write probe that changes a file's mode and puts it back) holds this lock for its
// length: the guard's end at a termination signal (main.cpp) waits for it.

#include <mutex>

namespace larkwell::guard {

std::mutex& unfinished_step_lock();

}  // namespace larkwell::guard
