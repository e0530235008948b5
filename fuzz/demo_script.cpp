// The capture script: any bytes either fail with one message or give a script with shots, a frame
// rate and a picture size, whose written form reads back as the same script; its shots then play
// through the shot director on a small fight without leaving it stuck in a shot.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/demo/script.hpp"
#include "hv_client/demo/shot_director.hpp"
#include "hv_client/game/game.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto script = demo::parse_demo_script(text);
  if (!script) {
    if (script.error().empty()) hv::fatal("a refused script says why");
    return 0;
  }
  if (script->shots.empty() || script->fps == 0 || script->size[0] == 0 || script->size[1] == 0) {
    hv::fatal("a loaded script can be played");
  }
  auto back = hv::json::read_document<demo::Script>(hv::json::write_pretty(*script));
  if (!back || !(*back == *script)) hv::fatal("a script reads back as written");

  static Game game = [] {
    Game g;
    for (int i = 0; i < 3; ++i) {
      hv::sim::ShipState s;
      s.class_name = "fighter";
      s.team = static_cast<std::uint8_t>(1 + i % 2);
      s.alive = true;
      s.motion.position = {100.0 * i, 10.0 * i, -50.0 * i};
      s.motion.velocity = {0.0, 0.0, -60.0};
      g.world.ships.push_back(s);
    }
    return g;
  }();
  demo::ShotDirector director = demo::shot_director_new(demo::script_demo_shots(*script));
  // A few frames of every shot: each step either plays a shot or ends the list.
  for (int i = 0; i < 64 && demo::shot_director_step(director, game, 0.25); ++i) {
    if (director.index >= director.shots.size()) hv::fatal("a playing step has a shot");
  }
  return 0;
}
