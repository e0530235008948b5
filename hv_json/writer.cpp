/*
 * Builds JSON text in out_ from a sequence of begin, key, value and end calls, keeping one Level
 * per open container so that each value gets its comma and, when pretty, its line break and
 * indentation. Every value method first calls before_value. key leaves after_key_ set so that the
 * next value follows the ": " directly. end_object, end_array and key need an open container.
 */
#include "hv_json/writer.hpp"

#include <charconv>

#include "hv_json/number.hpp"

namespace hv::json {

// Unescaped bytes are copied in runs, one append per run, and start marks the first byte not yet
// copied. Bytes from 0x20 up pass through unchanged, every UTF-8 byte among them.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t start = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      default:
        if (c >= 0x20) continue;
    }
    out.append(s.data() + start, k - start);
    start = k + 1;
    if (esc) {
      out += esc;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

void Writer::indent() {
  out_ += '\n';
  out_.append(levels_.size() * 2, ' ');
}

void Writer::before_value() {
  // A value that follows a key takes no comma and no indent, so it stays on the key's line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value is not inside a container, so it needs no separator.
  if (levels_.empty()) return;
  Level& l = levels_.back();
  if (l.has_value) out_ += ',';
  l.has_value = true;
  if (pretty_) indent();
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  levels_.push_back({true, false});
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({false, false});
}

void Writer::end_object() {
  const bool had = levels_.back().has_value;
  // The level is popped before indenting, so the closing bracket sits one level shallower than the
  // members. An empty container gets no line break and comes out as {} or [].
  levels_.pop_back();
  if (pretty_ && had) indent();
  out_ += '}';
}

void Writer::end_array() {
  const bool had = levels_.back().has_value;
  levels_.pop_back();
  if (pretty_ && had) indent();
  out_ += ']';
}

void Writer::key(std::string_view k) {
  Level& l = levels_.back();
  if (l.has_value) out_ += ',';
  l.has_value = true;
  if (pretty_) indent();
  append_json_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::u64(uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::i64(int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::f64(double v) {
  before_value();
  append_f64(out_, v);
}

void Writer::f32(float v) {
  before_value();
  append_f32(out_, v);
}

void Writer::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace hv::json
