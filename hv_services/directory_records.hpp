// The server directory's records as both of its ends speak them: the listing of one server and
// the directory's reply (what the client reads), and a dedicated server's registration (what the
// development directory reads).
//
// A reply is read strictly: every key of a listing is required, a key given twice fails the whole
// reply, keys the client does not know are skipped, counts are digits alone within their field's
// range. Listing texts (address, name, map, version) come from outside and are kept as they came:
// a screen that shows them cleans them first.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::services {

// One server as the directory lists it.
struct Listing {
  std::string address;  // the game address a player joins
  std::string name;
  std::string map;
  std::string version;  // the server's build text, compared byte for byte
  std::uint32_t protocol = 0;
  std::uint16_t query_port = 0;
  std::uint16_t players = 0;
  std::uint16_t max_players = 0;

  bool operator==(const Listing&) const = default;
};

// A dedicated server's announcement of itself; the directory adds its address and asks its query
// port for the rest.
struct Registration {
  std::uint16_t port = 0;
  std::uint16_t query_port = 0;
  std::string name;
  std::string map;
  std::string version;

  bool operator==(const Registration&) const = default;
};

// The `servers` of a directory reply, in reply order.
std::expected<std::vector<Listing>, std::string> read_directory_reply(std::string_view body);
// The reply the directory sends: {"servers":[...]}, each listing's keys in their usual order.
std::string directory_reply_json(std::span<const Listing> listings);

// A registration body read strictly: every key, no other.
std::expected<Registration, std::string> read_registration_request(std::string_view body);

}  // namespace hv::services
