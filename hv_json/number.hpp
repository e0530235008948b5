// Number layout shared by the JSON writer and by every message that quotes a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv::json {

// A JSON number as the document spelled it. Integers keep their kind so that an integer field can
// refuse "2.0" while a floating-point field takes "5" as 5.0.
struct Number {
  enum class Kind : uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  uint64_t u = 0;  // Kind::U64
  int64_t i = 0;   // Kind::I64 (always negative)
  double f = 0.0;  // Kind::F64

  static Number from_u64(uint64_t v) { Number n; n.kind = Kind::U64; n.u = v; return n; }
  static Number from_i64(int64_t v) { Number n; n.kind = Kind::I64; n.i = v; return n; }
  static Number from_f64(double v) { Number n; n.kind = Kind::F64; n.f = v; return n; }
  double as_f64() const;
  friend bool operator==(const Number& a, const Number& b);
};

// Document layout of a double: the shortest digits that read back to the same value, in plain
// notation with at least one digit after the point for magnitudes from 1e-5 to below 1e16 and for
// zero ("1.0", "150.0", "0.002"), in exponent notation otherwise ("1e-7", "1.5e20", "1e16").
// A value that is not finite is written "null".
void append_f64(std::string& out, double v);
// The same for single-precision fields: the shortest digits that read back to the same float
// ("0.000033333334", "0.3"), in plain notation from 1e-6 to below 1e13.
void append_f32(std::string& out, float v);
std::string format_f64(double v);
std::string format_f32(float v);

// How a number is quoted inside a message: plain decimal, never an exponent, the fewest digits that
// read back to the same value ("2", "0.4", "337.5", "0.0000001"). Non-finite values read "inf",
// "-inf" and "NaN".
std::string display_num(double v);
std::string display_num(float v);

// A float value as a type error describes it: display_num with ".0" added when the text holds no
// point ("27015.0", "-0.0", "1.5").
std::string display_float_with_point(double v);

// Widens nothing, narrows explicitly: a finite double beyond the float range becomes an infinity of
// its sign (the range checks of the documents refuse it), never undefined behaviour.
float narrow_to_f32(double v);

}  // namespace hv::json
