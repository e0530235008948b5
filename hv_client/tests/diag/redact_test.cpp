#include "hv_client/diag/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace hv::client {
namespace diag_redact_test {
namespace {

struct Case {
  std::string_view in;
  std::string_view out;
};

TEST(Redact, UserFoldersLoseTheirNames) {
  const Case cases[] = {
      {"C:\\Users\\Some Player\\AppData\\Local", "C:\\Users\\<user>\\AppData\\Local"},
      {"/home/player/.config", "/home/<user>/.config"},
      {"/Users/player and more", "/Users/<user> and more"},
      {"open /HOME/pilot\tfailed", "open /HOME/<user>\tfailed"},
      {"C:\\USERS\\", "C:\\USERS\\"},            // nothing after the prefix: nothing to hide
      {"x\\users/bob", "x\\users/bob"},          // the separators must agree
      {"'/home/ann'", "'/home/<user>'"},         // quotes end a name
      {"/home/zoë\u00a0x", "/home/<user>\u00a0x"},  // so does Unicode white space after a slash prefix
      // After a backslash prefix only a line feed ends a name: the carriage return belongs to it.
      {"C:\\Users\\Some Player\r\nnext", "C:\\Users\\<user>\nnext"},
      {"/home/player\r\nnext", "/home/<user>\r\nnext"},
      {"/home/", "/home/"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_personal_info(c.in), c.out) << c.in;
}

TEST(Redact, AddressesAndWhatOnlyLooksLikeThem) {
  const Case cases[] = {
      {"connect 192.168.1.20:27015.", "connect <ip>:27015."},
      {"2001:db8:0:1::5", "<ip>"},
      {"peer ::ffff:10.0.0.1 gone", "peer <ip> gone"},
      {"1:2:3:4:5:6:7:8", "<ip>"},
      {"at 010.001.000.255, then", "at <ip>, then"},
      {"fe80::1", "fe80::1"},                        // fewer than three colons
      {"10.0.22631.4037", "10.0.22631.4037"},        // 22631 is no octet
      {"ver10.0.0.1", "ver10.0.0.1"},                // glued to a word
      {"build10.0.0.1", "build10.0.0.1"},
      {"300.1.1.1", "300.1.1.1"},
      {"1.2.3", "1.2.3"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9"},    // nine groups
      {"1::2::3:4", "1::2::3:4"},                    // two gaps
      {"12345::1:2", "12345::1:2"},                  // a group of five digits
      {"deadbeef cafe", "deadbeef cafe"},
      {"::::", "::::"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_personal_info(c.in), c.out) << c.in;
}

TEST(Redact, BrokenBytesPassThrough) {
  const std::string in = std::string("/home/a\xff\xfe b ") + "\xc3" + " 1.2.3.4";
  EXPECT_EQ(redact_personal_info(in), "/home/<user> b \xc3 <ip>");
}

}  // namespace
}  // namespace diag_redact_test
}  // namespace hv::client
