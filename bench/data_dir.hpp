#pragma once
// The shipped data folder, for the benchmarks that build their worlds from the game's own data. Its
// value lives in one generated file rather than in a compile definition, so that the benchmarks
// compile to the same thing in every checkout and the compiler cache serves a fresh clone.
namespace hv::bench {
extern const char* const data_dir;
}  // namespace hv::bench

#define HV_DATA_DIR (::hv::bench::data_dir)
