// The one way an invariant that cannot fail stops the program.
#pragma once

#include <string_view>

namespace hv {

// Writes "fatal: {message}" to standard error and aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace hv
