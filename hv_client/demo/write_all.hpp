// Writing a whole buffer to a file descriptor, for the demo's outputs.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace hv::client::demo {

// Writes all `size` bytes, repeating partial writes and those a signal interrupted. 0 when every
// byte went out, else the system's error number; a write that takes no bytes counts as EIO.
inline int write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace hv::client::demo
