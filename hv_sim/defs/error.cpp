#include "hv_sim/defs/error.hpp"

#include <fmt/format.h>

#include "hv_json/control_chars.hpp"

namespace hv::sim {

template <DefDocument Doc>
DefError<Doc> DefError<Doc>::parse(std::string message) {
  DefError e;
  e.form = Form::parse;
  e.message = std::move(message);
  return e;
}

template <DefDocument Doc>
DefError<Doc> DefError<Doc>::field(std::string id, std::string_view key, std::string_view rule) {
  DefError e;
  e.form = Form::field;
  e.id = std::move(id);
  e.key = key;
  e.rule = rule;
  return e;
}

template <DefDocument Doc>
std::string DefError<Doc>::text() const {
  const std::string_view noun = Doc == DefDocument::ship ? "ship" : "weapon";
  // The id and the reader's message may hold text from the document: shown escaped, so that the
  // error stays one line.
  if (form == Form::parse) return fmt::format("could not parse {} JSON: {}", noun, hv::escape_control_chars(message));
  return fmt::format("{} '{}': field '{}' {}", noun, hv::escape_control_chars(id), key, rule);
}

template struct DefError<DefDocument::ship>;
template struct DefError<DefDocument::weapon>;

}  // namespace hv::sim
