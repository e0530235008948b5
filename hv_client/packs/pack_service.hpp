// The pack service over HTTPS: the link service at "<base>/v1/pack-url" (POST {"object": name},
// answered {"url": "https://..."}) and the download store behind the links it hands out. Both
// agents speak https only and hand every answer status back; a store may redirect, to https only.
#pragma once

#include <memory>
#include <string>

#include "hv_client/packs/pack_files.hpp"
#include "hv_client/services/http_agent.hpp"

namespace hv::client {

struct PackServiceOptions {
  std::string ca_file{};  // tests only: the certificate authority of the loopback service
};

// The link answer is small JSON; anything larger is refused while it arrives.
inline constexpr std::uint64_t kPackLinkAnswerCap = 1024 * 1024;

// The source at `base` (an https address, trailing '/' removed by the caller).
std::shared_ptr<PackSource> new_http_pack_source(std::string base, PackServiceOptions options = {});

// A transport failure of either call as the job reports it.
PackError pack_transport_error(const HttpError& failure);

}  // namespace hv::client
