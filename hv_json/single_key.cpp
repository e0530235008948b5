/*
 * Reads a value that is one of several kinds, written as an object with one key naming the kind;
 * the caller's read_kind reads that key's value. A bare name string is matched and then refused as
 * a unit variant, and any other non-object is a type error. After the kind's value, any further
 * keys are skipped but counted, so the error gives the total.
 */
#include "hv_json/single_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "hv_json/record.hpp"

namespace hv::json {

bool read_single_key_variant(Parser& p, std::span<const std::string_view> names, std::string_view type,
                             std::string_view (*unit_expected)(std::size_t kind),
                             const std::function<bool(Parser&, std::size_t kind)>& read_kind) {
  const int c = p.peek_ws();
  if (c == '"') {
    // A known name alone still lacks its value.
    uint8_t kind = 0;
    if (!read_named(p, names, kind, NameForm::StringOnly)) return false;
    p.fail(fmt::format("invalid type: unit variant, expected {}", unit_expected(kind)));
    p.fix_position();
    return false;
  }
  if (c != '{') {
    if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
    return p.invalid_type(type);
  }
  if (!p.enter()) return false;
  bool ok = false;
  bool first = true;
  std::string scratch;
  std::string_view key;
  const int r = p.next_key(first, scratch, key);
  // r == 0 means the object closed at once, as in "{}".
  if (r == 0) {
    p.fail("invalid length 0, expected map with a single key");
  } else if (r > 0) {
    const auto it = std::find(names.begin(), names.end(), key);
    if (it == names.end()) {
      p.fail(fmt::format("unknown variant `{}`, expected {}", key, one_of(names)));
      p.fix_position();
    } else if (p.parse_colon() && read_kind(p, static_cast<std::size_t>(it - names.begin()))) {
      // Any further key is refused, counted so that the message tells how many there were.
      std::size_t keys = 1;
      ok = true;
      for (;;) {
        const int more = p.next_key(first, scratch, key);
        if (more < 0) {
          ok = false;
          break;
        }
        if (more == 0) break;
        ++keys;
        if (!p.parse_colon() || !p.skip_value()) {
          ok = false;
          break;
        }
      }
      // For {"a":1,"b":2} the loop counts "b", keys becomes 2, and the message reads "invalid
      // length 2, expected map with a single key".
      if (ok && keys != 1) ok = p.fail(fmt::format("invalid length {}, expected map with a single key", keys));
    }
  }
  // Runs on every path after enter, failures included, before end_object closes the object.
  p.leave();
  const bool closed = p.end_object();
  return ok && closed;
}

}  // namespace hv::json
