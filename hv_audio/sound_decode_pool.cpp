// Decoding a bank's files on several threads: every file is independent (its own bytes, its own
// libvorbisfile or libFLAC handle, its own reader state), so the files are shared out one at a time
// from a common counter and each answer lands in its own slot.
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "hv_audio/sound_data.hpp"

namespace hv::audio {

std::vector<std::expected<SoundData, std::string>> decode_sound_files(std::span<const std::filesystem::path> paths,
                                                                      const DecodeLimits& limits) {
  std::vector<std::expected<SoundData, std::string>> decoded(paths.size(), std::unexpected(std::string()));
  // An exception (out of memory) leaves a worker through its slot, and the first by file order is
  // thrown again once every thread is joined, as a serial load would have thrown it.
  std::vector<std::exception_ptr> thrown(paths.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < paths.size();
         k = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        decoded[k] = decode_sound_file(paths[k], limits);
      } catch (...) {
        thrown[k] = std::current_exception();
      }
    }
  };
  {
    const std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    const std::size_t helpers = std::min(cores, paths.size()) - (paths.empty() ? 0 : 1);
    std::vector<std::jthread> pool;
    try {
      pool.reserve(helpers);
      for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
    } catch (const std::exception&) {
      // No room for another thread: the ones running and this one decode the rest.
    }
    work();
  }  // the helpers are joined here
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
  return decoded;
}

}  // namespace hv::audio
