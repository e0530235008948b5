/*
 * Decides whether a client's hello may join by comparing its protocol number first and its build
 * text second. Each mismatch produces a coded refusal reason whose text names the server's build.
 * A match produces nothing.
 */
#include "hv_server/admission.hpp"

#include <fmt/format.h>

#include "hv_net/client_messages.hpp"
#include "hv_net/error_code.hpp"
#include "hv_net/join_ref.hpp"

namespace hv::server {

std::optional<std::string> check_client_build(uint32_t protocol, std::optional<std::string_view> build) {
  using hv::net::format_reject_reason;
  const std::string server = hv::net::build_display_name(hv::net::kBuildText);
  // Protocol is checked before build, so a client on another protocol always gets HV-E01, even
  // when it sent no build; the older and newer cases share the code and differ only in which side
  // the text blames.
  if (protocol < hv::net::kProtocolVersion)
    return format_reject_reason("HV-E01", fmt::format("your game is out of date: this server runs {}, and you are on "
                                                      "an older build. Update and try again.",
                                                      server));
  if (protocol > hv::net::kProtocolVersion)
    return format_reject_reason("HV-E01", fmt::format("this server is out of date: it runs {}, and your game is "
                                                      "newer. Try another server.",
                                                      server));
  if (!build)
    return format_reject_reason("HV-E02", fmt::format("This server runs {}; your game did not say which build it "
                                                      "is. Update and try again.",
                                                      server));
  // An exact text comparison: any build text other than kBuildText is refused, and the client's
  // own text is shown through build_display_name.
  if (*build != hv::net::kBuildText)
    return format_reject_reason("HV-E02", fmt::format("This server runs {}; you are on {}", server,
                                                      hv::net::build_display_name(*build)));
  return std::nullopt;
}

}  // namespace hv::server
