#pragma once
// Where a test program finds the checkout, its fixtures and the programs it runs. The values live in one
// file generated per test program, so that the test files themselves compile to the same thing in every
// checkout and a compiler cache serves a fresh clone in another folder.
namespace hv::test_paths {
extern const char* const source_dir;
extern const char* const fixtures_dir;
extern const char* const golden_out;
extern const char* const server_program;
extern const char* const client_program;
}  // namespace hv::test_paths

#define HV_SOURCE_DIR (::hv::test_paths::source_dir)
#define HV_TEST_FIXTURES (::hv::test_paths::fixtures_dir)
#define HV_GOLDEN_OUT (::hv::test_paths::golden_out)
#define HV_SERVER_PROGRAM (::hv::test_paths::server_program)
#define HV_CLIENT_PROGRAM (::hv::test_paths::client_program)
