// The five audio buses every sound plays on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "hv_json/tag.hpp"

namespace hv::audio {

// Written in JSON as "effects", "music", "ambience", "ui" and "voice", exactly.
enum class Bus : std::uint8_t { effects = 0, music = 1, ambience = 2, ui = 3, voice = 4 };
inline constexpr std::size_t kBusCount = 5;

std::span<const std::string_view> json_names(json::Tag<Bus>);
constexpr json::NameForm json_name_form(json::Tag<Bus>) { return json::NameForm::StringOnly; }

// How messages print a bus: "Effects", "Music", "Ambience", "Ui", "Voice".
std::string_view bus_printed_name(Bus bus);

}  // namespace hv::audio
