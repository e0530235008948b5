// Giving the heap's freed pages back to the system after a burst of loading.
#pragma once

#include <cstdint>

namespace hv::client {

// Loading a map and its models allocates and frees far more than a frame ever holds (decoded
// pictures, packs read whole, staging copies), and the allocator keeps those pages resident for
// reuse. trim_heap returns them to the system; the figures are the process's resident bytes before
// and after (0 where the system does not say).
struct HeapTrim {
  std::uint64_t resident_before = 0;
  std::uint64_t resident_after = 0;
};
HeapTrim trim_heap();

}  // namespace hv::client
