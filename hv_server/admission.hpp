// Admission of a client's hello: the client must run this server's protocol and exactly its build.
// (The identity proof of a hello is checked by hv::rating::verify_hello_identity.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv::server {

// Nothing when the client's protocol number and build (none when it sent no Version) match the
// server's; else the refusal reason ready to send in a Rejected message ("HV-E01: ..." for a
// protocol mismatch either way, "HV-E02: ..." for a missing or different build). A coach request,
// which carries no protocol number, is checked as the server's own protocol.
std::optional<std::string> check_client_build(uint32_t protocol, std::optional<std::string_view> build);

}  // namespace hv::server
