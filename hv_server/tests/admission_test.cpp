// The build check of a hello: exact refusal texts for every way a client can differ.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hv_server/admission.hpp"

namespace hv::server {
namespace admission_test {
namespace {

// Only protocol 42 with build "0.1.0-alpha.12" is admitted. A protocol mismatch gives E01 even
// with no build, and lower and higher protocols get different texts. With a matching protocol, any
// other build gives E02.
TEST(CheckClientBuild, RefusalTexts) {
  struct Case {
    uint32_t protocol;
    // nullopt is a hello that sent no build, unlike the empty string case.
    std::optional<std::string_view> build;
    // nullopt means admitted; otherwise the exact refusal text.
    std::optional<std::string> reason;
  };
  const std::string older =
      "HV-E01: your game is out of date: this server runs alpha 12, and you are on an older build. Update and try "
      "again.";
  const std::string newer =
      "HV-E01: this server is out of date: it runs alpha 12, and your game is newer. Try another server.";
  // The echoed build loses a leading "0.1.0-" and its dots become spaces. The match is
  // case-sensitive, so "ALPHA" is refused.
  const Case cases[] = {
      {42, "0.1.0-alpha.12", std::nullopt},
      {41, "0.1.0-alpha.12", older},
      {0, std::nullopt, older},
      {43, "0.1.0-alpha.12", newer},
      {4294967295u, std::nullopt, newer},
      {42, std::nullopt,
       "HV-E02: This server runs alpha 12; your game did not say which build it is. Update and try again."},
      {42, "0.1.0-alpha.11", "HV-E02: This server runs alpha 12; you are on alpha 11"},
      {42, "1.0", "HV-E02: This server runs alpha 12; you are on 1.0"},
      {42, "0.1.0-alpha.12-x.y", "HV-E02: This server runs alpha 12; you are on alpha 12-x y"},
      {42, "", "HV-E02: This server runs alpha 12; you are on "},
      {42, "0.1.0-ALPHA.12", "HV-E02: This server runs alpha 12; you are on ALPHA 12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_client_build(c.protocol, c.build), c.reason)
        << c.protocol << " " << (c.build ? *c.build : "(no build)");
  }
}

}  // namespace
}  // namespace admission_test
}  // namespace hv::server
