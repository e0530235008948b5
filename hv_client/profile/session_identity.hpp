// The callsign and identity key that the match session's join and hello send. Process-wide, each
// behind its own read-write lock, empty at start; the pilot profile publishes into them.
#pragma once

#include <string>
#include <string_view>

namespace hv::client {

void publish_session_callsign(std::string_view callsign);
// The key is a secret: it is only ever handed to the hello signer, never logged.
void publish_session_identity_key(std::string_view key_text);

std::string session_callsign();
std::string session_identity_key();

}  // namespace hv::client
