// The controller back end over SDL: GameController for the pads SDL knows the layout of, Joystick
// for the rest, whose buttons and axes are numbered by their place in SDL's lists. Hats are not
// reported. SDL's event queue holds the joystick and controller events until a poll takes them;
// the window loop leaves them there. One back end at a time: two would take each other's events.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "hv_client/platform/pad_backend.hpp"

namespace hv::client {

namespace {

// SDL's readings run from -32768 to 32767: each side of centre is scaled over its own length, so the
// ends read exactly -1 and 1 and half travel either way exactly a half.
float unit_value(Sint16 v) { return static_cast<float>(v) / (v < 0 ? 32768.0f : 32767.0f); }

GamepadButton gamepad_button(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return GamepadButton::a;
    case SDL_CONTROLLER_BUTTON_B: return GamepadButton::b;
    case SDL_CONTROLLER_BUTTON_X: return GamepadButton::x;
    case SDL_CONTROLLER_BUTTON_Y: return GamepadButton::y;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GamepadButton::left_shoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return GamepadButton::right_shoulder;
    case SDL_CONTROLLER_BUTTON_BACK: return GamepadButton::view;
    case SDL_CONTROLLER_BUTTON_START: return GamepadButton::menu;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return GamepadButton::left_stick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return GamepadButton::right_stick;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return GamepadButton::dpad_up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GamepadButton::dpad_down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return GamepadButton::dpad_left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GamepadButton::dpad_right;
    default: return GamepadButton::other;
  }
}

class SdlPadBackend final : public PadBackend {
 public:
  ~SdlPadBackend() override {
    for (Device& d : devices_) close(d);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  std::optional<PadEvent> next_event() override {
    // A device that went away is forgotten only now, after its disconnect was reported and its
    // name could still be asked for.
    if (gone_) {
      std::erase_if(devices_, [&](const Device& d) { return d.id == *gone_; });
      gone_.reset();
    }
    if (!pumped_) {
      SDL_JoystickUpdate();
      pumped_ = true;
    }
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE) == 1) {
      if (auto e = translate(ev)) return e;
    }
    pumped_ = false;
    return std::nullopt;
  }

  std::string device_name(uint64_t id) const override {
    const Device* d = find(id);
    return d != nullptr ? d->name : std::string();
  }

  bool is_standard_layout(uint64_t id) const override {
    const Device* d = find(id);
    return d != nullptr && d->controller != nullptr;
  }

  std::vector<uint64_t> connected_devices() const override {
    std::vector<uint64_t> out;
    for (const Device& d : devices_) {
      if (!gone_ || d.id != *gone_) out.push_back(d.id);
    }
    return out;
  }

 private:
  struct Device {
    uint64_t id = 0;
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;  // set for the standard layout
    std::string name;
  };

  static void close(Device& d) {
    if (d.controller != nullptr) {
      SDL_GameControllerClose(d.controller);
    } else if (d.joystick != nullptr) {
      SDL_JoystickClose(d.joystick);
    }
    d.controller = nullptr;
    d.joystick = nullptr;
  }

  const Device* find(uint64_t id) const {
    for (const Device& d : devices_) {
      if (d.id == id) return &d;
    }
    return nullptr;
  }

  bool known(SDL_JoystickID which) const {
    const Device* d = find(static_cast<uint64_t>(static_cast<uint32_t>(which)));
    return d != nullptr && d->joystick != nullptr;
  }

  static uint64_t id_of(SDL_JoystickID which) { return static_cast<uint32_t>(which); }

  std::optional<PadEvent> open(int index) {
    Device d;
    if (SDL_IsGameController(index)) {
      d.controller = SDL_GameControllerOpen(index);
      if (d.controller == nullptr) return std::nullopt;
      d.joystick = SDL_GameControllerGetJoystick(d.controller);
    } else {
      d.joystick = SDL_JoystickOpen(index);
    }
    if (d.joystick == nullptr) return std::nullopt;
    d.id = id_of(SDL_JoystickInstanceID(d.joystick));
    // SDL may report a device it has already opened once more; keep the first opening.
    if (find(d.id) != nullptr) {
      close(d);
      return std::nullopt;
    }
    const char* name = SDL_JoystickName(d.joystick);
    d.name = name != nullptr ? name : "";
    devices_.push_back(std::move(d));
    return PadEvent{.id = devices_.back().id, .kind = PadEventKind::connected};
  }

  std::optional<PadEvent> translate(const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_JOYDEVICEADDED: return open(ev.jdevice.which);
      case SDL_JOYDEVICEREMOVED: {
        const uint64_t id = id_of(ev.jdevice.which);
        for (Device& d : devices_) {
          if (d.id == id && d.joystick != nullptr) {
            close(d);
            gone_ = id;
            return PadEvent{.id = id, .kind = PadEventKind::disconnected};
          }
        }
        return std::nullopt;
      }
      case SDL_JOYAXISMOTION:
        if (!known(ev.jaxis.which)) return std::nullopt;
        return PadEvent{.id = id_of(ev.jaxis.which), .kind = PadEventKind::axis, .raw_code = ev.jaxis.axis,
                        .value = unit_value(ev.jaxis.value)};
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        if (!known(ev.jbutton.which)) return std::nullopt;
        return PadEvent{.id = id_of(ev.jbutton.which),
                        .kind = ev.type == SDL_JOYBUTTONDOWN ? PadEventKind::button_pressed
                                                             : PadEventKind::button_released,
                        .raw_code = ev.jbutton.button};
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (!known(ev.cbutton.which)) return std::nullopt;
        return PadEvent{.id = id_of(ev.cbutton.which),
                        .kind = ev.type == SDL_CONTROLLERBUTTONDOWN ? PadEventKind::button_pressed
                                                                    : PadEventKind::button_released,
                        .button = gamepad_button(ev.cbutton.button)};
      case SDL_CONTROLLERAXISMOTION: {
        if (!known(ev.caxis.which)) return std::nullopt;
        PadEvent e{.id = id_of(ev.caxis.which), .kind = PadEventKind::axis, .value = unit_value(ev.caxis.value)};
        // SDL reads a stick pushed up as negative; this interface has it positive.
        switch (ev.caxis.axis) {
          case SDL_CONTROLLER_AXIS_LEFTX: e.axis = GamepadAxis::left_x; break;
          case SDL_CONTROLLER_AXIS_LEFTY: e.axis = GamepadAxis::left_y; e.value = -e.value; break;
          case SDL_CONTROLLER_AXIS_RIGHTX: e.axis = GamepadAxis::right_x; break;
          case SDL_CONTROLLER_AXIS_RIGHTY: e.axis = GamepadAxis::right_y; e.value = -e.value; break;
          case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
          case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            e.kind = PadEventKind::analog_button;
            e.button = ev.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? GamepadButton::left_trigger
                                                                        : GamepadButton::right_trigger;
            e.value = std::clamp(e.value, 0.0f, 1.0f);
            break;
          default: e.axis = GamepadAxis::other; break;
        }
        return e;
      }
      default: return std::nullopt;  // hats, balls, sensors, touch pads, battery, the controller
                                     // duplicates of added and removed
    }
  }

  std::vector<Device> devices_;  // in the order they were opened
  std::optional<uint64_t> gone_;
  bool pumped_ = false;
};

}  // namespace

std::expected<std::unique_ptr<PadBackend>, std::string> start_sdl_pad_backend() {
  // Controllers keep working while the window is in the background (a second screen, a chat
  // window), and A stays the bottom face button whatever the label printed on it.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return std::unexpected(std::string(SDL_GetError()));
  return std::make_unique<SdlPadBackend>();
}

}  // namespace hv::client
