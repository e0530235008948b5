/*
 * Describes the Theme record for the JSON reader and turns a theme document into a checked Theme.
 * parse_theme reads every field through the record spec, then checks values in a fixed order:
 * sizes and timings that must be positive, spacings that may be zero, the count of house colours,
 * then each named colour and each house colour in range. The first failure ends the parse and
 * comes back as text beginning "theme: ", naming the key and quoting the value.
 */
#include "hv_client/ui/theme.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "hv_json/number.hpp"
#include "hv_json/record.hpp"

namespace hv::ui {

const json::RecordSpec& json_record(json::Tag<Theme>) {
  using namespace json;
  // Built once on the first call and kept; the entries follow the struct's declaration order, and
  // each one is marked required.
  static const RecordSpec spec("Theme", {
      field<&Theme::text_size>("text_size").required(),
      field<&Theme::title_size>("title_size").required(),
      field<&Theme::min_text_px>("min_text_px").required(),
      field<&Theme::row_height>("row_height").required(),
      field<&Theme::row_gap>("row_gap").required(),
      field<&Theme::padding>("padding").required(),
      field<&Theme::panel_width>("panel_width").required(),
      field<&Theme::screen_margin>("screen_margin").required(),
      field<&Theme::menu_margin_x>("menu_margin_x").required(),
      field<&Theme::menu_top>("menu_top").required(),
      field<&Theme::menu_bottom>("menu_bottom").required(),
      field<&Theme::edge>("edge").required(),
      field<&Theme::scrim>("scrim").required(),
      field<&Theme::line>("line").required(),
      field<&Theme::chamfer>("chamfer").required(),
      field<&Theme::tick>("tick").required(),
      field<&Theme::focus_ease_s>("focus_ease_s").required(),
      field<&Theme::open_s>("open_s").required(),
      field<&Theme::backdrop_top>("backdrop_top").required(),
      field<&Theme::backdrop_bottom>("backdrop_bottom").required(),
      field<&Theme::panel_bg>("panel_bg").required(),
      field<&Theme::well>("well").required(),
      field<&Theme::divider>("divider").required(),
      field<&Theme::houses>("houses").required(),
      field<&Theme::panel_edge>("panel_edge").required(),
      field<&Theme::title>("title").required(),
      field<&Theme::text>("text").required(),
      field<&Theme::text_dim>("text_dim").required(),
      field<&Theme::control_bg>("control_bg").required(),
      field<&Theme::control_focus_bg>("control_focus_bg").required(),
      field<&Theme::focus_mark>("focus_mark").required(),
      field<&Theme::fill>("fill").required(),
      field<&Theme::on>("on").required(),
      field<&Theme::off>("off").required(),
      field<&Theme::ok>("ok").required(),
      field<&Theme::bad>("bad").required(),
      field<&Theme::warn>("warn").required(),
  });
  return spec;
}

namespace {

// A colour's numbers as a list, each with at least one decimal: [1.0, 0.5, 0.0, 1.5].
std::string colour_text(const Colour& c) {
  std::string out = "[";
  for (size_t k = 0; k < c.size(); ++k) {
    if (k > 0) out += ", ";
    std::string n = json::display_num(c[k]);
    // display_num writes 1.0 as "1", so ".0" is added to make "1.0"; "NaN" and "inf" are left as
    // they are, and "0.5" already has a point.
    if (std::isfinite(c[k]) && n.find('.') == std::string::npos) n += ".0";
    out += n;
  }
  out += ']';
  return out;
}

bool in_unit_range(const Colour& c) {
  for (const float v : c) {
    if (!(v >= 0.0f && v <= 1.0f)) return false;  // NaN fails too
  }
  return true;
}

}  // namespace

std::expected<Theme, std::string> parse_theme(std::string_view document) {
  auto read = json::read_document<Theme>(document);
  // Reader errors get the same prefix as the checks below, so every failure reads "theme: ...".
  if (!read) return std::unexpected("theme: " + read.error());
  const Theme& t = *read;

  const std::pair<const char*, float> positive[] = {
      {"text_size", t.text_size}, {"title_size", t.title_size}, {"min_text_px", t.min_text_px},
      {"row_height", t.row_height}, {"panel_width", t.panel_width}, {"edge", t.edge},
      {"line", t.line}, {"chamfer", t.chamfer}, {"tick", t.tick},
      {"focus_ease_s", t.focus_ease_s}, {"open_s", t.open_s},
  };
  for (const auto& [key, v] : positive) {
    // The test is negated so that NaN, which fails every comparison, is refused too; an edge of 0
    // gives "`edge` must be a positive number, got 0".
    if (!(std::isfinite(v) && v > 0.0f)) {
      return std::unexpected(fmt::format("theme: `{}` must be a positive number, got {}", key, json::display_num(v)));
    }
  }
  // Spacings and margins may be exactly zero, but not negative, infinite or NaN.
  const std::pair<const char*, float> not_negative[] = {
      {"row_gap", t.row_gap}, {"padding", t.padding}, {"screen_margin", t.screen_margin},
      {"menu_margin_x", t.menu_margin_x}, {"menu_top", t.menu_top}, {"menu_bottom", t.menu_bottom},
  };
  for (const auto& [key, v] : not_negative) {
    if (!(std::isfinite(v) && v >= 0.0f)) {
      return std::unexpected(fmt::format("theme: `{}` must not be negative, got {}", key, json::display_num(v)));
    }
  }
  // The list needs exactly five entries; an empty list reports "got 0" and six entries report "got
  // 6".
  if (t.houses.size() != 5) {
    return std::unexpected(fmt::format("theme: `houses` needs five colours, got {}", t.houses.size()));
  }
  // Pointers keep the table from copying each colour; the names are the keys the messages quote.
  const std::pair<const char*, const Colour*> colours[] = {
      {"scrim", &t.scrim}, {"backdrop_top", &t.backdrop_top}, {"backdrop_bottom", &t.backdrop_bottom},
      {"well", &t.well}, {"divider", &t.divider}, {"panel_bg", &t.panel_bg},
      {"panel_edge", &t.panel_edge}, {"title", &t.title}, {"text", &t.text},
      {"text_dim", &t.text_dim}, {"control_bg", &t.control_bg}, {"control_focus_bg", &t.control_focus_bg},
      {"focus_mark", &t.focus_mark}, {"fill", &t.fill}, {"on", &t.on},
      {"off", &t.off}, {"ok", &t.ok}, {"bad", &t.bad},
      {"warn", &t.warn},
  };
  // Both colour loops share this; the std::unexpected it returns converts to the function's
  // expected type.
  auto colour_error = [](const char* name, const Colour& c) {
    return std::unexpected(
        fmt::format("theme: colour `{}` needs four numbers between 0 and 1, got {}", name, colour_text(c)));
  };
  for (const auto& [name, c] : colours) {
    if (!in_unit_range(*c)) return colour_error(name, *c);
  }
  // Every house colour is reported under the one key "houses", whichever entry failed.
  for (const Colour& c : t.houses) {
    if (!in_unit_range(c)) return colour_error("houses", c);
  }
  // t refers into read, so the checked value is returned without building a new Theme.
  return read;
}

}  // namespace hv::ui
