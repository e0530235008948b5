/*
 * Builds the run's DisplaySetup from the saved settings, and defines the App's special members
 * where the types its unique_ptr parts point to are complete.
 */
#include "hv_client/app/app.hpp"

#include "hv_client/audio/audio_director.hpp"

#include "hv_client/app/graphics_state.hpp"

namespace hv::client {

// Defaulted here rather than in the header: destroying or move-assigning the unique_ptr members
// needs GraphicsState and AudioDirector complete, which the two includes above provide.
App::App() = default;
App::~App() = default;
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;

// The choices come from the caller untouched; every other field is copied from the settings.
DisplaySetup display_setup_from(const ClientSettings& settings, const DisplayChoices& choices) {
  DisplaySetup setup;
  setup.choices = choices;
  setup.msaa = settings.msaa;
  setup.bloom = settings.bloom;
  setup.lens_flare = settings.lens_flare;
  setup.vignette = settings.vignette;
  setup.film_grain = settings.film_grain;
  setup.chromatic_aberration = settings.chromatic_aberration;
  setup.brightness = settings.brightness;
  setup.shadows = settings.shadows;
  setup.ao = settings.ao;
  setup.fog = settings.fog;
  return setup;
}

}  // namespace hv::client
