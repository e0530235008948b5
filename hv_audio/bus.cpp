/*
 * Maps each Bus to its JSON name and its printed name, using the enum's value as the index into
 * both tables.
 */
#include "hv_audio/bus.hpp"

#include <array>

namespace hv::audio {
namespace {
constexpr std::array<std::string_view, kBusCount> kBusJsonNames{"effects", "music", "ambience", "ui", "voice"};
constexpr std::array<std::string_view, kBusCount> kBusPrintedNames{"Effects", "Music", "Ambience", "Ui", "Voice"};
}  // namespace

std::span<const std::string_view> json_names(json::Tag<Bus>) { return kBusJsonNames; }

std::string_view bus_printed_name(Bus bus) {
  const auto k = static_cast<std::size_t>(bus);
  // A value outside the five buses prints "?" instead of reading past the table.
  return k < kBusPrintedNames.size() ? kBusPrintedNames[k] : std::string_view("?");
}

}  // namespace hv::audio
