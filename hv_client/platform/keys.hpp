// Keys as the shell sees them: physical keys named by the W3C UI Events "code" values (KeyA,
// Digit0, ArrowUp, NumpadEnter ...), the few logical keys that matter when a key has no physical
// code, and the three tables that turn them into the names bindings and menus use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hv::client {

// Physical keys. The order is the names table's order, not SDL's.
enum class KeyCode : std::uint8_t {
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Enter, Escape, Backspace, Tab, Space,
  Minus, Equal, BracketLeft, BracketRight, Backslash, IntlBackslash, Semicolon, Quote, Backquote, Comma,
  Period, Slash, CapsLock,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  PrintScreen, ScrollLock, Pause, Insert, Home, PageUp, Delete, End, PageDown,
  ArrowRight, ArrowLeft, ArrowDown, ArrowUp,
  NumLock, NumpadDivide, NumpadMultiply, NumpadSubtract, NumpadAdd, NumpadEnter,
  Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9, Numpad0,
  NumpadDecimal, NumpadEqual, NumpadComma, ContextMenu,
  ControlLeft, ShiftLeft, AltLeft, MetaLeft, ControlRight, ShiftRight, AltRight, MetaRight,
  count_
};

// The logical keys a key without a physical code can still be recognised by.
enum class NamedKey : std::uint8_t { None, Enter, ArrowDown, ArrowLeft, ArrowRight, ArrowUp, PageDown, PageUp, Escape };

// The W3C code value, as "KeyA".
std::string_view key_code_name(KeyCode code);
// SDL2's scancode (SDL_Scancode) as a physical key; none for codes outside the table.
std::optional<KeyCode> key_code_from_sdl_scancode(int scancode);
// SDL2's keycode (SDL_Keycode) as a logical named key; None for the rest.
NamedKey named_key_from_sdl_keycode(std::int32_t keycode);

// The names input bindings use: "0".."9", "A".."Z", the modifiers, Enter, Space, Tab and the
// arrows. Every other key (AltRight, NumpadEnter, the F-keys, punctuation) has none.
std::optional<std::string_view> key_binding_name(KeyCode code);
// The menu navigation names: A D E Q S W, Backspace, Enter (the keypad's too), Space, the page keys,
// the arrows and Escape.
std::optional<std::string_view> nav_key_name(KeyCode code);
// The navigation name of a logical key, used when the physical key has none.
std::optional<std::string_view> named_key_name(NamedKey key);

}  // namespace hv::client
