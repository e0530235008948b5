// Why a ship or weapon text was refused: the reader's message (parse form) or the document's id
// with the key and the rule it broke (field form). Both documents report alike and differ only in
// the word that names them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::sim {

enum class DefDocument : uint8_t { ship, weapon };

template <DefDocument Doc>
struct DefError {
  enum class Form : uint8_t { parse, field };
  Form form = Form::parse;
  std::string message;    // parse form
  std::string id;         // field form
  std::string_view key;   // field form
  std::string_view rule;  // field form

  static DefError parse(std::string message);
  static DefError field(std::string id, std::string_view key, std::string_view rule);
  // "could not parse ship JSON: {message}" or "ship '{id}': field '{key}' {rule}" (weapon alike).
  std::string text() const;

  bool operator==(const DefError&) const = default;
};

using ShipDefError = DefError<DefDocument::ship>;
using WeaponDefError = DefError<DefDocument::weapon>;

extern template struct DefError<DefDocument::ship>;
extern template struct DefError<DefDocument::weapon>;

}  // namespace hv::sim
