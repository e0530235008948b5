// Counts every heap allocation of a benchmark program, so that a benchmark can show that the code
// it measures makes none: read allocation_count() before and after the timed loop. A test program
// that must prove the same may include it too, in one of its files.
//
// This header also replaces the global operator new and operator delete. A program may define a
// replacement only once (and a replacement may not be inline), so exactly one .cpp of a program
// includes this header. Every bench/<name>.cpp is a program of its own, built from that one file,
// so each benchmark that wants the counter includes it there and nowhere else; a library's test
// program is built from many files, of which only one may include it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace hv::bench {

inline std::atomic<uint64_t> g_allocations{0};
inline std::atomic<uint64_t> g_deallocations{0};

// How many times the program has called operator new so far.
inline uint64_t allocation_count() { return g_allocations.load(std::memory_order_relaxed); }
// How many times it has given memory back through operator delete (null pointers not counted).
inline uint64_t deallocation_count() { return g_deallocations.load(std::memory_order_relaxed); }

}  // namespace hv::bench

// Kept out of line so the compiler never pairs the library's new with the free below, nor malloc
// with the library's delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  hv::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p) hv::bench::g_deallocations.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  if (p) hv::bench::g_deallocations.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
