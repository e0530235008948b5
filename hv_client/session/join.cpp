/*
 * Turns what a player gives to join a match into a connection, and into words for the join
 * screens. connect_to_server checks the address text before any lookup, resolves it through a
 * replaceable Resolver and opens an unsecured link to the first address found. resolve_invite
 * parses an invite and checks its build; for a join code it asks the match service for the
 * server's address. The remaining functions build UI text: progress lines for joining and for
 * server allocation, a failure title chosen from the reason's error code or its words, a shortened
 * reason, and a server name cleaned up and checked against the word filter.
 */
#include "hv_client/session/join.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "hv_client/platform/log.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_client/profile/session_identity.hpp"
#include "hv_net/error_code.hpp"
#include "hv_net/join_ref.hpp"
#include "hv_net/net_link.hpp"
#include "hv_net/text_clean.hpp"
#include "hv_net/unicode_text.hpp"
#include "hv_server/wordfilter.hpp"

namespace hv::client {
namespace {

using net::transport::Address;

// Longer than any host name (253) with a port: such a text cannot name a server, and it is not
// handed to the system's resolver.
constexpr std::size_t kMaxAddressText = 300;
// Enough addresses for any real host; the rest of a huge answer is never looked at.
constexpr std::size_t kMaxResolved = 32;
// The server name's limit in code points, with the single spaces that join its words counted too.
constexpr std::size_t kServerNameChars = 24;

// Only A–Z change; every other byte, including those of UTF-8 sequences, is copied as is.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// "host:port", "[v6]:port": the host and the port text apart. The port is what follows the last
// ':', so a bare IPv6 address (which already holds ':') splits where its last group starts, and
// the resolver refuses it with its own words.
std::pair<std::string, std::string> split_host_port(std::string_view text) {
  // For "[::1]:7777" the last ':' is at 5, the host "[::1]" loses its brackets and the port is
  // "7777". Text with no ':' comes back with an empty port.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return {std::string(text), std::string()};
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {std::string(host), std::string(text.substr(colon + 1))};
}

// AF_UNSPEC asks for both IPv4 and IPv6. SOCK_DGRAM gives one entry per address rather than one
// per socket type. AI_NUMERICSERV requires a numeric port and skips any service-name lookup.
std::expected<std::vector<Address>, std::string> resolve_with_getaddrinfo(std::string_view text) {
  const auto [host, port] = split_host_port(text);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // On failure nothing was allocated, so there is nothing to free; the resolver's own message is
  // passed up.
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(std::string(::gai_strerror(rc)));
  }
  std::vector<Address> out;
  // Stops at 32 addresses. Families other than IPv4 and IPv6, and entries too short for their
  // family, are skipped.
  for (const addrinfo* a = found; a && out.size() < kMaxResolved; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in sin;
      // The length check comes before the copy, and memcpy is used so ai_addr is never read
      // through a cast pointer.
      std::memcpy(&sin, a->ai_addr, sizeof sin);
      std::array<std::uint8_t, 4> ip;
      std::memcpy(ip.data(), &sin.sin_addr, 4);
      // ntohs turns the port from network byte order into the host's.
      out.push_back(Address::ipv4(ip, ntohs(sin.sin_port)));
    } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 sin6;
      std::memcpy(&sin6, a->ai_addr, sizeof sin6);
      std::array<std::uint8_t, 16> ip;
      std::memcpy(ip.data(), &sin6.sin6_addr, 16);
      out.push_back(Address::ipv6(ip, ntohs(sin6.sin6_port)));
    }
  }
  ::freeaddrinfo(found);
  return out;
}

// Empty text never passes, so the checks that use this also reject an empty port or host.
bool all_of_chars(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// What keeps a "host:port" text from naming a server, found before any lookup, so that a typo is
// named as such (and a number that is no address never goes to the system's resolver): none when
// the text may name one.
std::optional<std::string> address_fault(std::string_view full) {
  const bool bracketed = full.starts_with('[');
  // Unbracketed text with two or more ':' is refused here, for example "::1:7777" or a bare "::1"
  // that picked up no default port.
  if (!bracketed && full.find(':') != full.rfind(':')) {
    return fmt::format("{} holds more than one ':'; an IPv6 address is written in brackets with its port, as "
                       "[::1]:{}",
                       full, kDefaultGamePort);
  }
  const auto [host, port] = split_host_port(full);
  // For "host:" the port text is empty.
  if (port.empty()) return fmt::format("{}: there is no port after the last ':'", full);
  if (!all_of_chars(port, "0123456789")) return fmt::format("{}: '{}' is not a port number", full, port);
  // Leading zeros are skipped: "007777" gives "7777". A port made only of zeros is port 0.
  const std::size_t digits = port.find_first_not_of('0');
  if (digits == std::string::npos) return fmt::format("{}: port 0 is not a port a server listens on", full);
  // The length is tested first, so a 20-digit port is refused without stoul, which would throw on
  // overflow. "70000" has 5 digits and fails the range test.
  if (port.size() - digits > 5 || std::stoul(port.substr(digits)) > 65535) {
    return fmt::format("{}: the port {} is above 65535", full, port);
  }
  // For ":7777" the host is empty.
  if (host.empty()) return fmt::format("{}: there is no host before the ':'", full);
  std::array<unsigned char, 16> parsed{};
  if (bracketed) {
    // The rebuilt prefix makes sure the brackets wrap the whole host. "[::1]x:7777" splits to the
    // host "[::1]x", which keeps its brackets, so the prefix check fails.
    if (!full.starts_with('[' + host + "]:") || ::inet_pton(AF_INET6, host.c_str(), parsed.data()) != 1) {
      return fmt::format("{}: {} is not an IPv6 address in brackets", full, host);
    }
  } else if (all_of_chars(host, "0123456789.") && ::inet_pton(AF_INET, host.c_str(), parsed.data()) != 1) {
    return fmt::format("{}: {} is not an IPv4 address", full, host);
  }
  return std::nullopt;
}

bool has_control_char(std::string_view text) {
  // Tests bytes, not code points: C0 controls and DEL are refused, and bytes of 128 and above are
  // allowed.
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// The build as the player reads it in a comparison: "alpha 12". Builds from a service answer are
// outside text, so nothing invisible passes into the message.
std::string shown_build(std::string_view build) { return net::strip_invisible_chars(net::build_display_name(build)); }

std::string build_mismatch(std::string_view format_middle, std::string_view theirs, std::string_view own) {
  return fmt::format("{}: {} {}, you are on {}.", net::format_error_code(net::errors::join_build), format_middle,
                     shown_build(theirs), shown_build(own));
}

ProgressLine line(std::string text, ProgressMark mark) { return ProgressLine{std::move(text), mark}; }

// The first stage + 1 lines; those before the stage done, the one at it failed or as `at_stage`.
std::vector<ProgressLine> stage_lines(std::vector<std::string> texts, std::uint8_t stage, bool failed,
                                      ProgressMark at_stage) {
  // For 4 texts at stage 1 there are 2 lines: the first done, the second failed or marked
  // at_stage. A stage past the end gives every line, all done.
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(stage) + 1, texts.size());
  std::vector<ProgressLine> out;
  for (std::size_t i = 0; i < count; ++i) {
    const ProgressMark mark = i < stage ? ProgressMark::done : failed ? ProgressMark::failed : at_stage;
    out.push_back(line(std::move(texts[i]), mark));
  }
  return out;
}

struct TitleRule {
  std::string_view wire_code;
  std::string_view title_key;
  bool retry;
};
// A code missing from the table gets the generic title and offers a retry.
constexpr std::array kTitleRules{
    TitleRule{"HV-E01", "fail.title_version", false}, TitleRule{"HV-E02", "fail.title_version", false},
    TitleRule{"HV-E03", "fail.title_full", true},     TitleRule{"HV-E04", "fail.title_held", true},
    TitleRule{"HV-E05", "fail.title_ship", true},     TitleRule{"HV-E07", "fail.title_seat", true},
    TitleRule{"HV-E10", "fail.title_idle", true},     TitleRule{"HV-E11", "fail.title_coach_off", false},
    TitleRule{"HV-E12", "fail.title_no_pupil", false}, TitleRule{"HV-D01", "fail.title_timeout", true},
    TitleRule{"HV-D03", "fail.title_connect", true},  TitleRule{"HV-D04", "fail.title_lost", true},
};

std::pair<std::string_view, bool> title_for_wire_code(std::string_view code) {
  for (const TitleRule& rule : kTitleRules) {
    if (rule.wire_code == code) return {rule.title_key, rule.retry};
  }
  return {"fail.title_other", true};
}

std::pair<std::string_view, bool> title_for_words(std::string_view reason) {
  // Lower-casing lets "Server FULL" match. The order decides overlaps: a reason that says both
  // "full" and "token" gets the full-server title.
  const std::string lower = lower_ascii(reason);
  if (lower.find("full") != std::string::npos) return {"fail.title_full", true};
  if (lower.find("out of date") != std::string::npos || lower.find("this server runs") != std::string::npos) {
    return {"fail.title_version", false};
  }
  if (lower.find("seat") != std::string::npos || lower.find("token") != std::string::npos) {
    return {"fail.title_seat", true};
  }
  return {"fail.title_other", true};
}

}  // namespace

const Resolver& system_resolver() {
  // Built once on first use and shared by every caller afterwards.
  static const Resolver resolver = resolve_with_getaddrinfo;
  return resolver;
}

std::string with_default_port(std::string_view address) {
  // Any ':' leaves the text as it is, including a bare IPv6 address, which address_fault then
  // refuses. "example.org" gets the default game port.
  if (address.find(':') != std::string_view::npos) return std::string(address);
  return fmt::format("{}:{}", address, kDefaultGamePort);
}

std::expected<std::unique_ptr<net::MatchLink>, std::string> connect_to_server(std::string_view address,
                                                                              const Resolver& resolver) {
  // Size first: the text comes from a command line, a typed field or another player's invite.
  if (address.empty() || address.size() > kMaxAddressText || has_control_char(address)) {
    // Refusing empty, oversized or control-laden text here means none of it reaches address_fault
    // or the resolver.
    return std::unexpected(net::error_code_line(net::errors::join_bad_address));
  }
  const std::string full = with_default_port(address);
  if (const std::optional<std::string> fault = address_fault(full)) {
    return std::unexpected(net::error_code_line_with_detail(net::errors::join_bad_address, *fault));
  }
  // The resolver is passed in, so a test can answer without the system's resolver.
  auto resolved = resolver(full);
  if (!resolved) return std::unexpected(fmt::format("{}: {}", full, resolved.error()));
  if (resolved->empty()) return std::unexpected(fmt::format("{}: no address", full));
  // Only the first resolved address is tried; the rest are ignored.
  const Address& server = resolved->front();
  auto link = net::NetLink::connect_unsecured(server);
  if (!link) return std::unexpected(std::move(link.error()));
  log_line(fmt::format("Connecting to {}...", server.to_string()));
  return std::make_unique<net::NetLink>(std::move(*link));
}

std::expected<JoinTarget, std::string> resolve_invite(std::string_view invite, MatchService* service,
                                                      std::string_view own_build) {
  const std::optional<net::JoinReference> ref = net::parse_join_reference(invite);
  if (!ref) return std::unexpected(std::string("That invite is not valid."));
  // The builds are compared byte for byte before any network call, whatever the invite's target.
  if (ref->build != own_build) return std::unexpected(build_mismatch("this invite is for", ref->build, own_build));
  if (const auto* address = std::get_if<net::JoinAddress>(&ref->target)) {
    const auto& o = address->octets;
    // An address invite is used directly as a dotted IPv4 address with its port, and its seat
    // token is carried over.
    return JoinTarget{fmt::format("{}.{}.{}.{}:{}", o[0], o[1], o[2], o[3], address->port), ref->seat_token};
  }
  const auto& code = std::get<net::JoinCode>(ref->target);
  // Without a service the code cannot be looked up: as a service that cannot be reached.
  std::expected<JoinLookup, ServiceError> answer = std::unexpected(ServiceError{});
  // Without a service the default ServiceError stays in place and is reported like a service that
  // could not be reached.
  if (service) answer = service->lookup_join_code(code.code);
  if (!answer) {
    // An expired code gets its own message; every other failure uses the service's error text.
    if (is_expired(answer.error())) return std::unexpected(std::string("That match has ended."));
    return std::unexpected(service_error_text(answer.error()));
  }
  // An answer with an empty build skips the build check.
  if (!answer->build.empty() && answer->build != own_build) {
    return std::unexpected(build_mismatch("that server runs", answer->build, own_build));
  }
  return JoinTarget{std::move(answer->address), ref->seat_token};
}

std::string instructor_callsign() {
  std::string callsign = session_callsign();
  // An empty session callsign falls back to a fixed word, so the instructor always has a callsign.
  return callsign.empty() ? std::string("instructor") : callsign;
}

std::vector<ProgressLine> join_progress_text(const ui::UiStrings& texts, std::uint8_t stage, std::string_view address,
                                             bool failed) {
  std::vector<std::string> lines{
      ui::ui_text_format(texts, "progress.connecting", {{"addr", address}}),
      ui::ui_text_lookup(texts, "progress.handshake"),
      ui::ui_text_lookup(texts, stage == 3 ? "progress.seated" : "progress.seating"),
      ui::ui_text_lookup(texts, "progress.joined"),
  };
  // Connecting and seating are waits; handshake and joined are moments that are done once reached.
  const ProgressMark at_stage = stage % 2 == 0 ? ProgressMark::in_progress : ProgressMark::done;
  // At stage 2, not failed, connecting and handshake show done and seating shows in progress; at
  // stage 3 the joined line shows done.
  return stage_lines(std::move(lines), stage, failed, at_stage);
}

JoinFailureText join_timeout_text(const ui::UiStrings& texts, std::string_view address, std::uint64_t seconds) {
  const std::string secs = std::to_string(seconds);
  // A timeout always offers a retry and carries the join-no-answer code before the text.
  return JoinFailureText{
      ui::ui_text_lookup(texts, "fail.title_timeout"),
      fmt::format("{}: {}", net::format_error_code(net::errors::join_no_answer),
                  ui::ui_text_format(texts, "fail.timeout", {{"addr", address}, {"secs", secs}})),
      true};
}

std::vector<ProgressLine> match_service_progress_text(const ui::UiStrings& texts,
                                                      const std::optional<AllocationProgress>& status,
                                                      std::string_view server_name, std::uint64_t elapsed_s,
                                                      bool failed) {
  // Stages above 3 are clamped to 3; with no status at all the screen shows stage 0.
  const std::uint8_t stage = status ? std::min<std::uint8_t>(status->stage, 3) : 0;
  const std::string secs = std::to_string(elapsed_s);
  std::vector<std::string> lines;
  // The region is named only while requesting (stages 0–1), upper-cased as Unicode text.
  if (status && stage <= 1 && status->region) {
    const std::string region = net::unicode::to_upper_text(*status->region);
    lines.push_back(ui::ui_text_format(texts, "progress.requesting", {{"region", region}}));
  } else {
    lines.push_back(ui::ui_text_lookup(texts, "progress.requesting_any"));
  }
  // The estimate shows only at stage 2 and never on a failed screen.
  if (status && stage == 2 && status->estimate_s && !failed) {
    const std::string eta = std::to_string(*status->estimate_s);
    lines.push_back(ui::ui_text_format(texts, "progress.starting_eta", {{"secs", secs}, {"eta", eta}}));
  } else {
    lines.push_back(ui::ui_text_format(texts, "progress.starting", {{"secs", secs}}));
  }
  lines.push_back(ui::ui_text_format(texts, "progress.allocated", {{"name", server_name}}));
  lines.push_back(ui::ui_text_lookup(texts, "progress.ready"));
  // At stage 2, not failed, the screen shows requesting done and starting in progress; at stage 3
  // all four lines show done.
  return stage_lines(std::move(lines), stage, failed, stage == 3 ? ProgressMark::done : ProgressMark::in_progress);
}

std::pair<std::string_view, bool> join_failure_title_key(std::string_view reason) {
  // Three ways in: a wire code inside the text, then a numeric error-code prefix mapped to its
  // entry's wire code, then the reason's words.
  if (const std::optional<std::string> wire = net::split_wire_code(reason)) return title_for_wire_code(*wire);
  if (const std::optional<std::uint16_t> number = net::parse_error_code_prefix(reason)) {
    const net::ErrorCodeEntry* entry = net::error_code_entry_by_number(*number);
    if (entry && entry->wire_code) {
      // Only wire codes six characters long are looked up in the table; an entry with another wire
      // code gets the generic title.
      return entry->wire_code->size() == 6 ? title_for_wire_code(*entry->wire_code)
                                           : std::pair<std::string_view, bool>{"fail.title_other", true};
    }
  }
  return title_for_words(reason);
}

JoinFailureText join_failure_title(const ui::UiStrings& texts, std::string_view reason) {
  const auto [key, retry] = join_failure_title_key(reason);
  // The body is the reason passed through code_disconnect_reason, shown under the title looked up
  // from the key.
  return JoinFailureText{ui::ui_text_lookup(texts, key), net::code_disconnect_reason(reason), retry};
}

std::string shown_join_reason(std::string_view reason) {
  const std::string clean = net::strip_invisible_chars(reason);
  std::size_t end = 0;
  // Cuts the cleaned text after kShownReasonChars code points, so a multi-byte character is never
  // split.
  for (std::size_t chars = 0; end < clean.size() && chars < kShownReasonChars; ++chars) {
    end += net::unicode::decode_utf8(clean, end).size;
  }
  std::string shown = clean.substr(0, end);
  if (end < clean.size()) shown += "..";
  // The first " (" becomes a line break, so a parenthesised detail starts on its own line.
  if (const std::size_t open = shown.find(" ("); open != std::string::npos) shown[open] = '\n';
  return shown;
}

std::string server_name_blocked_text(std::string_view typed, const server::WordFilter& filter) {
  // Words split at white space with control characters dropped, joined by single spaces, then cut
  // to whole characters.
  std::string joined;
  std::size_t chars = 0;
  bool pending_space = false;
  // chars counts the code points kept, joining spaces included, and the loop stops at the limit.
  for (std::size_t pos = 0; pos < typed.size() && chars < kServerNameChars;) {
    const net::unicode::Utf8Char c = net::unicode::decode_utf8(typed, pos);
    const std::string_view bytes = typed.substr(pos, c.size);
    pos += c.size;
    // C0 controls, DEL and C1 controls are dropped without counting towards the limit.
    if (c.value < 32 || (c.value >= 127 && c.value <= 159)) continue;
    if (net::unicode::is_white_space(c.value)) {
      // Runs of white space collapse into one pending space. Leading white space sets nothing
      // because joined is still empty, and trailing white space is never written, so "  Red   Fox
      // " gives "Red Fox".
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) {
      joined += ' ';
      ++chars;
      pending_space = false;
      if (chars == kServerNameChars) break;
    }
    if (c.valid) {
      joined.append(bytes);
    } else {
      // Invalid UTF-8 is kept as one U+FFFD per decoded unit rather than copied as raw bytes.
      net::unicode::append_utf8(joined, net::unicode::kReplacementChar);
    }
    ++chars;
  }
  // A name with nothing left after cleaning falls back to "Player server"; a name the word filter
  // refuses returns "creator.name_blocked" instead of the name.
  if (joined.empty()) return "Player server";
  if (!server::passes_word_filter(filter, joined)) return "creator.name_blocked";
  return joined;
}

}  // namespace hv::client
