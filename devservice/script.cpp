/*
 * Turns the development service's JSON script text into a Script. The top object, each route and
 * each answer are first checked for unknown keys, then every key present is read with its kind and
 * range checked. The first failure comes back as text naming where it was found, such as
 * "script.routes[0].answer.status". Keys left out keep the defaults of Route and ScriptedAnswer,
 * except that an answer's status starts at 200 before reading. Nothing partial is returned: one
 * bad value refuses the whole script.
 */
#include "devservice/script.hpp"

#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include "hv_json/value.hpp"

namespace hv::devservice {

namespace {

using json::Value;
using ScriptFail = std::unexpected<std::string>;

// Wraps a message as the error side of any std::expected, so each reader can return it directly
// whatever its value type.
ScriptFail script_fail(std::string message) { return std::unexpected(std::move(message)); }

// Each key of the object must appear in `keys`; the first one that does not fails with its name,
// e.g. {"colour": 1} under "script.fallback" gives "script.fallback: unknown key `colour`".
// Repeated keys are not looked at here.
std::expected<void, std::string> script_only_keys(const Value::Entries& object, std::string_view where,
                                                  std::initializer_list<std::string_view> keys) {
  for (const Value::Entry& e : object) {
    bool known = false;
    for (const std::string_view k : keys) known = known || e.first == k;
    if (!known) return script_fail(fmt::format("{}: unknown key `{}`", where, e.first.view()));
  }
  return {};
}

// Only a number the JSON library holds as an unsigned 64-bit value no larger than `max` passes, so
// text such as "200" and a negative such as -1 fail. The message always states the range from 0,
// even where the caller narrows it further, as for status.
std::expected<std::uint64_t, std::string> script_whole(const Value& v, std::string_view where, std::uint64_t max) {
  const auto n = v.as_number();
  if (!n || n->kind != json::Number::Kind::U64 || n->u > max) {
    return script_fail(fmt::format("{} must be a whole number from 0 to {}", where, max));
  }
  return n->u;
}

// Copied into an owned string because the parsed document is local to parse_script and goes away
// when it returns.
std::expected<std::string, std::string> script_text(const Value& v, std::string_view where) {
  const auto s = v.as_string();
  if (!s) return script_fail(fmt::format("{} must be text", where));
  return std::string(*s);
}

// A header name is a token, and a value holds no control byte but tab: the script cannot make the
// service write a broken head.
bool is_script_header_text(std::string_view s, bool name) {
  // An empty name is refused; an empty value passes.
  if (name && s.empty()) return false;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // For a name, any byte up to 0x20 (space included), 0x7F and above, or a colon fails, so "Bad
    // Name" fails on its space; for a value only control bytes other than tab, and 0x7F, fail, so
    // "a\nb" fails while bytes from 0x80 up pass.
    if (name ? (b <= 0x20 || b >= 0x7F || c == ':') : (b != '\t' && (b < 0x20 || b == 0x7F))) return false;
  }
  return true;
}

// `where` is the path used in every message. Keys are checked first, so an unknown key is reported
// before any bad value in the same object.
std::expected<ScriptedAnswer, std::string> read_script_answer(const Value& v, std::string_view where) {
  const auto* object = v.as_object();
  if (object == nullptr) return script_fail(fmt::format("{} must be an object", where));
  if (auto ok = script_only_keys(*object, where,
                                 {"status", "headers", "body", "body_bytes", "delay_ms", "trickle_bytes", "trickle_ms",
                                  "cut_after", "content_length"});
      !ok) {
    return std::unexpected(ok.error());
  }
  ScriptedAnswer a;
  // Set here, so a missing "status" gives 200 whatever ScriptedAnswer's own default is.
  a.status = 200;
  if (const Value* s = v.find("status")) {
    auto n = script_whole(*s, fmt::format("{}.status", where), 999);
    if (!n) return std::unexpected(n.error());
    // script_whole only bounds the top; 0 to 99 are refused here, e.g. 99 gives
    // "script.routes[0].answer.status must be from 100 to 999".
    if (*n < 100) return script_fail(fmt::format("{}.status must be from 100 to 999", where));
    a.status = static_cast<int>(*n);
  }
  if (const Value* h = v.find("headers")) {
    const auto* list = h->as_array();
    if (list == nullptr) return script_fail(fmt::format("{}.headers must be a list of [name, value] pairs", where));
    // Each pair must be an array of exactly two strings; the headers keep the order the script
    // gives them.
    for (const Value& pair : *list) {
      const auto* items = pair.as_array();
      if (items == nullptr || items->size() != 2 || !(*items)[0].as_string() || !(*items)[1].as_string()) {
        return script_fail(fmt::format("{}.headers must be a list of [name, value] pairs", where));
      }
      Header header{std::string(*(*items)[0].as_string()), std::string(*(*items)[1].as_string())};
      if (!is_script_header_text(header.name, true) || !is_script_header_text(header.value, false)) {
        return script_fail(fmt::format("{}.headers: a name is not a token or a value holds a control byte", where));
      }
      a.headers.push_back(std::move(header));
    }
  }
  if (const Value* b = v.find("body")) {
    auto t = script_text(*b, fmt::format("{}.body", where));
    if (!t) return std::unexpected(t.error());
    a.body = std::move(*t);
  }
  // kLarge is 2^40, the bound for byte counts; kMs is 600000 milliseconds, the bound for both
  // pauses.
  constexpr std::uint64_t kLarge = std::uint64_t{1} << 40;
  constexpr std::uint64_t kMs = 600'000;
  if (const Value* n = v.find("body_bytes")) {
    auto got = script_whole(*n, fmt::format("{}.body_bytes", where), kLarge);
    if (!got) return std::unexpected(got.error());
    a.generated_bytes = *got;
  }
  if (const Value* n = v.find("delay_ms")) {
    auto got = script_whole(*n, fmt::format("{}.delay_ms", where), kMs);
    if (!got) return std::unexpected(got.error());
    a.delay = std::chrono::milliseconds(*got);
  }
  if (const Value* n = v.find("trickle_bytes")) {
    auto got = script_whole(*n, fmt::format("{}.trickle_bytes", where), kLarge);
    if (!got) return std::unexpected(got.error());
    a.trickle_bytes = static_cast<std::size_t>(*got);
  }
  if (const Value* n = v.find("trickle_ms")) {
    auto got = script_whole(*n, fmt::format("{}.trickle_ms", where), kMs);
    if (!got) return std::unexpected(got.error());
    a.trickle_pause = std::chrono::milliseconds(*got);
  }
  // An explicit null is treated like a missing key and leaves cut_after at its default; any other
  // value must be a whole number.
  if (const Value* n = v.find("cut_after"); n && !n->is_null()) {
    auto got = script_whole(*n, fmt::format("{}.cut_after", where), kLarge);
    if (!got) return std::unexpected(got.error());
    a.cut_after = *got;
  }
  if (const Value* c = v.find("content_length")) {
    // Only a JSON boolean is accepted, so 0 or 1 is refused.
    const auto flag = c->as_bool();
    if (!flag) return script_fail(fmt::format("{}.content_length must be true or false", where));
    a.content_length = *flag;
  }
  return a;
}

}  // namespace

// A JSON syntax error comes back with "script: " in front; routes are then read in order, and the
// fallback after them.
std::expected<Script, std::string> parse_script(std::string_view json_text) {
  auto doc = json::parse_value(json_text);
  if (!doc) return script_fail(fmt::format("script: {}", doc.error()));
  const auto* object = doc->as_object();
  if (object == nullptr) return script_fail("script: the file must be a JSON object");
  if (auto ok = script_only_keys(*object, "script", {"routes", "fallback"}); !ok) return std::unexpected(ok.error());
  Script script;
  if (const Value* routes = doc->find("routes")) {
    const auto* list = routes->as_array();
    if (list == nullptr) return script_fail("script.routes must be a list");
    // The index goes into every message about this route, e.g. "script.routes[0]: missing key
    // `answer`".
    for (std::size_t k = 0; k < list->size(); ++k) {
      const std::string where = fmt::format("script.routes[{}]", k);
      const Value& r = (*list)[k];
      const auto* route_object = r.as_object();
      if (route_object == nullptr) return script_fail(fmt::format("{} must be an object", where));
      if (auto ok = script_only_keys(*route_object, where, {"method", "path", "answer"}); !ok) {
        return std::unexpected(ok.error());
      }
      Route route;
      // A missing method or path keeps Route's default.
      if (const Value* m = r.find("method")) {
        auto t = script_text(*m, where + ".method");
        if (!t) return std::unexpected(t.error());
        route.method = std::move(*t);
      }
      if (const Value* p = r.find("path")) {
        auto t = script_text(*p, where + ".path");
        if (!t) return std::unexpected(t.error());
        route.path = std::move(*t);
      }
      // "answer" is the only key a route must have.
      const Value* answer = r.find("answer");
      if (answer == nullptr) return script_fail(fmt::format("{}: missing key `answer`", where));
      auto a = read_script_answer(*answer, where + ".answer");
      if (!a) return std::unexpected(a.error());
      route.answer = std::move(*a);
      script.routes.push_back(std::move(route));
    }
  }
  // Without "fallback" the Script keeps its 404 answer.
  if (const Value* f = doc->find("fallback")) {
    auto a = read_script_answer(*f, "script.fallback");
    if (!a) return std::unexpected(a.error());
    script.fallback = std::move(*a);
  }
  return script;
}

}  // namespace hv::devservice
