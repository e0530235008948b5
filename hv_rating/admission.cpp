#include "hv_rating/admission.hpp"

#include <fmt/format.h>

namespace hv::rating {
namespace {

// How a build is named to players: the part after the first hyphen with its dots as spaces
// ("0.1.0-alpha.12" reads "alpha 12"), or the whole text as it is when it has no hyphen.
std::string build_label(std::string_view build) {
  const size_t dash = build.find('-');
  if (dash == std::string_view::npos) return std::string(build);
  std::string label(build.substr(dash + 1));
  for (char& c : label)
    if (c == '.') c = ' ';
  return label;
}

std::string reject(std::string_view code, std::string_view text) { return fmt::format("{}: {}", code, text); }

}  // namespace

std::optional<std::string> check_client_build(uint32_t protocol, std::optional<std::string_view> build) {
  const std::string server = build_label(kServerBuild);
  if (protocol < kServerProtocol)
    return reject("HV-E01", fmt::format("your game is out of date: this server runs {}, and you are on an older "
                                        "build. Update and try again.",
                                        server));
  if (protocol > kServerProtocol)
    return reject("HV-E01", fmt::format("this server is out of date: it runs {}, and your game is newer. Try "
                                        "another server.",
                                        server));
  if (!build)
    return reject("HV-E02", fmt::format("This server runs {}; your game did not say which build it is. Update and "
                                        "try again.",
                                        server));
  if (*build != kServerBuild)
    return reject("HV-E02", fmt::format("This server runs {}; you are on {}", server, build_label(*build)));
  return std::nullopt;
}

}  // namespace hv::rating
