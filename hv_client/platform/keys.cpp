/*
 * Translates SDL scancodes, which name physical key positions, into the game's KeyCode. It also
 * translates SDL keycodes, which follow the active layout, into the small NamedKey set the menus
 * use. kCodeNames gives each KeyCode a stable text name indexed by its enum value, so the table's
 * order must follow the enum's. key_binding_name and nav_key_name return short names only for keys
 * that may be bound or that navigate menus, and none for the rest. named_key_name gives a NamedKey
 * the same text nav_key_name uses for the same key, so menu input from either source compares
 * equal.
 */
#include "hv_client/platform/keys.hpp"

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>

#include <array>
#include <cstddef>

namespace hv::client {
namespace {

// In KeyCode's order.
constexpr std::array<std::string_view, static_cast<std::size_t>(KeyCode::count_)> kCodeNames{
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
    "Enter", "Escape", "Backspace", "Tab", "Space",
    "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "IntlBackslash", "Semicolon", "Quote",
    "Backquote", "Comma", "Period", "Slash", "CapsLock",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "PrintScreen", "ScrollLock", "Pause", "Insert", "Home", "PageUp", "Delete", "End", "PageDown",
    "ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp",
    "NumLock", "NumpadDivide", "NumpadMultiply", "NumpadSubtract", "NumpadAdd", "NumpadEnter",
    "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Numpad0",
    "NumpadDecimal", "NumpadEqual", "NumpadComma", "ContextMenu",
    "ControlLeft", "ShiftLeft", "AltLeft", "MetaLeft", "ControlRight", "ShiftRight", "AltRight", "MetaRight"};

// key_binding_name indexes this by the offset from KeyA. That relies on KeyA to KeyZ being
// consecutive in alphabetical order, as kCodeNames lists them.
constexpr std::array<std::string_view, 26> kLetters{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                                    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
// This is indexed by the offset from Digit0, which relies on Digit0 to Digit9 being consecutive in
// numeric order, as kCodeNames lists them.
constexpr std::array<std::string_view, 10> kDigits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

}  // namespace

std::string_view key_code_name(KeyCode code) {
  // Any value at or past count_ gives an empty view instead of reading past the table.
  const auto i = static_cast<std::size_t>(code);
  return i < kCodeNames.size() ? kCodeNames[i] : std::string_view{};
}

std::optional<KeyCode> key_code_from_sdl_scancode(int scancode) {
  // SDL numbers the digit row 1 to 9 and then 0, as the keys stand; the table names each key.
  switch (scancode) {
    // Letters map one to one by position, so KeyQ is the key in that place on any layout, whatever
    // letter it prints.
    case SDL_SCANCODE_A: return KeyCode::KeyA;
    case SDL_SCANCODE_B: return KeyCode::KeyB;
    case SDL_SCANCODE_C: return KeyCode::KeyC;
    case SDL_SCANCODE_D: return KeyCode::KeyD;
    case SDL_SCANCODE_E: return KeyCode::KeyE;
    case SDL_SCANCODE_F: return KeyCode::KeyF;
    case SDL_SCANCODE_G: return KeyCode::KeyG;
    case SDL_SCANCODE_H: return KeyCode::KeyH;
    case SDL_SCANCODE_I: return KeyCode::KeyI;
    case SDL_SCANCODE_J: return KeyCode::KeyJ;
    case SDL_SCANCODE_K: return KeyCode::KeyK;
    case SDL_SCANCODE_L: return KeyCode::KeyL;
    case SDL_SCANCODE_M: return KeyCode::KeyM;
    case SDL_SCANCODE_N: return KeyCode::KeyN;
    case SDL_SCANCODE_O: return KeyCode::KeyO;
    case SDL_SCANCODE_P: return KeyCode::KeyP;
    case SDL_SCANCODE_Q: return KeyCode::KeyQ;
    case SDL_SCANCODE_R: return KeyCode::KeyR;
    case SDL_SCANCODE_S: return KeyCode::KeyS;
    case SDL_SCANCODE_T: return KeyCode::KeyT;
    case SDL_SCANCODE_U: return KeyCode::KeyU;
    case SDL_SCANCODE_V: return KeyCode::KeyV;
    case SDL_SCANCODE_W: return KeyCode::KeyW;
    case SDL_SCANCODE_X: return KeyCode::KeyX;
    case SDL_SCANCODE_Y: return KeyCode::KeyY;
    case SDL_SCANCODE_Z: return KeyCode::KeyZ;
    case SDL_SCANCODE_1: return KeyCode::Digit1;
    case SDL_SCANCODE_2: return KeyCode::Digit2;
    case SDL_SCANCODE_3: return KeyCode::Digit3;
    case SDL_SCANCODE_4: return KeyCode::Digit4;
    case SDL_SCANCODE_5: return KeyCode::Digit5;
    case SDL_SCANCODE_6: return KeyCode::Digit6;
    case SDL_SCANCODE_7: return KeyCode::Digit7;
    case SDL_SCANCODE_8: return KeyCode::Digit8;
    case SDL_SCANCODE_9: return KeyCode::Digit9;
    case SDL_SCANCODE_0: return KeyCode::Digit0;
    case SDL_SCANCODE_RETURN: return KeyCode::Enter;
    case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
    case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
    case SDL_SCANCODE_TAB: return KeyCode::Tab;
    case SDL_SCANCODE_SPACE: return KeyCode::Space;
    case SDL_SCANCODE_MINUS: return KeyCode::Minus;
    case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
    case SDL_SCANCODE_LEFTBRACKET: return KeyCode::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::BracketRight;
    case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
    // Two scancodes both give Backslash, so a KeyCode cannot tell them apart. Mapping back from
    // the name always means Backslash.
    case SDL_SCANCODE_NONUSHASH: return KeyCode::Backslash;
    case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
    case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
    case SDL_SCANCODE_COMMA: return KeyCode::Comma;
    case SDL_SCANCODE_PERIOD: return KeyCode::Period;
    case SDL_SCANCODE_SLASH: return KeyCode::Slash;
    case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
    case SDL_SCANCODE_F1: return KeyCode::F1;
    case SDL_SCANCODE_F2: return KeyCode::F2;
    case SDL_SCANCODE_F3: return KeyCode::F3;
    case SDL_SCANCODE_F4: return KeyCode::F4;
    case SDL_SCANCODE_F5: return KeyCode::F5;
    case SDL_SCANCODE_F6: return KeyCode::F6;
    case SDL_SCANCODE_F7: return KeyCode::F7;
    case SDL_SCANCODE_F8: return KeyCode::F8;
    case SDL_SCANCODE_F9: return KeyCode::F9;
    case SDL_SCANCODE_F10: return KeyCode::F10;
    case SDL_SCANCODE_F11: return KeyCode::F11;
    case SDL_SCANCODE_F12: return KeyCode::F12;
    case SDL_SCANCODE_F13: return KeyCode::F13;
    case SDL_SCANCODE_F14: return KeyCode::F14;
    case SDL_SCANCODE_F15: return KeyCode::F15;
    case SDL_SCANCODE_F16: return KeyCode::F16;
    case SDL_SCANCODE_F17: return KeyCode::F17;
    case SDL_SCANCODE_F18: return KeyCode::F18;
    case SDL_SCANCODE_F19: return KeyCode::F19;
    case SDL_SCANCODE_F20: return KeyCode::F20;
    case SDL_SCANCODE_F21: return KeyCode::F21;
    case SDL_SCANCODE_F22: return KeyCode::F22;
    case SDL_SCANCODE_F23: return KeyCode::F23;
    case SDL_SCANCODE_F24: return KeyCode::F24;
    case SDL_SCANCODE_PRINTSCREEN: return KeyCode::PrintScreen;
    case SDL_SCANCODE_SCROLLLOCK: return KeyCode::ScrollLock;
    case SDL_SCANCODE_PAUSE: return KeyCode::Pause;
    case SDL_SCANCODE_INSERT: return KeyCode::Insert;
    case SDL_SCANCODE_HOME: return KeyCode::Home;
    case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
    case SDL_SCANCODE_DELETE: return KeyCode::Delete;
    case SDL_SCANCODE_END: return KeyCode::End;
    case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
    case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
    case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
    case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
    case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
    // SDL's NumLock/Clear scancode is reported as plain NumLock.
    case SDL_SCANCODE_NUMLOCKCLEAR: return KeyCode::NumLock;
    case SDL_SCANCODE_KP_DIVIDE: return KeyCode::NumpadDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return KeyCode::NumpadMultiply;
    case SDL_SCANCODE_KP_MINUS: return KeyCode::NumpadSubtract;
    case SDL_SCANCODE_KP_PLUS: return KeyCode::NumpadAdd;
    case SDL_SCANCODE_KP_ENTER: return KeyCode::NumpadEnter;
    case SDL_SCANCODE_KP_1: return KeyCode::Numpad1;
    case SDL_SCANCODE_KP_2: return KeyCode::Numpad2;
    case SDL_SCANCODE_KP_3: return KeyCode::Numpad3;
    case SDL_SCANCODE_KP_4: return KeyCode::Numpad4;
    case SDL_SCANCODE_KP_5: return KeyCode::Numpad5;
    case SDL_SCANCODE_KP_6: return KeyCode::Numpad6;
    case SDL_SCANCODE_KP_7: return KeyCode::Numpad7;
    case SDL_SCANCODE_KP_8: return KeyCode::Numpad8;
    case SDL_SCANCODE_KP_9: return KeyCode::Numpad9;
    case SDL_SCANCODE_KP_0: return KeyCode::Numpad0;
    // The numpad decimal key keeps one name, whatever character the layout puts on it.
    case SDL_SCANCODE_KP_PERIOD: return KeyCode::NumpadDecimal;
    // This is the extra key beside the left Shift on ISO keyboards, kept apart from Backslash.
    case SDL_SCANCODE_NONUSBACKSLASH: return KeyCode::IntlBackslash;
    case SDL_SCANCODE_APPLICATION: return KeyCode::ContextMenu;
    case SDL_SCANCODE_KP_EQUALS: return KeyCode::NumpadEqual;
    case SDL_SCANCODE_KP_COMMA: return KeyCode::NumpadComma;
    // Left and right modifiers stay distinct, so a binding can name one side only. The GUI keys
    // become Meta.
    case SDL_SCANCODE_LCTRL: return KeyCode::ControlLeft;
    case SDL_SCANCODE_LSHIFT: return KeyCode::ShiftLeft;
    case SDL_SCANCODE_LALT: return KeyCode::AltLeft;
    case SDL_SCANCODE_LGUI: return KeyCode::MetaLeft;
    case SDL_SCANCODE_RCTRL: return KeyCode::ControlRight;
    case SDL_SCANCODE_RSHIFT: return KeyCode::ShiftRight;
    case SDL_SCANCODE_RALT: return KeyCode::AltRight;
    case SDL_SCANCODE_RGUI: return KeyCode::MetaRight;
    // Any scancode not listed, such as media keys, gives none, and callers can ignore the key.
    default: return std::nullopt;
  }
}

// This works from layout keycodes rather than positions, so a menu reacts to the key as labelled.
// Anything outside these eight gives None rather than an empty optional.
NamedKey named_key_from_sdl_keycode(std::int32_t keycode) {
  switch (keycode) {
    case SDLK_RETURN:
    // The main Enter, the second Return keycode and the numpad Enter all confirm alike in menus.
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return NamedKey::Enter;
    case SDLK_DOWN: return NamedKey::ArrowDown;
    case SDLK_LEFT: return NamedKey::ArrowLeft;
    case SDLK_RIGHT: return NamedKey::ArrowRight;
    case SDLK_UP: return NamedKey::ArrowUp;
    case SDLK_PAGEDOWN: return NamedKey::PageDown;
    case SDLK_PAGEUP: return NamedKey::PageUp;
    case SDLK_ESCAPE: return NamedKey::Escape;
    default: return NamedKey::None;
  }
}

std::optional<std::string_view> key_binding_name(KeyCode code) {
  const auto i = static_cast<std::size_t>(code);
  // Letters are tested first with a single bound, which relies on them being the lowest enum
  // values. KeyC gives "C", and Digit7 gives "7".
  if (code <= KeyCode::KeyZ) return kLetters[i - static_cast<std::size_t>(KeyCode::KeyA)];
  if (code >= KeyCode::Digit0 && code <= KeyCode::Digit9) return kDigits[i - static_cast<std::size_t>(KeyCode::Digit0)];
  switch (code) {
    // Apart from letters and digits, only these keys have binding names. Escape, function keys,
    // numpad keys and the Meta keys give none, so they cannot appear in a binding.
    case KeyCode::AltLeft: return "LeftAlt";
    case KeyCode::ControlLeft: return "LeftControl";
    case KeyCode::ControlRight: return "RightControl";
    case KeyCode::Enter: return "Enter";
    case KeyCode::ShiftLeft: return "LeftShift";
    case KeyCode::ShiftRight: return "RightShift";
    case KeyCode::Space: return "Space";
    case KeyCode::Tab: return "Tab";
    // Arrow names drop the "Arrow" prefix, so ArrowDown is written "Down", as in nav_key_name.
    case KeyCode::ArrowDown: return "Down";
    case KeyCode::ArrowLeft: return "Left";
    case KeyCode::ArrowRight: return "Right";
    case KeyCode::ArrowUp: return "Up";
    default: return std::nullopt;
  }
}

std::optional<std::string_view> nav_key_name(KeyCode code) {
  switch (code) {
    // Of the letters, only W, A, S, D, Q and E navigate menus, and every other letter gives none
    // here.
    case KeyCode::KeyA: return "A";
    case KeyCode::KeyD: return "D";
    case KeyCode::KeyE: return "E";
    case KeyCode::KeyQ: return "Q";
    case KeyCode::KeyS: return "S";
    case KeyCode::KeyW: return "W";
    case KeyCode::Backspace: return "Backspace";
    case KeyCode::Enter:
    // Both Enter keys share one name, so a handler matching on the name treats them the same.
    case KeyCode::NumpadEnter: return "Enter";
    case KeyCode::Space: return "Space";
    case KeyCode::PageDown: return "PageDown";
    case KeyCode::PageUp: return "PageUp";
    case KeyCode::ArrowDown: return "Down";
    case KeyCode::ArrowLeft: return "Left";
    case KeyCode::ArrowRight: return "Right";
    case KeyCode::ArrowUp: return "Up";
    case KeyCode::Escape: return "Escape";
    default: return std::nullopt;
  }
}

std::optional<std::string_view> named_key_name(NamedKey key) {
  switch (key) {
    case NamedKey::Enter: return "Enter";
    case NamedKey::ArrowDown: return "Down";
    case NamedKey::ArrowLeft: return "Left";
    case NamedKey::ArrowRight: return "Right";
    case NamedKey::ArrowUp: return "Up";
    case NamedKey::PageDown: return "PageDown";
    case NamedKey::PageUp: return "PageUp";
    case NamedKey::Escape: return "Escape";
    // None has no name and falls through to return none.
    case NamedKey::None: break;
  }
  return std::nullopt;
}

}  // namespace hv::client
