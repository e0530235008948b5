// The cloud host's instance metadata service: where a server on a cloud machine learns the external
// IPv4 address players dial (the configuration's public_addr "gce-metadata").
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv::server {

struct MetadataService {
  std::string ip = "169.254.169.254";  // the link-local address the service answers on
  std::uint16_t port = 80;
  std::string host = "metadata.google.internal";
  std::string path = "/computeMetadata/v1/instance/network-interfaces/0/access-configs/0/external-ip";
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds read_timeout{2000};
  // The whole exchange ends by then, however slowly a peer trickles its answer.
  std::chrono::milliseconds deadline{5000};
};

// Answers longer than this are not an address: the lookup gives up instead of reading on.
inline constexpr std::size_t kMetadataReplyMax = 64 * 1024;

// The HTTP/1.0 request: request line, Host, "Metadata-Flavor: Google", each ended by CR LF, then an
// empty line.
std::string metadata_request(const MetadataService& service);

// The dotted IPv4 address in a complete reply: status "HTTP/1.0 200" or "HTTP/1.1 200", the body
// after the first CR LF CR LF with surrounding white space removed. None otherwise.
std::optional<std::string> parse_metadata_reply(std::string_view reply);

// Asks the service over plain TCP; none on any failure (connection, time-out, reply).
std::optional<std::string> lookup_external_ipv4(const MetadataService& service);

}  // namespace hv::server
