// Records described once by a field table, from which reading (object and array form) and writing
// both follow. Include this only in .cpp files: headers declare a record's struct and its
// `json_record(Tag<R>)` function and nothing more.
//
//   struct ChaffDef { uint32_t count = 4; double cooldown_s = 3.0; ... };
//   const hv::json::RecordSpec& json_record(hv::json::Tag<ChaffDef>) {
//     using namespace hv::json;
//     static const RecordSpec spec("ChaffDef", {
//         field<&ChaffDef::count>("count"),
//         field<&ChaffDef::cooldown_s>("cooldown_s").required(),
//     });
//     return spec;
//   }
//
// Reading rules (the same for every record of every document):
// - object form: keys in document order; a known key reads its value at once (a wrong type or an
//   out-of-range number fails there); a repeated key fails with "duplicate field `k`"; an unknown
//   key fails with "unknown field `k`, expected ..." unless the record skips unknown keys; when the
//   object closes, the first absent required field in declaration order fails with
//   "missing field `k`", absent default fields keep the value the struct was built with, and absent
//   optional fields are none;
// - array form: the values in declaration order; the array may stop early, except before a
//   required field ("invalid length i, expected struct R with N elements", i counted from 0); more
//   values than fields is "trailing characters";
// - anything else: "invalid type: ..., expected struct R".
// Values inside: an integer field takes a number spelled without fraction or exponent ("-0" is 0;
// one past its range, 64 bits or not, is "invalid value: integer `n`, expected u32"); a fixed
// array takes exactly N numbers ("invalid length k, expected an array of length N" otherwise); a
// named value is read by `read_named` in the form its type declares; a tagged record by
// `read_tagged`.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "hv_json/reader.hpp"
#include "hv_json/tag.hpp"
#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"

namespace hv::json {

enum class Presence : uint8_t { Required, Default, Optional };
enum class Emit : uint8_t {
  Always,       // written every time (an optional that is none is written as null)
  SkipIfNone,   // an optional that is none is left out
  SkipIfEmpty,  // a list or map that is empty is left out
  Never,        // read but never written
};

struct FieldSpec {
  std::string_view key;
  std::string_view alias;  // a second spelling read into the same field; never written
  Presence presence = Presence::Default;
  Emit emit = Emit::Always;
  bool (*read)(Parser&, void* record) = nullptr;
  void (*write)(Writer&, const void* record) = nullptr;
  bool (*present)(const void* record) = nullptr;  // false: none or empty

  constexpr FieldSpec required() const { FieldSpec f = *this; f.presence = Presence::Required; return f; }
  constexpr FieldSpec with_alias(std::string_view a) const { FieldSpec f = *this; f.alias = a; return f; }
  constexpr FieldSpec skip_if_empty() const { FieldSpec f = *this; f.emit = Emit::SkipIfEmpty; return f; }
  constexpr FieldSpec write_null() const { FieldSpec f = *this; f.emit = Emit::Always; return f; }
  constexpr FieldSpec never_written() const { FieldSpec f = *this; f.emit = Emit::Never; return f; }
};

class RecordSpec {
 public:
  struct Options {
    bool skip_unknown = false;  // unknown keys are skipped with their values instead of refused
  };
  RecordSpec(std::string_view name, std::initializer_list<FieldSpec> fields);
  RecordSpec(std::string_view name, std::initializer_list<FieldSpec> fields, Options options);

  std::string_view name() const { return name_; }
  std::span<const FieldSpec> fields() const { return fields_; }
  bool skip_unknown() const { return options_.skip_unknown; }
  // "struct ChaffDef"
  const std::string& type_text() const { return type_text_; }
  // "struct ChaffDef with 5 elements"
  const std::string& length_text() const { return length_text_; }
  // "`a`", "`a` or `b`", "one of `a`, `b`, `c`": every accepted spelling, each field's spellings
  // in byte order.
  const std::string& expected_keys() const { return expected_keys_; }
  int find(std::string_view key) const;

 private:
  void init();
  std::string_view name_;
  std::vector<FieldSpec> fields_;
  Options options_;
  std::string type_text_;
  std::string length_text_;
  std::string expected_keys_;
};

// The record reader and writer behind every record type.
bool read_record(Parser& p, const RecordSpec& spec, void* record);
void write_record(Writer& w, const RecordSpec& spec, const void* record);

// The two halves of read_record, for a reader that frames the record itself (a tagged variant).
// The keys of an object already entered, up to its end: each at most once, every required one
// present, unknown ones refused unless the spec skips them. A key equal to `passed_over` (when
// not empty) is skipped with its value: the caller reads it on its own.
bool read_record_members(Parser& p, const RecordSpec& spec, void* record, std::string_view passed_over = {});
// The elements of an array already entered, one per field in field order, the array ending early
// only after the last required one. `first` is false when the caller has read elements of its own
// before these; lengths in messages count only these.
bool read_record_elements(Parser& p, const RecordSpec& spec, void* record, bool first = true);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string one_of(std::span<const std::string_view> names);

// The one reader of named values (a one-byte enumeration numbered from 0 in the order of `names`),
// for every named field and every tag: a string holding the name, matched exactly ("unknown
// variant `x`, expected ..." otherwise), or what `form` also allows.
bool read_named(Parser& p, std::span<const std::string_view> names, uint8_t& out,
                NameForm form = NameForm::StringOrUnitObject);

// A record that is one of several kinds of record, told apart by the kind's name stored with it
// under a tag key ("internally tagged"). Object form: the tag key may stand anywhere among the
// kind's own keys (it is found before any of them is read); the other kind's keys are unknown
// ones; no tag is "missing field `tag`" once the object has closed. Array form: the kind's name,
// then the kind's values in field order, lengths in messages counting only those values; an empty
// array lacks its tag. The tag is a name in the string-only form. Anything else is "invalid
// type: ..., expected internally tagged enum T". Written as an object, the tag first.
class TaggedSpec {
 public:
  // How the value holding the record is reached: which kind it holds, that kind's record, and a
  // switch to kind k with its defaults, giving that record.
  struct Access {
    size_t (*index)(const void* value) = nullptr;
    const void* (*get)(const void* value) = nullptr;
    void* (*become)(void* value, size_t kind) = nullptr;
  };
  TaggedSpec(std::string_view name, std::string_view tag, std::initializer_list<std::string_view> names,
             std::vector<const RecordSpec*> kinds, Access access);

  std::string_view tag() const { return tag_; }
  std::span<const std::string_view> names() const { return names_; }
  const RecordSpec& kind(size_t k) const { return *kinds_[k]; }
  const Access& access() const { return access_; }
  // "internally tagged enum WreckSolid"
  const std::string& type_text() const { return type_text_; }

 private:
  std::string_view tag_;
  std::vector<std::string_view> names_;
  std::vector<const RecordSpec*> kinds_;
  Access access_;
  std::string type_text_;
};

bool read_tagged(Parser& p, const TaggedSpec& spec, void* value);
void write_tagged(Writer& w, const TaggedSpec& spec, const void* value);
// The members of a record, without the braces around them (for a writer that adds its own).
void write_record_members(Writer& w, const RecordSpec& spec, const void* record);

// ---- value codecs ----

template <class T, class = void>
struct Codec;

template <class T>
concept JsonRecord = requires { { json_record(Tag<T>{}) } -> std::same_as<const RecordSpec&>; };
template <class T>
concept JsonTagged = requires { { json_tagged(Tag<T>{}) } -> std::same_as<const TaggedSpec&>; };
template <class T>
concept JsonNamed = std::is_enum_v<T> && requires {
  { json_names(Tag<T>{}) } -> std::convertible_to<std::span<const std::string_view>>;
};

namespace detail {
bool read_unsigned(Parser& p, uint64_t& out, uint64_t max, std::string_view name);
bool read_signed(Parser& p, int64_t& out, int64_t min, int64_t max, std::string_view name);
// An unsigned integer written as digits alone: a sign ("-0" included), a fraction or an exponent
// fails, as does a value above `max`.
bool read_exact_unsigned(Parser& p, uint64_t& out, uint64_t max, std::string_view name);
bool read_f64(Parser& p, double& out, std::string_view name);
bool read_bool(Parser& p, bool& out);
bool read_string(Parser& p, std::string& out);
// At the start of a list: checks for '[' (or fails with the list's type error) and enters it.
bool begin_list(Parser& p, std::string_view expected);
bool begin_map(Parser& p, std::string_view expected);
// Reads null into none; returns 1 for null, 0 for a value that follows, -1 on failure.
int read_null(Parser& p);

template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else return "i64";
}
}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool read(Parser& p, T& out) {
    if constexpr (std::is_unsigned_v<T>) {
      uint64_t v = 0;
      if (!detail::read_unsigned(p, v, std::numeric_limits<T>::max(), detail::int_name<T>())) return false;
      out = static_cast<T>(v);
    } else {
      int64_t v = 0;
      if (!detail::read_signed(p, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                               detail::int_name<T>()))
        return false;
      out = static_cast<T>(v);
    }
    return true;
  }
  static void write(Writer& w, const T& v) {
    if constexpr (std::is_unsigned_v<T>) w.u64(v); else w.i64(v);
  }
  static bool present(const T&) { return true; }
};

template <>
struct Codec<double> {
  static bool read(Parser& p, double& out) { return detail::read_f64(p, out, "f64"); }
  static void write(Writer& w, const double& v) { w.f64(v); }
  static bool present(const double&) { return true; }
};

template <>
struct Codec<float> {
  static bool read(Parser& p, float& out) {
    double d = 0;
    if (!detail::read_f64(p, d, "f32")) return false;
    out = narrow_to_f32(d);
    return true;
  }
  static void write(Writer& w, const float& v) { w.f32(v); }
  static bool present(const float&) { return true; }
};

template <>
struct Codec<bool> {
  static bool read(Parser& p, bool& out) { return detail::read_bool(p, out); }
  static void write(Writer& w, const bool& v) { w.boolean(v); }
  static bool present(const bool&) { return true; }
};

template <>
struct Codec<std::string> {
  static bool read(Parser& p, std::string& out) { return detail::read_string(p, out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static bool present(const std::string&) { return true; }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Parser& p, std::optional<T>& out) {
    const int n = detail::read_null(p);
    if (n < 0) return false;
    if (n == 1) {
      out.reset();
      return true;
    }
    out.emplace();
    return Codec<T>::read(p, *out);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v); else w.null();
  }
  static bool present(const std::optional<T>& v) { return v.has_value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Parser& p, std::vector<T>& out) {
    if (!detail::begin_list(p, "a sequence")) return false;
    out.clear();
    bool first = true;
    for (;;) {
      const int r = p.next_element(first);
      if (r < 0) break;
      if (r == 0) break;
      out.emplace_back();
      if (!Codec<T>::read(p, out.back())) break;
    }
    p.leave();
    return p.end_array();
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static bool present(const std::vector<T>& v) { return !v.empty(); }
};

// A fixed array of N numbers: exactly N. Any other count is "invalid length k, expected an array
// of length N" once the array has closed, k being the number of values it holds; the values past
// the N-th are read all the same, so a value of the wrong type there is reported as such.
template <class T, size_t N>
struct Codec<std::array<T, N>> {
  static const std::string& expected() {
    static const std::string text = "an array of length " + std::to_string(N);
    return text;
  }
  static bool read(Parser& p, std::array<T, N>& out) {
    if (!detail::begin_list(p, expected())) return false;
    bool first = true;
    size_t count = 0;
    for (;; ++count) {
      const int r = p.next_element(first);
      if (r < 0) break;
      if (r == 0) {
        if (count != N) p.fail("invalid length " + std::to_string(count) + ", expected " + expected());
        break;
      }
      T extra{};
      if (!Codec<T>::read(p, count < N ? out[count] : extra)) break;
    }
    p.leave();
    return p.end_array();
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const T& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static bool present(const std::array<T, N>&) { return true; }
};

// An object keyed by free text, held ordered bytewise by key; a repeated key keeps its last value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(Parser& p, std::map<std::string, T>& out) {
    if (!detail::begin_map(p, "a map")) return false;
    out.clear();
    bool first = true;
    std::string scratch;
    std::string_view key;
    for (;;) {
      const int r = p.next_key(first, scratch, key);
      if (r <= 0) break;
      std::string k(key);
      if (!p.parse_colon()) break;
      T value{};
      if (!Codec<T>::read(p, value)) break;
      out.insert_or_assign(std::move(k), std::move(value));
    }
    p.leave();
    return p.end_object();
  }
  static void write(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static bool present(const std::map<std::string, T>& v) { return !v.empty(); }
};

template <JsonNamed E>
struct Codec<E> {
  static constexpr NameForm form() {
    if constexpr (requires { { json_name_form(Tag<E>{}) } -> std::same_as<NameForm>; }) {
      return json_name_form(Tag<E>{});
    } else {
      return NameForm::StringOrUnitObject;
    }
  }
  static bool read(Parser& p, E& out) {
    uint8_t v = 0;
    if (!read_named(p, json_names(Tag<E>{}), v, form())) return false;
    out = static_cast<E>(v);
    return true;
  }
  static void write(Writer& w, const E& v) {
    const std::span<const std::string_view> names = json_names(Tag<E>{});
    const auto k = static_cast<size_t>(v);
    w.string(k < names.size() ? names[k] : std::string_view("?"));
  }
  static bool present(const E&) { return true; }
};

template <JsonRecord R>
struct Codec<R> {
  static bool read(Parser& p, R& out) { return read_record(p, json_record(Tag<R>{}), &out); }
  static void write(Writer& w, const R& v) { write_record(w, json_record(Tag<R>{}), &v); }
  static bool present(const R&) { return true; }
};

template <JsonTagged T>
struct Codec<T> {
  static bool read(Parser& p, T& out) { return read_tagged(p, json_tagged(Tag<T>{}), &out); }
  static void write(Writer& w, const T& v) { write_tagged(w, json_tagged(Tag<T>{}), &v); }
  static bool present(const T&) { return true; }
};

template <>
struct Codec<Value> {
  static bool read(Parser& p, Value& out) { return Value::read(p, out); }
  static void write(Writer& w, const Value& v) { v.write(w); }
  static bool present(const Value& v) { return !v.is_null(); }
};

// ---- field builders ----

namespace detail {
template <class M>
struct member_of;
template <class C, class T>
struct member_of<T C::*> {
  using record = C;
  using type = T;
};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// A field read and written by the codec of its member's type. A std::optional member is optional
// (absent or null is none, left out when written); any other member takes the value the struct
// was built with when absent, unless `.required()`.
template <auto Member>
constexpr FieldSpec field(std::string_view key) {
  using R = typename detail::member_of<decltype(Member)>::record;
  using T = typename detail::member_of<decltype(Member)>::type;
  FieldSpec f;
  f.key = key;
  if constexpr (detail::is_optional<T>::value) {
    f.presence = Presence::Optional;
    f.emit = Emit::SkipIfNone;
  }
  f.read = [](Parser& p, void* r) { return Codec<T>::read(p, static_cast<R*>(r)->*Member); };
  f.write = [](Writer& w, const void* r) { Codec<T>::write(w, static_cast<const R*>(r)->*Member); };
  f.present = [](const void* r) { return Codec<T>::present(static_cast<const R*>(r)->*Member); };
  return f;
}

namespace detail {
// A field read as any other but written only when `Keep(member)` holds, so that a record whose
// member keeps its usual value stays short.
template <auto Member, auto Keep>
constexpr FieldSpec written_if(std::string_view key) {
  using R = typename member_of<decltype(Member)>::record;
  FieldSpec f = field<Member>(key).skip_if_empty();
  f.present = [](const void* r) { return Keep(static_cast<const R*>(r)->*Member); };
  return f;
}
constexpr bool is_nonzero(double v) { return v != 0.0; }
constexpr bool is_set(bool v) { return v; }
constexpr bool is_clear(bool v) { return !v; }
}  // namespace detail

// A number written only when it does not compare equal to zero: -0.0 is left out as well, and
// reads back as 0.0, which compares equal. A NaN is written (as null) so that a read-back check
// sees it rather than silently losing it.
template <auto Member>
constexpr FieldSpec written_unless_zero(std::string_view key) {
  return detail::written_if<Member, &detail::is_nonzero>(key);
}
// A flag written only when set.
template <auto Member>
constexpr FieldSpec written_when_true(std::string_view key) {
  return detail::written_if<Member, &detail::is_set>(key);
}
// A flag written only when clear.
template <auto Member>
constexpr FieldSpec written_when_false(std::string_view key) {
  return detail::written_if<Member, &detail::is_clear>(key);
}

// The access of a TaggedSpec to a std::variant member whose alternatives are records, in the
// order of the tag's names:
//   static const TaggedSpec spec("WreckSolid", "kind", {"capsule", "ring"},
//                                tagged_kinds<&WreckSolid::shape>(), tagged_access<&WreckSolid::shape>());
namespace detail {
template <class V>
struct variant_kinds;
template <class... A>
struct variant_kinds<std::variant<A...>> {
  static std::vector<const RecordSpec*> specs() { return {&json_record(Tag<A>{})...}; }
  template <size_t K = 0>
  static void* become(std::variant<A...>& v, size_t kind) {
    if constexpr (K + 1 < sizeof...(A)) {
      if (kind != K) return become<K + 1>(v, kind);
    }
    return &v.template emplace<K>();
  }
};
}  // namespace detail

template <auto Member>
std::vector<const RecordSpec*> tagged_kinds() {
  using V = typename detail::member_of<decltype(Member)>::type;
  return detail::variant_kinds<V>::specs();
}

template <auto Member>
TaggedSpec::Access tagged_access() {
  using R = typename detail::member_of<decltype(Member)>::record;
  using V = typename detail::member_of<decltype(Member)>::type;
  TaggedSpec::Access a;
  a.index = [](const void* r) { return (static_cast<const R*>(r)->*Member).index(); };
  a.get = [](const void* r) -> const void* {
    return std::visit([](const auto& kind) -> const void* { return &kind; }, static_cast<const R*>(r)->*Member);
  };
  a.become = [](void* r, size_t kind) { return detail::variant_kinds<V>::become(static_cast<R*>(r)->*Member, kind); };
  return a;
}

// An unsigned integer field (or an optional one) that takes digits alone: no sign, not even "-0",
// no fraction and no exponent. The game's own files read integers more leniently; the replies of
// web services are read this way.
template <auto Member>
constexpr FieldSpec exact_unsigned(std::string_view key) {
  using R = typename detail::member_of<decltype(Member)>::record;
  using T = typename detail::member_of<decltype(Member)>::type;
  FieldSpec f = field<Member>(key);
  if constexpr (detail::is_optional<T>::value) {
    using I = typename T::value_type;
    static_assert(std::is_unsigned_v<I> && !std::is_same_v<I, bool>);
    f.read = [](Parser& p, void* r) {
      T& out = static_cast<R*>(r)->*Member;
      const int n = detail::read_null(p);
      if (n < 0) return false;
      if (n == 1) {
        out.reset();
        return true;
      }
      uint64_t v = 0;
      if (!detail::read_exact_unsigned(p, v, std::numeric_limits<I>::max(), detail::int_name<I>())) return false;
      out = static_cast<I>(v);
      return true;
    };
  } else {
    static_assert(std::is_unsigned_v<T> && !std::is_same_v<T, bool>);
    f.read = [](Parser& p, void* r) {
      uint64_t v = 0;
      if (!detail::read_exact_unsigned(p, v, std::numeric_limits<T>::max(), detail::int_name<T>())) return false;
      static_cast<R*>(r)->*Member = static_cast<T>(v);
      return true;
    };
  }
  return f;
}

// ---- documents ----

// Reads a whole document: one value and nothing after it but white space.
template <class T>
std::expected<T, std::string> read_document(std::string_view text) {
  Parser p(text);
  T value{};
  if (!Codec<T>::read(p, value) || !p.end_document()) {
    p.fix_position();
    return std::unexpected(p.error());
  }
  return value;
}

// The pretty text of a value, ending with one line feed.
template <class T>
std::string write_pretty(const T& value) {
  Writer w(true);
  Codec<T>::write(w, value);
  w.newline();
  return w.take();
}

// The compact text of a value, no white space and no final line feed.
template <class T>
std::string write_compact(const T& value) {
  Writer w(false);
  Codec<T>::write(w, value);
  return w.take();
}

}  // namespace hv::json
