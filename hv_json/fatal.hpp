// The one way an invariant that cannot fail stops the program.
#pragma once

#include <string_view>

namespace hv {

// Writes "fatal: {message}" to standard error, keeps the message for fatal_reason and aborts.
[[noreturn]] void fatal(std::string_view message);

// The message of the fatal() that is stopping the program (its first 1,024 bytes), or empty. Safe to
// read inside a signal handler: a program's abort handler reports why, not only that it aborted.
std::string_view fatal_reason();

}  // namespace hv
