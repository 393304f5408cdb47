#pragma once

namespace rookery::platform {

// Adds a function that end_process() runs before the process ends, in the reverse order
// of adding; the log outputs write what they hold there. Any thread.
void at_process_end(void (*function)());

// Ends the process with status, without running the destructors of static objects
// (other tasks may still use them), after the functions of at_process_end() and a
// flush of the C streams.
[[noreturn]] void end_process(int status);

}  // namespace rookery::platform
