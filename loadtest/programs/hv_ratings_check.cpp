// hv_ratings_check FILE: whether a ratings file is one whole table the server would load. Prints
// "ok: {n} records" or each problem, and exits 0 or 1.
#include <fmt/format.h>

#include "loadtest/ratings_check.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: hv_ratings_check FILE\n");
    return 2;
  }
  const auto report = hv::load::check_ratings_file(argv[1]);
  for (const auto& problem : report.problems) fmt::print("{}\n", problem);
  if (!report.problems.empty()) return 1;
  fmt::print("ok: {} records\n", report.records.size());
  return 0;
}
