/*
 * Reads the server's 32-byte key from a hexadecimal key file and builds a token request stamped
 * with the current system time. The key reader checks the file with stat, caps its size, reads it,
 * trims the line ending, parses the digits, and wipes both the text and the parsed bytes before
 * returning. token_request_now takes its time from system_unix_time of the socket layer.
 */
#include "hv_net/transport/token_issuer.hpp"

#include <sys/stat.h>

#include <fstream>
#include <span>

#include "hv_json/hex.hpp"
#include "hv_net/transport/udp_socket.hpp"

namespace hv::net::transport {
namespace {

// 64 digits, a line break (either kind) and some slack for trailing spaces.
constexpr std::size_t kKeyFileMaxBytes = 128;

}  // namespace

std::expected<Key32, std::string> read_server_key_file(const std::string& path) {
  struct stat st {};
  // Only an existing regular file passes, so a directory, device or pipe is refused before it is
  // opened.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected("key file " + path + ": not a readable file");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kKeyFileMaxBytes) {
    return std::unexpected("key file " + path + ": too large to hold a key (64 hexadecimal digits)");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("key file " + path + ": not a readable file");
  // One byte past the cap is requested; gcount then shrinks the string to what the read actually
  // returned.
  std::string text(kKeyFileMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  auto parsed = hv::parse_hex<kKeyBytes>(text);
  // Wiped before the parse result is checked, so the text is cleared on the error path too.
  secure_wipe(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (!parsed) return std::unexpected("key file " + path + ": must hold 64 hexadecimal digits (32 bytes)");
  Key32 key(*parsed);
  secure_wipe(*parsed);
  if (key.is_zero()) return std::unexpected("key file " + path + ": the key is all zeros");
  return key;
}

std::expected<TokenRequest, std::string> token_request_now(std::uint64_t client_id, std::vector<Address> addresses,
                                                           std::uint64_t expire_seconds, std::int32_t timeout_seconds) {
  const auto now = system_unix_time();
  if (!now) return std::unexpected(std::string("the system clock is set before 1970"));
  TokenRequest request;
  request.client_id = client_id;
  request.create_time = now->seconds;
  // For example, a clock at 1,000 seconds and the default 45 give an expire_time of 1,045.
  request.expire_time = now->seconds + expire_seconds;
  request.timeout_seconds = timeout_seconds;
  request.server_addresses = std::move(addresses);
  return request;
}

}  // namespace hv::net::transport
