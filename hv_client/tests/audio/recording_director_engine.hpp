// A director engine for tests: every play and bus level is written down, groups keep what was done
// to them, sounds have the lengths and ducks the test gives them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/audio/director_engine.hpp"

namespace hv::client::testing {

// `placed` is true for both positioned plays, but only play_at records a shooter.
struct RecordedPlay {
  std::string name;
  bool placed = false;
  std::optional<std::uint64_t> shooter;
  audio::AudioVec3 position;
};

// The last state set on one started group. Gain stays 0 until a volume call sets it.
struct RecordedLoop {
  std::string name;
  float gain = 0.0f;
  double rate = 1.0;
  float pan = 0.0f;
  bool paused = false;
  bool released = false;
};

// Stands in for the engine the director drives. Each call is appended to a public field that tests
// read back.
class RecordingDirectorEngine final : public DirectorEngine {
 public:
  // A name found here is also the only way a voice line plays, and the only way a group starts
  // when every_group_starts is false.
  std::map<std::string, double, std::less<>> lengths;  // sounds that can start groups or lines
  std::map<std::string, audio::DuckDef, std::less<>> ducks;
  std::vector<RecordedPlay> plays;
  std::vector<std::string> voice_lines;
  std::vector<std::uint32_t> voice_stops;
  // Released groups stay in the map, so later calls on their ids still find them. An id that was
  // never started throws std::out_of_range from at().
  std::map<MusicGroupId, RecordedLoop> groups;
  std::array<float, audio::kBusCount> bus_levels{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<audio::AudioVolumes> volumes;
  std::vector<double> ticks;
  // Ids start at 1 and rise by one per started group, and are never reused.
  MusicGroupId next = 1;
  bool every_group_starts = true;  // loops and beds start even without a length

  std::optional<double> sound_duration(std::string_view name) override {
    const auto it = lengths.find(name);
    if (it == lengths.end()) return std::nullopt;
    return it->second;
  }
  std::optional<MusicGroupId> start_group(std::string_view name) override {
    if (!every_group_starts && !lengths.contains(name)) return std::nullopt;
    groups[next] = RecordedLoop{std::string(name)};
    return next++;
  }
  void release_group(MusicGroupId group) override { groups.at(group).released = true; }
  void pause_group(MusicGroupId group) override { groups.at(group).paused = true; }
  void resume_group(MusicGroupId group) override { groups.at(group).paused = false; }
  void seek_group(MusicGroupId, double) override {}
  // A plain volume call also resets rate to 1 and pan to 0.
  void set_group_volume(MusicGroupId group, float gain) override { set_group_sound(group, gain, 1.0, 0.0f); }
  void set_group_sound(MusicGroupId group, float gain, double rate, float pan) override {
    RecordedLoop& loop = groups.at(group);
    loop.gain = gain;
    loop.rate = rate;
    loop.pan = pan;
  }
  // A released group still reports its last gain. Only an unknown id gives nullopt.
  std::optional<float> group_gain(MusicGroupId group) const override {
    const auto it = groups.find(group);
    if (it == groups.end()) return std::nullopt;
    return it->second.gain;
  }

  void tick(double clock_s) override { ticks.push_back(clock_s); }
  void set_listener(const audio::AudioQuat&) override {}
  void play_flat(std::string_view name) override { plays.push_back({std::string(name), false, std::nullopt, {}}); }
  void play_at(std::string_view name, std::uint64_t shooter, const audio::AudioVec3& position) override {
    plays.push_back({std::string(name), true, shooter, position});
  }
  void play_at_handle(std::string_view name, const audio::AudioVec3& position) override {
    plays.push_back({std::string(name), true, std::nullopt, position});
  }
  std::optional<audio::DuckDef> duck_setting(std::string_view name) override {
    const auto it = ducks.find(name);
    if (it == ducks.end()) return std::nullopt;
    return it->second;
  }
  // A line without a length is refused and not recorded.
  bool play_voice_line(std::string_view name) override {
    if (!lengths.contains(name)) return false;
    voice_lines.emplace_back(name);
    return true;
  }
  void stop_voice_line(std::uint32_t fade_ms) override { voice_stops.push_back(fade_ms); }
  // Bus levels are indexed by the bus enum's value and all start at 1.
  void set_bus_level(audio::Bus bus, float level) override { bus_levels[static_cast<std::size_t>(bus)] = level; }
  float bus_gain(audio::Bus bus) const override { return bus_levels[static_cast<std::size_t>(bus)]; }
  // Reports no voices playing, a zero meter and no track names, whatever has been played.
  std::size_t count_playing(audio::Bus) const override { return 0; }
  float take_meter() override { return 0.0f; }
  void set_volumes(const audio::AudioVolumes& v) override { volumes.push_back(v); }
  std::vector<std::string> music_track_names() const override { return {}; }

  // The names played so far, in order.
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const RecordedPlay& p : plays) out.push_back(p.name);
    return out;
  }
  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const RecordedPlay& p : plays) n += p.name == name;
    return n;
  }
  // The live group of the named sound started last.
  const RecordedLoop* loop(std::string_view name) const {
    const RecordedLoop* found = nullptr;
    for (const auto& [id, g] : groups) {
      if (g.name == name && !g.released) found = &g;
    }
    return found;
  }
};

}  // namespace hv::client::testing
