/*
 * Joins an error's place and message into one printable line.
 */
#include "hv_audio/load_error.hpp"

namespace hv::audio {

std::string AudioLoadError::text() const {
  if (where.empty()) return message;
  return where + ": " + message;
}

}  // namespace hv::audio
