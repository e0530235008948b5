// SDL's virtual joysticks for the tests that drive the real controller layer: no window, no device.
#pragma once

#include <SDL.h>

#include <cstdlib>

namespace hv::client::test {

// SDL then sees only the devices a test attaches, whatever the machine has plugged in. Call it
// before the controller layer starts.
inline void use_only_virtual_joysticks() {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 1);
  ::setenv("SDL_HIDAPI_UDEV", "0", 1);
  ::setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
}

// The new device's index, or -1.
inline int attach_virtual_joystick(const char* name, SDL_JoystickType type, int axes, int buttons) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = static_cast<Uint16>(type);
  d.naxes = static_cast<Uint16>(axes);
  d.nbuttons = static_cast<Uint16>(buttons);
  d.name = name;
  return SDL_JoystickAttachVirtualEx(&d);
}

inline void detach_every_virtual_joystick() {
  for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
    if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
  }
}

}  // namespace hv::client::test
