// Everything a client says to a match server: the build check and the hello (or a coach's request),
// lobby and arming-screen choices, the pilot's input samples, chat, instructor call-outs and the
// report that a new map has loaded. The wire tag of each message is fixed; tag 8 is not assigned.
//
// The client encodes with `encode_client_message`, the dedicated server decodes with
// `decode_client_message`; a payload that does not decode is dropped and the connection stays up.
// `Inputs` travels unreliably, every other message reliably and in order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hv_net/input_sample.hpp"
#include "hv_net/wire.hpp"

namespace hv::net {

// The protocol number a hello and the match information carry.
inline constexpr std::uint32_t kProtocolVersion = 42;
// This build of the game, as Version messages carry it; a server admits only its own build.
inline constexpr std::string_view kBuildText = "0.1.0-alpha.12";

enum class ChatScope : std::uint8_t {
  All = 0,
  Team = 1,
  Coach = 2,  // between an instructor and a pupil
};

// The instructor's call-outs; the pupil sees `call_out_text`.
enum class CallOutLine : std::uint8_t {
  Break = 0,
  ChaffNow = 1,
  ShieldsForward = 2,
  ShieldsAft = 3,
  PowerToWeapons = 4,
  PowerToShields = 5,
  PowerToEngines = 6,
  MoreThrottle = 7,
  LessThrottle = 8,
  Boost = 9,
  TargetNearest = 10,
  PullUp = 11,
  Good = 12,
};
inline constexpr std::uint32_t kLastCallOutLine = 12;
std::string_view call_out_text(CallOutLine line);

// The pilot's identity proof in a hello: the public key as 64 lower-case hexadecimal characters and
// 128 hexadecimal characters of signature. Checking it is the match server's business.
struct HelloProof {
  std::string public_key;
  std::string signature;

  bool operator==(const HelloProof&) const = default;
};

// `arming`: four part choices of four bits each, the first (primary) in the lowest bits.
// A loadout code holds the same four choices one byte each, primary in the lowest byte. A choice
// above 15 has no arming form: it gives none rather than a different loadout.
std::optional<std::uint16_t> arming_from_loadout_code(std::uint32_t loadout_code);
std::uint32_t loadout_code_from_arming(std::uint16_t arming);

namespace client_msg {

struct Hello {  // tag 0
  std::uint32_t protocol = kProtocolVersion;
  std::string callsign;
  std::optional<std::string> ship;
  std::optional<std::string> seat_token;
  std::uint16_t arming = 0;
  std::optional<HelloProof> proof;

  bool operator==(const Hello&) const = default;
};
struct ArmingChoice {  // tag 1
  std::uint16_t arming = 0;
  bool operator==(const ArmingChoice&) const = default;
};
struct ChangeShip {  // tag 2
  std::string ship;  // class name
  bool operator==(const ChangeShip&) const = default;
};
struct ArmingConfirm {  // tag 3
  bool operator==(const ArmingConfirm&) const = default;
};
struct InfoRequest {  // tag 4
  bool operator==(const InfoRequest&) const = default;
};
struct Ready {  // tag 5
  bool operator==(const Ready&) const = default;
};
struct Inputs {  // tag 6: the newest samples of the input history, oldest first
  std::vector<InputSample> samples;
  bool operator==(const Inputs&) const = default;
};
struct Chat {  // tag 7
  std::string text;
  ChatScope scope = ChatScope::All;
  bool operator==(const Chat&) const = default;
};
struct Version {  // tag 9
  std::string build;
  bool operator==(const Version&) const = default;
};
struct MapLoaded {  // tag 10
  std::uint32_t match_id = 0;
  bool operator==(const MapLoaded&) const = default;
};
struct CoachRequest {  // tag 11
  std::string callsign;
  std::optional<std::string> pupil;
  std::optional<std::string> grant;
  bool operator==(const CoachRequest&) const = default;
};
struct CallOut {  // tag 12
  CallOutLine line = CallOutLine::Break;
  bool operator==(const CallOut&) const = default;
};

}  // namespace client_msg

using ClientMessage =
    std::variant<client_msg::Hello, client_msg::ArmingChoice, client_msg::ChangeShip, client_msg::ArmingConfirm,
                 client_msg::InfoRequest, client_msg::Ready, client_msg::Inputs, client_msg::Chat,
                 client_msg::Version, client_msg::MapLoaded, client_msg::CoachRequest, client_msg::CallOut>;

// The message's wire tag (its variant number on the wire, which skips 8).
std::uint32_t client_message_tag(const ClientMessage& message);

std::vector<std::uint8_t> encode_client_message(const ClientMessage& message);
std::expected<ClientMessage, DecodeError> decode_client_message(std::span<const std::uint8_t> payload);

// The two unions without fields that server messages share.
void write_chat_scope(WireWriter& w, ChatScope scope);
ChatScope read_chat_scope(WireReader& r);
void write_call_out_line(WireWriter& w, CallOutLine line);
CallOutLine read_call_out_line(WireReader& r);

}  // namespace hv::net
