// One headless pilot (or coach) of the load client: its own UDP socket and connection, the join
// messages a game client sends, inputs every frame from a seeded weaving flight plan with bursts
// of fire and boost, a numbered chat line now and then, and the figures the run reports: bytes
// each way, snapshot sizes, and any break of the order rules (input acknowledgements going back,
// chat lines from one sender missing, repeated or out of order).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hv_net/client_messages.hpp"
#include "hv_net/server_messages.hpp"
#include "hv_net/transport/client_core.hpp"
#include "hv_net/transport/connect_token.hpp"
#include "hv_net/transport/udp_socket.hpp"
#include "loadtest/impairment.hpp"

namespace hv::load {

struct PilotPlan {
  std::uint64_t client_id = 1;  // below 2^62
  std::string callsign;
  bool coach = false;
  std::optional<std::string> pupil;  // a coach's pilot to follow
  std::uint64_t seed = 1;
  Time chat_every{std::chrono::seconds(5)};  // 0: never chats
  // A pilot key (64 hex digits) proves the pilot's identity in its Hello, signed for the server's
  // public address; rated matches need it.
  std::optional<std::string> pilot_key;
  std::string proof_address;
  // A secured server's connect token; without one the pilot speaks the unsecured handshake.
  std::optional<net::transport::ConnectToken> token;
};

enum class PilotState : std::uint8_t { connecting, waiting, seated, rejected, disconnected };

// Sizes in 16-byte buckets up to 16 KiB (the rest in the last), so a run of any length keeps a
// fixed few kilobytes per pilot.
class SizeHistogram {
 public:
  static constexpr std::uint32_t kBucketBytes = 16;
  static constexpr std::size_t kBuckets = 1025;
  void add(std::uint32_t size);
  void merge(const SizeHistogram& other);
  // The upper end of the bucket holding the p-th quantile (0..1) by nearest rank; 0 when empty.
  std::uint32_t quantile(double p) const;
  std::uint64_t count() const { return count_; }
  std::uint32_t max() const { return max_; }
  double mean() const { return count_ ? static_cast<double>(sum_) / static_cast<double>(count_) : 0.0; }

 private:
  std::array<std::uint64_t, kBuckets> counts_{};
  std::uint64_t count_ = 0;
  std::uint64_t sum_ = 0;
  std::uint32_t max_ = 0;
};

struct PilotFigures {
  std::uint64_t bytes_in = 0;  // datagram bytes, as they cross the socket
  std::uint64_t bytes_out = 0;
  std::uint64_t datagrams_in = 0;
  std::uint64_t snapshots = 0;
  SizeHistogram snapshot_sizes;               // payload bytes of every snapshot message
  std::uint64_t stale_snapshots = 0;          // older than one already seen (allowed: unreliable)
  std::uint64_t ack_went_back = 0;            // a newer snapshot acknowledged an older input
  std::uint64_t ack_ahead = 0;                // an acknowledgement of an input never sent
  std::uint64_t chat_lines_seen = 0;
  std::uint64_t chat_order_breaks = 0;        // a sender's numbered line missing, repeated or out of order
  std::uint64_t map_changes = 0;
  std::optional<Time> connected_at;
  std::optional<Time> seated_at;
  std::optional<std::string> rejected;
  std::optional<std::string> disconnect_reason;
};

class LoadPilot {
 public:
  // Connects to `server`, or to the addresses of the plan's token when it has one.
  static std::expected<LoadPilot, std::string> start(net::transport::UdpSocket socket,
                                                     const net::transport::Address& server, PilotPlan plan);

  LoadPilot(LoadPilot&&) noexcept = default;
  LoadPilot& operator=(LoadPilot&&) noexcept = default;

  // One frame at `now` (a steadily increasing clock): reads the socket, answers the server, sends
  // this frame's input and flushes.
  void step(Time now);
  // Sends the disconnect notice.
  void leave(Time now);
  // Sends raw bytes from this pilot's own address, as a forger beside the path would.
  void send_raw(std::span<const std::uint8_t> bytes);
  // An encoded message over the pilot's real connection, unchecked: for malformed payloads.
  void send_payload(net::transport::Channel channel, std::span<const std::uint8_t> payload);
  // The first datagrams this pilot sent (its handshake), for replays.
  const std::vector<std::vector<std::uint8_t>>& first_datagrams() const { return first_datagrams_; }

  PilotState state() const { return state_; }
  const PilotFigures& figures() const { return figures_; }
  const PilotPlan& plan() const { return plan_; }
  std::uint32_t inputs_sent() const { return seq_; }
  std::uint32_t newest_ack() const { return newest_ack_; }

 private:
  LoadPilot(net::transport::UdpSocket socket, net::transport::ClientCore core, PilotPlan plan)
      : socket_(std::move(socket)), core_(std::move(core)), plan_(std::move(plan)) {}
  void send(net::transport::Channel channel, const net::ClientMessage& message);
  void on_message(Time now, const net::ServerMessage& message, std::size_t size);
  void on_chat(const net::server_msg::ChatLine& line);
  net::InputSample next_sample(Time now);
  void drain();

  net::transport::UdpSocket socket_;
  net::transport::ClientCore core_;
  PilotPlan plan_;
  PilotState state_ = PilotState::connecting;
  PilotFigures figures_;
  std::vector<net::InputSample> recent_;  // the newest few samples, resent with each frame
  std::uint32_t seq_ = 0;
  std::uint64_t slot_ = 0;
  std::uint64_t newest_tick_ = 0;
  std::uint32_t newest_ack_ = 0;
  std::uint32_t chat_sent_ = 0;
  std::optional<Time> next_chat_;
  std::map<std::string, std::uint32_t> chat_heard_;  // sender -> last number heard
  std::vector<std::vector<std::uint8_t>> first_datagrams_;
  // The connection's clock starts at the pilot's first step: the core measures its time-outs from
  // its own making, not from the start of the run.
  std::optional<Time> origin_;
};

}  // namespace hv::load
