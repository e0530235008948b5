/*
 * Maps JSON objects and arrays onto records described by `RecordSpec` field tables, and writes
 * them back through a `Writer`. Reading accepts an object, whose keys are matched by name or
 * alias, at most once each, with required fields checked at the closing brace. It also accepts an
 * array, whose elements fill the fields in table order. Each field is read through the callable in
 * its `FieldSpec`, which receives the parser and an untyped record pointer. Record-level failures
 * use `Parser::fail`, so they get their position only when `end_object`/`end_array` runs.
 * `TaggedSpec` adds an internally tagged form: a copy of the parser finds the tag anywhere in the
 * object before the chosen kind is read. The `detail` readers convert numbers, booleans, strings
 * and nulls, reporting "invalid type" and "invalid value" failures.
 */
#include "hv_json/record.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "hv_json/fatal.hpp"

namespace hv::json {

// One name gives "`a`", two give "`a` or `b`", three or more give "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  out = "one of ";
  for (size_t k = 0; k < names.size(); ++k) {
    if (k) out += ", ";
    out += '`';
    out += names[k];
    out += '`';
  }
  return out;
}

RecordSpec::RecordSpec(std::string_view name, std::initializer_list<FieldSpec> fields)
    : RecordSpec(name, fields, Options{}) {}

RecordSpec::RecordSpec(std::string_view name, std::initializer_list<FieldSpec> fields, Options options)
    : name_(name), fields_(fields), options_(options) {
  init();
}

void RecordSpec::init() {
  // The limit matches the two 64-bit words that `read_record_members` uses to mark fields already
  // seen.
  if (fields_.size() > 128) hv::fatal("a record has at most 128 fields");
  type_text_ = fmt::format("struct {}", name_);
  length_text_ = fmt::format("struct {} with {} elements", name_, fields_.size());
  std::vector<std::string_view> names;
  for (const FieldSpec& f : fields_) {
    if (!f.alias.empty()) {
      std::string_view a = f.key, b = f.alias;
      // A key and its alias are listed as a sorted pair. Example: fields `id` and `type` with
      // alias `kind` give "one of `id`, `kind`, `type`".
      if (b < a) std::swap(a, b);
      names.push_back(a);
      names.push_back(b);
    } else {
      names.push_back(f.key);
    }
  }
  expected_keys_ = one_of(names);
}

// A linear scan in which the first matching field wins. An empty alias is never compared, so a
// field without an alias matches only its key.
int RecordSpec::find(std::string_view key) const {
  for (size_t k = 0; k < fields_.size(); ++k) {
    if (fields_[k].key == key || (!fields_[k].alias.empty() && fields_[k].alias == key)) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

// Reads keys until '}' but leaves it unconsumed. When `passed_over` is non-empty, that key is
// skipped wherever it appears. Duplicates are tracked by field index, so a key and its alias count
// as the same field: {"type":1,"kind":2} fails as duplicate field `type`.
bool read_record_members(Parser& p, const RecordSpec& spec, void* record, std::string_view passed_over) {
  const auto fields = spec.fields();
  uint64_t seen[2] = {0, 0};
  // `k >> 6` picks the word and `k & 63` the bit; 128 fields fit in the two words.
  auto is_seen = [&](size_t k) { return (seen[k >> 6] >> (k & 63)) & 1; };
  bool first = true;
  std::string scratch;
  std::string_view key;
  for (;;) {
    const int r = p.next_key(first, scratch, key);
    if (r < 0) return false;
    if (r == 0) break;
    if (!passed_over.empty() && key == passed_over) {
      if (!p.parse_colon() || !p.skip_value()) return false;
      continue;
    }
    const int k = spec.find(key);
    if (k < 0) {
      if (spec.skip_unknown()) {
        if (!p.parse_colon() || !p.skip_value()) return false;
        continue;
      }
      // This failure and the duplicate and missing-field failures are unpositioned; the caller's
      // `end_object` places them after the closing brace.
      return p.fail(fmt::format("unknown field `{}`, expected {}", key, spec.expected_keys()));
    }
    const auto idx = static_cast<size_t>(k);
    if (is_seen(idx)) return p.fail(fmt::format("duplicate field `{}`", fields[idx].key));
    seen[idx >> 6] |= uint64_t{1} << (idx & 63);
    if (!p.parse_colon()) return false;
    if (!fields[idx].read(p, record)) return false;
  }
  // Runs only after '}' was reached, so a required field may appear anywhere in the object.
  for (size_t k = 0; k < fields.size(); ++k) {
    if (fields[k].presence == Presence::Required && !is_seen(k)) {
      return p.fail(fmt::format("missing field `{}`", fields[k].key));
    }
  }
  return true;
}

// `first` is false when the caller has already read a leading element, as the tagged array form
// does with its tag. Elements beyond the last field are not read here; `end_array` then reports
// them as trailing characters.
bool read_record_elements(Parser& p, const RecordSpec& spec, void* record, bool first) {
  const auto fields = spec.fields();
  for (size_t k = 0; k < fields.size(); ++k) {
    const int r = p.next_element(first);
    if (r < 0) return false;
    // ']' is never consumed, so after the array ends each remaining field sees 0 again. Example: 3
    // fields, "[1]" and a required second field give "invalid length 1, expected struct Name with
    // 3 elements".
    if (r == 0) {
      if (fields[k].presence == Presence::Required) {
        return p.fail(fmt::format("invalid length {}, expected {}", k, spec.length_text()));
      }
      continue;  // absent: keeps its default, or none
    }
    if (!fields[k].read(p, record)) return false;
  }
  return true;
}

// The member and element results are ignored because any failure stays recorded in the parser.
// `end_object`/`end_array` then return false and place an unpositioned failure. `leave` balances
// `enter` before the container is closed.
bool read_record(Parser& p, const RecordSpec& spec, void* record) {
  const int c = p.peek_ws();
  if (c == '{') {
    if (!p.enter()) return false;
    read_record_members(p, spec, record);
    p.leave();
    return p.end_object();
  }
  if (c == '[') {
    if (!p.enter()) return false;
    read_record_elements(p, spec, record);
    p.leave();
    return p.end_array();
  }
  if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
  return p.invalid_type(spec.type_text());
}

void write_record(Writer& w, const RecordSpec& spec, const void* record) {
  w.begin_object();
  write_record_members(w, spec, record);
  w.end_object();
}

void write_record_members(Writer& w, const RecordSpec& spec, const void* record) {
  for (const FieldSpec& f : spec.fields()) {
    // `SkipIfNone` and `SkipIfEmpty` both rely on the field's own `present` callable to decide.
    switch (f.emit) {
      case Emit::Never: continue;
      case Emit::SkipIfNone:
      case Emit::SkipIfEmpty:
        if (!f.present(record)) continue;
        break;
      case Emit::Always: break;
    }
    w.key(f.key);
    f.write(w, record);
  }
}

// Stores the index of the matched name in `out`. Besides a string, the accepted form is a
// one-member object whose value is null. With `StringOnly`, only the string form is accepted.
bool read_named(Parser& p, std::span<const std::string_view> names, uint8_t& out, NameForm form) {
  auto match = [&](std::string_view name) {
    for (size_t k = 0; k < names.size(); ++k) {
      if (names[k] == name) {
        out = static_cast<uint8_t>(k);
        return true;
      }
    }
    // Unpositioned; the callers place it right after the name with `fix_position`.
    return p.fail(fmt::format("unknown variant `{}`, expected {}", name, one_of(names)));
  };
  std::string scratch;
  std::string_view name;
  const int c = p.peek_ws();
  if (c == '"') {
    if (!p.parse_string(scratch, name)) return false;
    if (!match(name)) {
      p.fix_position();
      return false;
    }
    return true;
  }
  if (form == NameForm::StringOnly) return p.invalid_type("variant identifier");
  if (c == '{') {
    // {"name": null} reads as "name".
    if (!p.enter()) return false;
    bool ok = false;
    const int k = p.peek_ws();
    if (k == '"') {
      // The comma expression places an unmatched name's failure and still yields false.
      ok = p.parse_string(scratch, name) && (match(name) || (p.fix_position(), false));
    } else if (k < 0) {
      p.fail_peek(SyntaxError::EofWhileParsingValue);
    } else {
      p.invalid_type("variant identifier");
    }
    if (ok) ok = p.parse_colon();
    if (ok) {
      const int v = p.peek_ws();
      if (v == 'n') {
        p.eat();
        ok = p.parse_ident("ull");
      } else {
        ok = p.invalid_type("unit variant");
      }
    }
    // The depth is released before the closing brace is checked, and on failure paths too.
    p.leave();
    if (!ok) return false;
    const int e = p.peek_ws();
    if (e == '}') {
      p.eat();
      return true;
    }
    // Any byte other than '}' after the null is refused at that byte's offset.
    if (e < 0) return p.fail_here(SyntaxError::EofWhileParsingObject);
    return p.fail_here(SyntaxError::ExpectedSomeValue);
  }
  if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
  return p.fail_peek(SyntaxError::ExpectedSomeValue);
}

// ---- tagged records ----

TaggedSpec::TaggedSpec(std::string_view name, std::string_view tag, std::initializer_list<std::string_view> names,
                       std::vector<const RecordSpec*> kinds, Access access)
    : tag_(tag), names_(names), kinds_(std::move(kinds)), access_(access) {
  // Names and kinds are parallel lists of 1 to 255 entries, so every kind index fits the uint8_t
  // that `read_named` produces.
  if (names_.size() != kinds_.size() || names_.empty() || names_.size() > 255) {
    hv::fatal("a tagged record names each of its kinds once");
  }
  type_text_ = fmt::format("internally tagged enum {}", name);
}

namespace {

bool read_tag(Parser& p, const TaggedSpec& spec, size_t& kind) {
  uint8_t k = 0;
  if (!read_named(p, spec.names(), k, NameForm::StringOnly)) return false;
  kind = k;
  return true;
}

// The tag of a record in object form, which may stand after the kind's own keys: a copy of the
// parser walks the object for it, so `p` stays at the object's start. On failure `p` takes the
// copy's state, failure and position included.
bool scan_tag(Parser& p, const TaggedSpec& spec, size_t& kind) {
  // The copy carries the parser's text, offset, depth and failure state. On success its progress
  // is dropped, and `p` re-reads the object from its start.
  Parser scan = p;
  if (!scan.enter()) {
    p = scan;
    return false;
  }
  bool found = false;
  bool ok = true;
  bool first = true;
  std::string scratch;
  std::string_view key;
  for (;;) {
    const int r = scan.next_key(first, scratch, key);
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (key == spec.tag()) {
      if (found) {
        // Unpositioned; the `end_object` call below places it.
        ok = scan.fail(fmt::format("duplicate field `{}`", spec.tag()));
        break;
      }
      found = true;
      ok = scan.parse_colon() && read_tag(scan, spec, kind);
    } else {
      ok = scan.parse_colon() && scan.skip_value();
    }
    if (!ok) break;
  }
  scan.leave();
  if (!ok) {
    // Only places an unpositioned failure from the scan; the result is not needed.
    scan.end_object();
    p = scan;
    return false;
  }
  if (!found) {
    // Reported after the object, once it is known that no tag follows.
    if (scan.end_object()) {
      scan.fail(fmt::format("missing field `{}`", spec.tag()));
      scan.fix_position();
    }
    p = scan;
    return false;
  }
  return true;
}

}  // namespace

// Object form: the tag is found first, then `become` prepares the chosen kind and returns its
// record, whose members are read with the tag key skipped. Array form: the first element is the
// tag and the kind's fields follow in order. Since `first` is already false after the tag, each
// following field expects a comma.
bool read_tagged(Parser& p, const TaggedSpec& spec, void* value) {
  const int c = p.peek_ws();
  if (c == '{') {
    size_t kind = 0;
    if (!scan_tag(p, spec, kind)) return false;
    void* record = spec.access().become(value, kind);
    if (!p.enter()) return false;
    // The tag was read by `scan_tag` and is passed over.
    read_record_members(p, spec.kind(kind), record, spec.tag());
    p.leave();
    return p.end_object();
  }
  if (c == '[') {
    if (!p.enter()) return false;
    bool first = true;
    const int r = p.next_element(first);
    size_t kind = 0;
    if (r == 0) {
      // An empty array has no tag; the failure is placed when `end_array` consumes ']'.
      p.fail(fmt::format("missing field `{}`", spec.tag()));
    } else if (r > 0 && read_tag(p, spec, kind)) {
      read_record_elements(p, spec.kind(kind), spec.access().become(value, kind), first);
    }
    p.leave();
    return p.end_array();
  }
  // The end of the text is handled inside `invalid_type`, which reports EOF while parsing a value.
  return p.invalid_type(spec.type_text());
}

// Always writes the object form, with the tag key before the kind's own members.
void write_tagged(Writer& w, const TaggedSpec& spec, const void* value) {
  const size_t kind = spec.access().index(value);
  w.begin_object();
  w.key(spec.tag());
  w.string(spec.names()[kind]);
  write_record_members(w, spec.kind(kind), spec.access().get(value));
  w.end_object();
}

namespace detail {

namespace {
bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }
}  // namespace

// Reads a number for an integer field into an integer kind (U64 or I64). A number spelled as an
// integer is one whatever its size: "-0" is the integer 0, and an integer past 64 bits (which the
// reader holds as a double) is beyond every integer field, so it is an invalid value, quoted as
// written. Only a fraction or an exponent makes a number the wrong type.
bool read_integer(Parser& p, Number& n, std::string_view name) {
  const int c = p.peek_ws();
  if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
  if (!starts_number(c)) return p.invalid_type(name);
  const size_t start = p.index();
  if (!p.parse_number(n)) return false;
  if (n.kind != Number::Kind::F64) return true;
  const std::string_view spelled = p.text().substr(start, p.index() - start);
  if (spelled.find_first_of(".eE") != std::string_view::npos) return p.invalid_type(n, name);
  // Only "-0" (or "-0" with more zeros) reaches here spelled without '.', 'e' or 'E' and equal to
  // 0, and it is accepted as the integer 0.
  if (n.f == 0) {
    n = Number::from_u64(0);
    return true;
  }
  // Example: "18446744073709551616" fails as "invalid value: integer `18446744073709551616`,
  // expected " followed by `name`.
  return p.invalid_value(fmt::format("integer `{}`", spelled), name);
}

bool read_unsigned(Parser& p, uint64_t& out, uint64_t max, std::string_view name) {
  Number n;
  if (!read_integer(p, n, name)) return false;
  if (n.kind == Number::Kind::U64 && n.u <= max) {
    out = n.u;
    return true;
  }
  // Negative integers (I64) and integers above `max` end here. Example: with max 255, "256" gives
  // "invalid value: integer `256`".
  return p.invalid_value(n, name);
}

// Unlike `read_unsigned`, which accepts "-0" as 0, this refuses any number written with a '-'.
// "-1.5" is a wrong type; "-0" and "-3" are invalid values quoted as written.
bool read_exact_unsigned(Parser& p, uint64_t& out, uint64_t max, std::string_view name) {
  const int c = p.peek_ws();
  if (c == '-') {
    // Negative, or "-0": both are written with a sign, which no count carries.
    const size_t start = p.index();
    Number n;
    if (!p.parse_number(n)) return false;
    const std::string_view spelled = p.text().substr(start, p.index() - start);
    if (spelled.find_first_of(".eE") != std::string_view::npos) return p.invalid_type(n, name);
    return p.invalid_value(fmt::format("integer `{}`", spelled), name);
  }
  return read_unsigned(p, out, max, name);
}

bool read_signed(Parser& p, int64_t& out, int64_t min, int64_t max, std::string_view name) {
  Number n;
  if (!read_integer(p, n, name)) return false;
  // Non-negative integers arrive as U64 and only need the upper bound; negative ones arrive as
  // I64. Example: with min -128, "-129" is refused.
  if (n.kind == Number::Kind::U64 && n.u <= static_cast<uint64_t>(max)) {
    out = static_cast<int64_t>(n.u);
    return true;
  }
  if (n.kind == Number::Kind::I64 && n.i >= min && n.i <= max) {
    out = n.i;
    return true;
  }
  return p.invalid_value(n, name);
}

bool read_f64(Parser& p, double& out, std::string_view name) {
  const int c = p.peek_ws();
  if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
  if (!starts_number(c)) return p.invalid_type(name);
  Number n;
  if (!p.parse_number(n)) return false;
  // Every number kind is accepted and converted by `as_f64`.
  out = n.as_f64();
  return true;
}

bool read_bool(Parser& p, bool& out) {
  const int c = p.peek_ws();
  if (c == 't') {
    p.eat();
    out = true;
    return p.parse_ident("rue");
  }
  if (c == 'f') {
    p.eat();
    // `out` is set before the rest of the literal is checked, so it is written even when the
    // literal then fails.
    out = false;
    return p.parse_ident("alse");
  }
  if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
  return p.invalid_type("a boolean");
}

bool read_string(Parser& p, std::string& out) {
  const int c = p.peek_ws();
  if (c == '"') {
    std::string scratch;
    std::string_view s;
    if (!p.parse_string(scratch, s)) return false;
    // Copied because `s` may view the local `scratch`, which is destroyed on return.
    out.assign(s);
    return true;
  }
  if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
  return p.invalid_type("a string");
}

// On success the '[' is consumed and one depth level is counted; the caller must pair it with
// `leave` and `end_array`.
bool begin_list(Parser& p, std::string_view expected) {
  const int c = p.peek_ws();
  if (c == '[') return p.enter();
  if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
  return p.invalid_type(expected);
}

bool begin_map(Parser& p, std::string_view expected) {
  const int c = p.peek_ws();
  if (c == '{') return p.enter();
  if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
  return p.invalid_type(expected);
}

int read_null(Parser& p) {
  // Returns 0 when the next value is not null (only whitespace consumed), 1 when null was read,
  // and -1 when a literal starting with 'n' is malformed.
  if (p.peek_ws() != 'n') return 0;
  p.eat();
  return p.parse_ident("ull") ? 1 : -1;
}

}  // namespace detail

}  // namespace hv::json
