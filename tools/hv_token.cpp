// Issues a connect token for a secured server, from the server's key file: for operators handing out
// access by hand and for tests. Prints the token as standard base64 on one line. The key is never
// printed, not even in part.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_net/pilot_id.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/token_issuer.hpp"

namespace {

using namespace hv::net::transport;

constexpr const char* kUsage =
    "usage: hv_token --key-file PATH --address IP:PORT [--address IP:PORT ...] --client-id N\n"
    "                [--pilot-id HEX32] [--expire-seconds N] [--timeout-seconds N] [--protocol-id N]\n"
    "The key file holds the server's key as 64 hexadecimal digits (the server's netcode_key).\n"
    "Defaults: --expire-seconds 45, --timeout-seconds 10, --protocol-id 0xA70001.\n";

// Prints the message after the tool's name on standard error and returns 2, which main hands back
// as its exit code, so every usage or input error exits with 2.
int fail(const std::string& message) {
  std::fprintf(stderr, "hv_token: %s\n", message.c_str());
  return 2;
}

// Reads a whole string as an unsigned 64-bit number, in decimal or, after a 0x or 0X prefix, in
// hexadecimal. "0x10" gives 16, while "12a", "0x" and an out-of-range value all give nullopt.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // The empty check runs after the prefix is removed, so a bare "0x" is rejected. The end check
  // rejects trailing characters that from_chars would otherwise leave unread.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> key_file;
  std::optional<std::uint64_t> client_id;
  std::vector<Address> addresses;
  // Only protocol_id and user_data are read from this request; they are copied into the timed
  // request after it is built.
  TokenRequest request;
  std::uint64_t expire_seconds = kDefaultTokenExpireSeconds;
  std::uint64_t timeout_seconds = kDefaultTokenTimeoutSeconds;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Every option except help takes a value, so any option given last without one stops here.
    // That includes an unknown one, which then reports a missing value.
    if (i + 1 >= argc) return fail(std::string("missing value after ") + std::string(arg) + "\n" + kUsage);
    const std::string_view value = argv[++i];
    if (arg == "--key-file") {
      key_file = std::string(value);
    } else if (arg == "--address") {
      auto a = Address::parse(value);
      if (!a) return fail(a.error());
      addresses.push_back(*a);
    } else if (arg == "--client-id") {
      client_id = parse_number(value);
      if (!client_id) return fail("--client-id needs a number");
    } else if (arg == "--pilot-id") {
      const auto id = hv::net::parse_pilot_id_hex(value);
      if (!id) return fail("--pilot-id needs 32 hexadecimal digits");
      request.user_data = pilot_user_data(*id);
    } else if (arg == "--expire-seconds") {
      auto v = parse_number(value);
      // The upper bound is 365 × 24 × 3600 = 31,536,000 seconds.
      if (!v || *v == 0 || *v > 365ull * 24 * 3600) return fail("--expire-seconds needs a number from 1 to a year");
      expire_seconds = *v;
    } else if (arg == "--timeout-seconds") {
      auto v = parse_number(value);
      if (!v || *v == 0 || *v > 3600) return fail("--timeout-seconds needs a number from 1 to 3600");
      timeout_seconds = *v;
    } else if (arg == "--protocol-id") {
      auto v = parse_number(value);
      if (!v) return fail("--protocol-id needs a number");
      request.protocol_id = *v;
    } else {
      return fail("unknown option " + std::string(arg) + "\n" + kUsage);
    }
  }
  // Required options are checked after the loop, so they can come in any order. A repeated option
  // keeps its last value, except --address, which adds one more address each time.
  if (!key_file || !client_id || addresses.empty()) return fail(std::string("--key-file, --address and --client-id are needed\n") + kUsage);
  if (addresses.size() > kMaxTokenAddresses) return fail("a token names at most 32 addresses");

  auto key = read_server_key_file(*key_file);
  if (!key) return fail(key.error());
  // The cast fits because the timeout was capped at 3600 while parsing.
  auto timed = token_request_now(*client_id, addresses, expire_seconds, static_cast<std::int32_t>(timeout_seconds));
  if (!timed) return fail(timed.error());
  // token_request_now builds a fresh request, so the protocol id and pilot data gathered from the
  // options are copied in here, after the timing is set.
  timed->protocol_id = request.protocol_id;
  timed->user_data = request.user_data;
  auto token = issue_connect_token(*timed, *key);
  // The key is wiped before the issue result is checked, so this happens on the failure path as
  // well.
  key->wipe();
  if (!token) return fail(token.error());
  std::string text = token->to_base64();
  std::fputs(text.c_str(), stdout);
  std::fputs("\n", stdout);
  // The printed base64 text is overwritten in place once it has gone to standard output.
  secure_wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  return 0;
}
