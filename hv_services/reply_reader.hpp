// The one way a body of the match service is read (see match_records.hpp for the rules).
// Include only in .cpp files: it brings in the record framework.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "hv_json/record.hpp"
#include "hv_services/match_records.hpp"

namespace hv::services {

template <class T>
std::expected<T, std::string> read_service_reply(std::string_view body) {
  if (body.size() > kMaxReplyBytes) return std::unexpected(std::string("the reply is larger than 10 MiB"));
  json::Parser p(body);
  p.set_skip_uncounted(true);
  T value{};
  if (!json::Codec<T>::read(p, value) || !p.end_document()) {
    p.fix_position();
    return std::unexpected(p.error());
  }
  return value;
}

}  // namespace hv::services
