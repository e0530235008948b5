// The teaser script: any bytes either fail with one message or give a script whose written form
// reads back as the same script; one that can play then flies a few steps and frames of every shot
// without its camera step choosing a shot the list does not hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv_client/camera/camera_rig.hpp"
#include "hv_client/teaser/playback.hpp"
#include "hv_json/fatal.hpp"
#include "hv_json/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::client::teaser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto script = parse_teaser_script(text);
  if (!script) {
    if (script.error().empty()) hv::fatal("a refused script says why");
    return 0;
  }
  auto back = hv::json::read_document<Script>(hv::json::write_pretty(*script));
  if (!back || !(*back == *script)) hv::fatal("a script reads back as written");
  if (teaser_script_fault(*script)) return 0;

  // The five ships are in the world already, so the first step spawns none.
  hv::sim::SimWorld world;
  world.ships.resize(kFormationSlots);
  TeaserRun run = teaser_run_new(std::move(*script));
  run.ships = {1, 2, 3, 0, 4};
  hv::client::CameraRig rig;
  bool hold = false;
  for (int i = 0; i < 64; ++i) {
    teaser_fly_step(run, world, 0.25);
    teaser_camera_step(run, rig, hold, world, 0.01, 0.25);
    if (!run.shot_index || *run.shot_index >= run.script.shots.size()) hv::fatal("the camera plays a listed shot");
  }
  return 0;
}
