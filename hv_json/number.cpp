#include "hv_json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace hv::json {

double Number::as_f64() const {
  switch (kind) {
    case Kind::U64: return static_cast<double>(u);
    case Kind::I64: return static_cast<double>(i);
    case Kind::F64: return f;
  }
  return f;
}

bool operator==(const Number& a, const Number& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Number::Kind::U64: return a.u == b.u;
    case Number::Kind::I64: return a.i == b.i;
    case Number::Kind::F64: return a.f == b.f;
  }
  return false;
}

namespace {

// The shortest round-trip digits of a finite, non-zero magnitude: value = digits x 10^k.
struct Decimal {
  char digits[32];
  int length = 0;
  int k = 0;
};

template <class F>
Decimal decompose(F magnitude) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Decimal d;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits[d.length++] = *p;
  }
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e);
  // to_chars never pads the mantissa with trailing zeros beyond the shortest form, but a whole
  // number such as 100 comes out as "1e+02": keep digits minimal either way.
  while (d.length > 1 && d.digits[d.length - 1] == '0') --d.length;
  d.k = e - (d.length - 1);
  return d;
}

void append_int(std::string& out, int v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The writer's layout; `limit` is the exclusive power of ten where exponent notation starts and
// `small` the smallest exponent kept in plain notation.
template <class F>
void append_layout(std::string& out, F v, int limit, int small) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += "0.0";
    return;
  }
  Decimal d = decompose(std::fabs(v));
  const int n = d.length;
  const int k = d.k;
  const int kk = n + k;  // 10^(kk-1) <= v < 10^kk
  if (k >= 0 && kk <= limit) {
    out.append(d.digits, n);
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= limit) {
    out.append(d.digits, kk);
    out += '.';
    out.append(d.digits + kk, n - kk);
  } else if (kk > small && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out.append(d.digits, n);
  } else {
    out += d.digits[0];
    if (n > 1) {
      out += '.';
      out.append(d.digits + 1, n - 1);
    }
    out += 'e';
    append_int(out, kk - 1);
  }
}

template <class F>
std::string display_impl(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += '0';
    return out;
  }
  Decimal d = decompose(std::fabs(v));
  const int n = d.length;
  const int kk = n + d.k;
  if (d.k >= 0) {
    out.append(d.digits, n);
    out.append(static_cast<size_t>(d.k), '0');
  } else if (kk > 0) {
    out.append(d.digits, kk);
    out += '.';
    out.append(d.digits + kk, n - kk);
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out.append(d.digits, n);
  }
  return out;
}

}  // namespace

void append_f64(std::string& out, double v) { append_layout(out, v, 16, -5); }
void append_f32(std::string& out, float v) { append_layout(out, v, 13, -6); }

std::string format_f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

std::string format_f32(float v) {
  std::string s;
  append_f32(s, v);
  return s;
}

std::string display_num(double v) { return display_impl(v); }
std::string display_num(float v) { return display_impl(v); }

std::string display_float_with_point(double v) {
  std::string s = display_impl(v);
  if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

float narrow_to_f32(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > kMax || v < -kMax) {
    // Values just past FLT_MAX still round to it; only those that round beyond become infinite.
    // The rounding boundary is FLT_MAX + half an ulp (2^103).
    constexpr double kBoundary = kMax + 0x1p103;
    if (v >= kBoundary) return std::numeric_limits<float>::infinity();
    if (v <= -kBoundary) return -std::numeric_limits<float>::infinity();
    return v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  }
  return static_cast<float>(v);
}

}  // namespace hv::json
