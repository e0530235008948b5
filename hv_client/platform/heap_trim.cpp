/*
 * Measures resident memory from /proc/self/statm, before and after asking glibc's malloc_trim to
 * release free heap pages.
 */
#include "hv_client/platform/heap_trim.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace hv::client {

namespace {

std::uint64_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long long size = 0, resident = 0;
  const int read = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  const long page = sysconf(_SC_PAGESIZE);
  // The second statm field counts pages. For example, 5000 pages at 4096 bytes gives 20480000.
  return read == 2 && page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
}

}  // namespace

HeapTrim trim_heap() {
  HeapTrim t;
  t.resident_before = resident_bytes();
  malloc_trim(0);
  t.resident_after = resident_bytes();
  return t;
}

}  // namespace hv::client
