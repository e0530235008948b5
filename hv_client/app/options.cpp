/*
 * Turns the command line into typed values. The lookup helpers find an option by name anywhere in
 * the argument list and hand back the argument after it. The value parsers turn that text into
 * counts, doubles, lists, sizes and part poses. The readers combine the two to fill the settings,
 * the display choices and the match options, or return an OptionError carrying the message. Every
 * number passes through parse_number and every count through parse_unsigned, so the limits on
 * length, sign and form are the same for all options. No state is kept between calls, so the
 * readers can be called in any order.
 */
#include "hv_client/app/options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "hv_client/profile/settings.hpp"
#include "hv_net/text_clean.hpp"

namespace hv::client {
namespace {

// No number, count or list the client reads is anywhere near this long; longer values are
// refused before any parsing.
constexpr std::size_t kMaxValueBytes = 4096;

// An all-whitespace input makes find_first_not_of return npos and gives an empty view. Otherwise
// the view runs from the first to the last non-space character, so " 4 \t" gives "4".
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// Only one leading '+' is dropped. The digit loop then refuses a second sign, '-', spaces and any
// other form before from_chars sees the text, so from_chars can fail only on overflow:
// "4294967296" read as uint32 gives none.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // The length cap is checked after the sign is dropped, so "+" alone becomes empty and is
  // refused.
  if (text.empty() || text.size() > kMaxValueBytes) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of a well-formed decimal that lies past the double range: infinity when its decimal
// order of magnitude is positive, zero when negative (the signed forms of both).
double out_of_range_value(std::string_view text) {
  // Only reached after from_chars has accepted the whole text as out of range. Order is the count
  // of integer digits after any leading zeros, or minus the count of leading zeros in the
  // fraction, plus the exponent. For "1e400" that is 1+400, which gives infinity; for "0.001e-400"
  // it is -2-400, which gives zero.
  const bool negative = text.front() == '-';
  if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
  const auto e = text.find_first_of("eE");
  const std::string_view significand = text.substr(0, e);
  const auto dot = significand.find('.');
  const std::string_view whole = significand.substr(0, dot);
  long long order = 0;
  // For "00123.4" the first non-zero digit is at 2, so order is 3.
  if (const auto first = whole.find_first_not_of('0'); first != std::string_view::npos) {
    order = static_cast<long long>(whole.size() - first);
  } else if (dot != std::string_view::npos) {
    const std::string_view fraction = significand.substr(dot + 1);
    const auto first_digit = fraction.find_first_not_of('0');
    // A fraction of zeros only counts all its digits, so the order still falls below zero.
    order = -static_cast<long long>(first_digit == std::string_view::npos ? fraction.size() : first_digit);
  }
  if (e != std::string_view::npos) {
    std::string_view exponent = text.substr(e + 1);
    const bool exponent_negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
    // Exponents too long for 64 bits are as good as ±10^9 here: the value is far out either way.
    const auto magnitude = parse_unsigned<std::uint64_t>(exponent).value_or(1'000'000'000);
    // Capping at 10^9 keeps the sum inside long long. An exponent of 25 digits fails
    // parse_unsigned and takes the capped value.
    const long long capped = static_cast<long long>(std::min<std::uint64_t>(magnitude, 1'000'000'000));
    order += exponent_negative ? -capped : capped;
  }
  // An order of zero or below gives zero, so "1e-400", with order 1-400, reads as 0.0 and
  // "-1e-400" as -0.0.
  const double v = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -v : v;
}

}  // namespace

// ---- lookup ----

std::optional<std::string_view> arg_after(ArgList args, std::string_view name) {
  // The scan starts at the program name and stops at the first match, so a later copy of the
  // option is never read.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 == args.size()) return std::nullopt;
    return std::string_view{args[i + 1]};
  }
  return std::nullopt;
}

// Whole arguments are compared, so a flag that sits in the value slot of another option, as in
// "--screen --no-menu", still counts as present.
bool has_flag(ArgList args, std::string_view name) {
  for (const auto& a : args)
    if (a == name) return true;
  return false;
}

// None also results when the value is present but parse_number refuses it.
std::optional<double> option_number(ArgList args, std::string_view name) {
  const auto v = arg_after(args, name);
  return v ? parse_number(*v) : std::nullopt;
}

// ---- value forms ----

std::optional<std::uint32_t> parse_count(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }

// Same rules as the 32-bit count, with overflow only past 2^64-1.
std::optional<std::uint64_t> parse_count64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }

// from_chars does not skip whitespace, so " 1" is refused here; the list parsers trim each piece
// first.
std::optional<double> parse_number(std::string_view text) {
  if (text.empty() || text.size() > kMaxValueBytes) return std::nullopt;
  // The payload form "nan(...)" is not a number a person types.
  if (text.find('(') != std::string_view::npos) return std::nullopt;
  std::string_view body = text;
  // from_chars refuses a leading '+', so one is stripped here. A sign after it is refused,
  // otherwise "+-2" would read as -2.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // The whole text must be consumed, so "12abc" is refused. This check comes before the range
  // check because an out-of-range match still ends at the last digit.
  if (end != body.data() + body.size()) return std::nullopt;
  // The original text is passed, so a leading '+' reaches out_of_range_value, which strips it
  // itself.
  if (ec == std::errc::result_out_of_range) return out_of_range_value(text);
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

// Always returns at least one piece. "" gives one empty piece, "a,,b" gives "a", "" and "b", and a
// trailing comma adds an empty last piece. The pieces view the caller's text, so that text must
// outlive them.
std::vector<std::string_view> comma_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto comma = text.find(',');
    pieces.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

// Bad pieces are skipped rather than refused, so "1, x,3" gives {1, 3} and the positions shift.
std::vector<double> parse_number_list(std::string_view text) {
  std::vector<double> out;
  for (const auto piece : comma_pieces(text))
    if (const auto n = parse_number(trim(piece))) out.push_back(*n);
  return out;
}

std::vector<std::uint8_t> parse_pip_list(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (const auto piece : comma_pieces(text))
    if (const auto n = parse_count(trim(piece)); n && *n <= 255) out.push_back(static_cast<std::uint8_t>(*n));
  return out;
}

// Numbers past the third are ignored, and skipped pieces shift the others: "1,x,2,3" gives (1, 2,
// 3).
std::optional<sim::Vec3> parse_three_numbers(std::string_view text) {
  const auto list = parse_number_list(text);
  if (list.size() < 3) return std::nullopt;
  return sim::Vec3{list[0], list[1], list[2]};
}

std::optional<SizeHalves> parse_size(std::string_view text) {
  // Only a lowercase 'x' splits, at its first occurrence. "1920x1080x2" gives width 1920 and no
  // height, and "x1080" gives no width.
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  return SizeHalves{parse_count(text.substr(0, x)), parse_count(text.substr(x + 1))};
}

// ---- part states ----

std::expected<PartStatePose, std::string> parse_part_states(std::string_view text) {
  // Starts from the all-zero pose. A name given twice keeps its last value, and blank pieces, such
  // as one after a trailing comma, are skipped.
  PartStatePose pose;
  for (const auto piece : comma_pieces(text)) {
    if (trim(piece).empty()) continue;
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) return std::unexpected(fmt::format("`{}` is not NAME=VALUE", piece));
    const auto number = parse_number(trim(piece.substr(eq + 1)));
    // Infinities and NaN are refused as well as non-numbers, so "pitch=inf" ends the reading.
    if (!number || !std::isfinite(*number)) return std::unexpected(fmt::format("`{}`: not a number", piece));
    // Names are trimmed, so " pitch = 3" sets pitch to 3.
    const std::string_view name = trim(piece.substr(0, eq));
    // A finite double past the float range would become an infinite pose: hold it to the range.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    // 1e300 becomes the largest float and -1e300 the most negative one.
    const float value = static_cast<float>(sim::clamp(*number, -kFloatMax, kFloatMax));
    if (name == "pitch") pose.pitch = value;
    else if (name == "roll") pose.roll = value;
    else if (name == "yaw") pose.yaw = value;
    else if (name == "brake") pose.brake = value;
    else if (name == "canopy") pose.canopy = value;
    else if (name == "wing_fold") pose.wing_fold = value;
    else if (name == "gear") pose.gear = value;
    else if (name == "missile_bay") pose.missile_bay = value;
    else if (name == "chaff") pose.chaff = value;
    else if (name == "drift") pose.drift = *number != 0.0;
    else return std::unexpected(fmt::format("unknown part state `{}`", name));
  }
  return pose;
}

// ---- options that end the run ----

std::expected<void, OptionError> apply_settings_options(ArgList args, ClientSettings& settings) {
  // All changes go to a copy, which replaces the settings only after every check passes, so an
  // error leaves the caller's settings untouched.
  ClientSettings s = settings;
  if (const auto v = arg_after(args, "--msaa")) {
    const auto n = parse_count(*v);
    if (!n || (*n != 1 && *n != 4)) return std::unexpected(OptionError{"--msaa takes 1 (off) or 4"});
    s.msaa = *n;
  }
  // Only the exact text "off" disables an effect; "OFF" or "no" turn it on.
  if (const auto v = arg_after(args, "--bloom")) s.bloom = *v != "off";
  if (const auto v = arg_after(args, "--flare")) s.lens_flare = *v != "off";
  // Member pointers let the three quality options share one parse and one message.
  const struct {
    std::string_view name;
    QualityLevel ClientSettings::*field;
  } qualities[] = {{"--fog", &ClientSettings::fog}, {"--ao", &ClientSettings::ao}, {"--shadows", &ClientSettings::shadows}};
  for (const auto& q : qualities) {
    const auto v = arg_after(args, q.name);
    if (!v) continue;
    const auto level = parse_quality_level(*v);
    if (!level) return std::unexpected(OptionError{fmt::format("{} takes off, low or high", q.name)});
    s.*q.field = *level;
  }
  // The registry value is taken as written, with no check.
  if (const auto v = arg_after(args, "--registry")) s.registry_url = std::string{*v};
  settings = std::move(s);
  return {};
}

std::expected<DisplayChoices, OptionError> read_display_choices(ArgList args) {
  DisplayChoices d;
  if (const auto v = arg_after(args, "--present")) {
    // Names must match exactly and in lower case; an absent option keeps the Mailbox default.
    if (*v == "fifo") d.present = PresentChoice::Fifo;
    else if (*v == "mailbox") d.present = PresentChoice::Mailbox;
    else if (*v == "immediate") d.present = PresentChoice::Immediate;
    else if (*v == "auto") d.present = PresentChoice::Auto;
    else return std::unexpected(OptionError{"--present takes fifo, mailbox, immediate or auto"});
  }
  if (const auto v = arg_after(args, "--latency")) {
    const auto n = parse_count(*v);
    // "+2" is accepted because parse_count takes a leading '+'.
    if (!n || *n < 1 || *n > 3) return std::unexpected(OptionError{"--latency takes 1, 2 or 3"});
    d.latency = *n;
  }
  if (const auto v = arg_after(args, "--fps-cap")) {
    // "off" is tested before any number, so "60" gives a Rate of 60.0 and "19.9" is refused.
    if (*v == "off") {
      d.fps_cap = FpsCapKind::Off;
    } else {
      const auto n = parse_number(*v);
      // Written so that NaN fails the test too.
      if (!n || !(*n >= 20.0))
        return std::unexpected(OptionError{"--fps-cap takes a number of at least 20, or off"});
      d.fps_cap = FpsCapKind::Rate;
      d.fps_cap_hz = *n;
    }
  }
  return d;
}

std::expected<MatchStartOptions, OptionError> read_match_start_options(ArgList args, double settings_fov_deg) {
  auto o = read_game_options(args);
  // A bad game option is returned before --fov is read, so when both are bad only the first
  // message appears.
  if (!o) return o;
  auto fov = read_fov_option(args, settings_fov_deg);
  if (!fov) return std::unexpected(std::move(fov.error()));
  o->fov_deg = *fov;
  return o;
}

std::expected<MatchStartOptions, OptionError> read_game_options(ArgList args) {
  MatchStartOptions o;
  if (const auto v = arg_after(args, "--power")) {
    // Exactly three valid pips are needed, so "3,3" and "3,3,3,3" are both refused.
    const auto pips = parse_pip_list(*v);
    if (pips.size() != 3)
      return std::unexpected(OptionError{"--power takes three pip counts, weapons,shields,engines"});
    o.power = std::array<std::uint8_t, 3>{pips[0], pips[1], pips[2]};
  }
  if (const auto v = arg_after(args, "--eject-at")) {
    const auto n = parse_number(*v);
    if (!n || !(*n >= 0.0)) return std::unexpected(OptionError{"--eject-at takes a number of seconds"});
    o.eject_at_s = *n;
  }
  // A bad ship number is not an error; it leaves eject_ship empty.
  if (const auto v = arg_after(args, "--eject-ship")) o.eject_ship = parse_count64(*v);
  o.kill_feed_demo = has_flag(args, "--kill-feed-demo");
  if (const auto v = arg_after(args, "--camera")) {
    if (*v == "chase") o.camera = CameraMode::Chase;
    else if (*v == "cockpit") o.camera = CameraMode::Cockpit;
    else return std::unexpected(OptionError{fmt::format("--camera takes chase or cockpit, not '{}'", *v)});
  }
  return o;
}

std::expected<double, OptionError> read_fov_option(ArgList args, double settings_fov_deg) {
  const auto v = arg_after(args, "--fov");
  // Absent gives the setting unchanged; a present value is clamped: "200" gives 120 and "-inf"
  // gives 50.
  if (!v) return settings_fov_deg;
  const auto n = parse_number(*v);
  // NaN survives a clamp and would leave a camera that draws nothing; infinities clamp.
  if (!n || std::isnan(*n))
    return std::unexpected(OptionError{"--fov needs a number of degrees (vertical), such as 80"});
  return sim::clamp(*n, 50.0, 120.0);
}

OptionError could_not_load_game_data(std::string_view detail) {
  // The exit status stays at the OptionError default of 1.
  return OptionError{fmt::format("Could not load game data: {}", detail)};
}

std::expected<std::optional<std::uint64_t>, OptionError> read_bots_option(ArgList args) {
  const auto v = arg_after(args, "--bots");
  // An empty optional inside a success means absent. A bad value such as "ten" fails with "Could
  // not load game data: --bots needs a number".
  if (!v) return std::optional<std::uint64_t>{};
  const auto n = parse_count64(*v);
  if (!n) return std::unexpected(could_not_load_game_data("--bots needs a number"));
  return n;
}

std::optional<std::string_view> connect_target(ArgList args) {
  // A "--connect" that stands last has no value, so "--join" is read instead.
  if (const auto v = arg_after(args, "--connect")) return v;
  return arg_after(args, "--join");
}

bool is_direct_start(ArgList args) {
  for (const std::string_view name :
       {"--connect", "--join", "--local-server", "--telemetry", "--teaser", "--no-menu", "--ui-demo"})
    if (has_flag(args, name)) return true;
  return false;
}

std::span<const ScreenOptionName> screen_option_names() {
  // Static storage keeps the returned span valid for the whole run. Several names share one screen
  // number.
  static constexpr ScreenOptionName kNames[] = {
      {"main", 0},
      {"find", 1},
      {"instruct", 2},
      {"instruct-asking", 2},
      {"instruct-declined", 2},
      {"quick", 3},
      {"quick-search", 3},
      {"create", 4},
      {"create-failed", 4},
      {"create-progress", 4},
      {"lobby", std::nullopt},
      {"lobby-failed", 10},
      {"lobby-connecting", 10},
      {"lobby-instructor-off", 10},
      {"lobby-instructor-asked", 10},
      {"lobby-instructor-listed", 10},
      {"arming", 12},
      {"settings", 13},
      {"video", 19},
      {"hangar", 22},
  };
  return kNames;
}

std::expected<void, OptionError> check_screen_option(ArgList args) {
  const auto v = arg_after(args, "--screen");
  if (!v) return {};
  const auto names = screen_option_names();
  for (const ScreenOptionName& n : names) {
    // Only an exact match passes; case and spacing count.
    if (n.name == *v) return {};
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // The first name gets no separator, the last gets " or " and the others get ", ", which gives
    // "main, find, … or hangar".
    list += i == 0 ? "" : (i + 1 == names.size() ? " or " : ", ");
    list += names[i].name;
  }
  return std::unexpected(
      OptionError{fmt::format("--screen takes {}, not '{}'", list, net::escape_invisible_chars(*v))});
}

// An absent "--screen" gives an empty optional, which does not equal an engaged "lobby", so the
// result is false.
bool lobby_flag(ArgList args) { return arg_after(args, "--screen") == std::optional<std::string_view>{"lobby"}; }

}  // namespace hv::client
