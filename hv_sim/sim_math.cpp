#include "hv_sim/sim_math.hpp"

#include <cfenv>
#include <cstdint>

#include "hv_json/fatal.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace hv::sim {

namespace {

// Whether the vector unit flushes subnormal results or inputs to zero. Libraries built with
// fast-math switch this on for the whole process when they load.
bool flushes_subnormals() {
#if defined(__x86_64__) || defined(__i386__)
  constexpr unsigned kFlushToZero = 0x8000;      // MXCSR.FTZ
  constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR.DAZ
  return (_mm_getcsr() & (kFlushToZero | kDenormalsAreZero)) != 0;
#elif defined(__aarch64__)
  uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  return (fpcr & (uint64_t{1} << 24)) != 0;  // FPCR.FZ
#else
  return false;
#endif
}

}  // namespace

bool float_environment_ok() { return std::fegetround() == FE_TONEAREST && !flushes_subnormals(); }

void require_float_environment() {
  if (!float_environment_ok()) {
    hv::fatal("simulation thread must round to nearest with flush-to-zero off");
  }
}

}  // namespace hv::sim
