// A music engine for tests: sounds have the lengths the test gives them, and every group keeps what
// was done to it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hv_client/audio/music_engine.hpp"

namespace hv::client::testing {

struct RecordedGroup {
  std::string track;
  float gain = 0.0f;
  bool paused = false;
  bool released = false;
  std::optional<double> seek;
};

class RecordingMusicEngine final : public MusicEngine {
 public:
  std::map<std::string, double, std::less<>> lengths;
  std::map<MusicGroupId, RecordedGroup> groups;  // every group ever started, released ones kept
  MusicGroupId next = 1;

  std::optional<double> sound_duration(std::string_view name) override {
    const auto it = lengths.find(name);
    if (it == lengths.end()) return std::nullopt;
    return it->second;
  }
  std::optional<MusicGroupId> start_group(std::string_view name) override {
    if (!lengths.contains(name)) return std::nullopt;
    RecordedGroup group;
    group.track = std::string(name);
    groups[next] = std::move(group);
    return next++;
  }
  void release_group(MusicGroupId group) override { groups.at(group).released = true; }
  void pause_group(MusicGroupId group) override { groups.at(group).paused = true; }
  void resume_group(MusicGroupId group) override { groups.at(group).paused = false; }
  void seek_group(MusicGroupId group, double seconds) override { groups.at(group).seek = seconds; }
  void set_group_volume(MusicGroupId group, float gain) override { groups.at(group).gain = gain; }

  // The tracks of the groups not yet released, by group number.
  std::vector<std::string> live_tracks() const {
    std::vector<std::string> out;
    for (const auto& [id, group] : groups) {
      if (!group.released) out.push_back(group.track);
    }
    return out;
  }
};

}  // namespace hv::client::testing
