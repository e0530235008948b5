// Ids, names and keys taken from a document (or from a server that sent the catalog) reach error
// lines that end up in logs and on screen: a control character in them is shown escaped, so that
// the message stays one line and cannot pose as a line of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "hv_sim/defs/catalog.hpp"
#include "hv_sim/defs/loadout_rules.hpp"
#include "hv_sim/defs/mode.hpp"
#include "hv_sim/defs/parts.hpp"
#include "hv_sim/defs/tables.hpp"
#include "hv_sim/tests/defs/support.hpp"

namespace hv::sim {
namespace defs_error_lines_test {
namespace {

bool holds_control_char(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return s.find("\xc2\x85") != std::string::npos;
}

TEST(ErrorLines, OutsideTextInDefinitionErrorsIsEscaped) {
  const std::string part = R"({"schema_version": 1, "id": "a\nb", "name": "P", "slot": "shield"})";
  Catalog catalog;
  catalog.parts.push_back({"parts/bad\x1b[2J", part});
  ShipDef ship;
  ship.name = "Evil\r\nship";
  ship.slots["primary"] = {"stock"};
  DefinitionTables tables;

  struct Case {
    const char* what;
    std::function<std::string()> error;
    std::string expected;
  };
  const Case cases[] = {
      {"a reader's message quoting a key", [] { return parse_ship_def(R"({"x\u001by": 1})").error().text(); },
       "could not parse ship JSON: unknown field `x\\u001By`, expected"},
      {"a part id", [&] { return parse_loadout_part(part).error(); }, "part id 'a\\u000Ab' must be a-z, 0-9 and _"},
      {"a catalog entry name", [&] { return world_from_catalog(catalog).error(); },
       "parts/bad\\u001B[2J: part id 'a\\u000Ab' must be a-z, 0-9 and _"},
      {"a ship's name", [&] { return check_loadout(LoadoutRules{}, ship, {3, 0, 0, 0}).value_or(""); },
       "Evil\\u000D\\u000Aship has no primary part number 3"},
      {"a class name", [&] { return build_loadout_variant(tables, "x\xc2\x85y", {1, 0, 0, 0}).error(); },
       "no ship 'x\\u0085y'"},
      {"a mode name", [] { return load_mode_def("/nonexistent", std::nullopt, "a\nb").error(); },
       "mode 'a\\u000Ab': not a plain data name"},
      {"a mode document's key", [] { return parse_mode_def(R"({"\u007f": 1})").error(); },
       "mode: unknown field `\\u007F`, expected"},
  };
  for (const Case& c : cases) {
    const std::string error = c.error();
    EXPECT_TRUE(error.starts_with(c.expected)) << c.what << ": " << error;
    EXPECT_FALSE(holds_control_char(error)) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace defs_error_lines_test
}  // namespace hv::sim
