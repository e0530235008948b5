// The JSON writer: pretty (two-space indent, one member or element per line) or compact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv::json {

class Writer {
 public:
  explicit Writer(bool pretty = true) : pretty_(pretty) {}

  // ---- containers ----
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Starts a member of the open object: separator, indentation, the key and ": ".
  void key(std::string_view k);
  // Arrays need no call per element: each value written inside an array is one element.

  // ---- values ----
  void null();
  void boolean(bool v);
  void u64(uint64_t v);
  void i64(int64_t v);
  void f64(double v);
  void f32(float v);
  void string(std::string_view s);
  // A value already laid out as JSON text (a number's digits, a nested document).
  void raw(std::string_view json);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  // Appends the final line feed of a written document.
  void newline() { out_ += '\n'; }

 private:
  void before_value();
  void indent();

  struct Level {
    bool object;
    bool has_value;
  };
  std::string out_;
  std::vector<Level> levels_;
  bool pretty_;
  bool after_key_ = false;
};

// Appends `s` as a JSON string: quote, backslash and control characters escaped, everything else
// (UTF-8 included) as it is.
void append_json_string(std::string& out, std::string_view s);

}  // namespace hv::json
