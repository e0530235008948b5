#include "hv_sim/maps/ascii.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "hv_json/control_chars.hpp"
#include "hv_json/utf8.hpp"
#include "hv_json/writer.hpp"
#include "hv_sim/sim_math.hpp"

namespace hv::sim {

namespace {

// ---- settings and the legend ----

constexpr uint64_t kMaxGridSide = 200;

enum class CellKind : uint8_t { empty, object, spawn };

struct KindWord {
  std::string_view word;
  CellKind kind;
  double radius_m;  // an object's radius unless the legend gives one
};
constexpr KindWord kKindWords[] = {
    {"empty", CellKind::empty, 0.0},   {"asteroid", CellKind::object, 40.0}, {"debris", CellKind::object, 8.0},
    {"station", CellKind::object, 150.0}, {"spawn", CellKind::spawn, 0.0},
};

struct LegendEntry {
  const KindWord* kind = nullptr;
  uint8_t team = 0;  // 0: usable by any team
  std::optional<double> radius_m;
  std::optional<double> facing_deg;
};

// Where a value stood in the file: its 1-based line and its 1-based column in characters.
struct FilePlace {
  size_t line = 0;
  size_t column = 0;
};

struct Settings {
  std::optional<std::string_view> name;
  uint64_t columns = 100;
  uint64_t rows = 100;
  double cell_size_m = 50.0;
  std::optional<FilePlace> cell_size_at;  // none while the default holds
  double height_limit_m = 1000.0;
  std::optional<double> height_step_m;  // else a tenth of the height limit
  double edge_warning_m = 300.0;
  double edge_countdown_s = 10.0;
};

// One grid line as it stood in the file: its characters and its 1-based line number.
struct Row {
  std::string_view text;
  size_t line;
};

struct RowShape {
  size_t line = 0;
  size_t cells = 0;
};

// The rows of one grid. No grid has more than kMaxGridSide rows, so only that many are kept; a
// file with more fails on the row count, and before that only the cell-count check looks at the
// rest. The first of them, and the first whose count differs from that one, are all it can
// report, whatever COLUMNS turns out to be.
struct GridRows {
  std::vector<Row> kept;
  size_t count = 0;
  size_t last_line = 0;
  std::optional<RowShape> extra_first;
  std::optional<RowShape> extra_other;

  void add(std::string_view text, size_t line);
};

enum class Section : uint8_t { header, legend, objects, heights };

// ---- UTF-8 text (checked as a whole before reading) ----

char32_t next_char(std::string_view s, size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const size_t len = utf8_sequence_length(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
  char32_t c = 0;
  switch (len) {
    case 1: c = p[0]; break;
    case 2: c = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu); break;
    case 3: c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu); break;
    default: c = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu); break;
  }
  i += len == 0 ? 1 : len;
  return c;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  size_t begin = s.size();
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    if (!is_white_space(next_char(s, i))) {
      if (begin == s.size()) begin = at;
      end = i;
    }
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view{};
}

// The pieces between runs of white space.
std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool in_token = false;
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    const bool space = is_white_space(next_char(s, i));
    if (space && in_token) out.push_back(s.substr(start, at - start));
    if (!space && !in_token) start = at;
    in_token = !space;
  }
  if (in_token) out.push_back(s.substr(start));
  return out;
}

std::vector<char32_t> chars_of(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(next_char(s, i));
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) next_char(s, i);
  return n;
}

std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

void GridRows::add(std::string_view text, size_t line) {
  ++count;
  last_line = line;
  if (kept.size() < kMaxGridSide) {
    kept.push_back({text, line});
    return;
  }
  const RowShape shape{line, char_count(text)};
  if (!extra_first) {
    extra_first = shape;
  } else if (!extra_other && shape.cells != extra_first->cells) {
    extra_other = shape;
  }
}

// The first row of the grid, in file order, that does not hold `columns` cells.
std::optional<RowShape> first_misshapen(const GridRows& grid, uint64_t columns) {
  for (const Row& row : grid.kept) {
    if (const size_t cells = char_count(row.text); cells != columns) return RowShape{row.line, cells};
  }
  if (grid.extra_first && grid.extra_first->cells != columns) return grid.extra_first;
  return grid.extra_other;
}

// ---- numbers ----

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits with an optional leading "+"; no "-", no spaces, nothing beyond 64 bits.
std::optional<uint64_t> parse_whole(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
  }
  uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// A finite decimal number: optional sign, digits with an optional fraction (either side of the
// point may be empty, not both), an optional exponent. Spelled-out infinities and NaN are not
// numbers, and a value beyond the double range is not finite; one too small for it is zero.
std::optional<double> parse_number(std::string_view s) {
  size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t mantissa = i;
  size_t int_digits = 0;  // before the point, leading zeros not counted
  bool seen_nonzero = false;
  size_t digits = 0;
  for (; i < s.size() && is_digit(s[i]); ++i, ++digits) {
    seen_nonzero = seen_nonzero || s[i] != '0';
    if (seen_nonzero) ++int_digits;
  }
  size_t fraction_zeros = 0;  // zeros right after the point, before the first other digit
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; i < s.size() && is_digit(s[i]); ++i, ++digits) {
      if (s[i] != '0') seen_nonzero = true;
      if (!seen_nonzero) ++fraction_zeros;
    }
  }
  if (digits == 0) return std::nullopt;
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool exponent_negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t start = i;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (i == start) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  double v = 0.0;
  const char* begin = s.data() + mantissa;
  const auto r = std::from_chars(begin, s.data() + s.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range on one side or the other: where the first significant digit stands says
    // which (the value is 0.d... times ten to this power).
    const int64_t magnitude =
        exponent + (int_digits > 0 ? static_cast<int64_t>(int_digits) : -static_cast<int64_t>(fraction_zeros));
    if (magnitude > 0) return std::nullopt;
    v = 0.0;
  } else if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  if (negative) v = -v;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// ---- failures ----

using Failure = std::unexpected<std::string>;

Failure at_line(size_t line, std::string_view message) { return Failure(fmt::format("map line {}: {}", line, message)); }

Failure at_cell(size_t line, size_t column, std::string_view message) {
  return Failure(fmt::format("map line {}, column {}: {}", line, column, message));
}

// ---- the sections ----

// A header line: "key: value". `raw` is the whole line as it stood in the file (`line` lies within
// it), for the column of a value.
std::expected<void, std::string> read_setting(std::string_view raw, std::string_view line, size_t number,
                                              Settings& settings) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return at_line(number, fmt::format("expected 'key: value', found '{}'", line));
  const std::string_view key = trim(line.substr(0, colon));
  const std::string_view value = trim(line.substr(colon + 1));

  if (key == "name") {
    settings.name = value;
    return {};
  }
  if (key == "grid") {
    const size_t x = value.find('x');
    const auto columns = x == std::string_view::npos ? std::nullopt : parse_whole(trim(value.substr(0, x)));
    const auto rows = x == std::string_view::npos ? std::nullopt : parse_whole(trim(value.substr(x + 1)));
    if (!columns || !rows) return at_line(number, fmt::format("grid needs COLUMNSxROWS, not '{}'", value));
    const auto side_ok = [](uint64_t v) { return v >= 1 && v <= kMaxGridSide; };
    if (!side_ok(*columns) || !side_ok(*rows)) return at_line(number, "grid sides must be from 1 to 200 cells");
    settings.columns = *columns;
    settings.rows = *rows;
    return {};
  }
  double* target = nullptr;
  if (key == "cell_size_m") target = &settings.cell_size_m;
  if (key == "height_limit_m") target = &settings.height_limit_m;
  if (key == "edge_warning_m") target = &settings.edge_warning_m;
  if (key == "edge_countdown_s") target = &settings.edge_countdown_s;
  if (target == nullptr && key != "height_step_m") return at_line(number, fmt::format("unknown setting '{}'", key));
  const auto v = parse_number(value);
  if (!v) return at_line(number, fmt::format("{} needs a number, not '{}'", key, value));
  if (target == &settings.cell_size_m) {
    const auto before = static_cast<size_t>(value.data() - raw.data());
    settings.cell_size_at = FilePlace{number, char_count(raw.substr(0, before)) + 1};
  }
  if (target != nullptr) {
    *target = *v;
  } else {
    settings.height_step_m = *v;
  }
  return {};
}

// A legend line: "CODE kind [key=value ...]".
std::expected<void, std::string> read_legend(std::string_view line, size_t number,
                                             std::map<char32_t, LegendEntry>& legend) {
  const std::vector<std::string_view> words = tokens(line);
  if (words.size() < 2) return at_line(number, "a legend line is 'CODE kind [key=value ...]'");
  const std::string_view code_text = words[0];
  if (char_count(code_text) != 1) return at_line(number, fmt::format("legend code '{}' must be one character", code_text));

  // Options are read, and their values checked, before the kind: a bad value is reported even on
  // a line whose kind is unknown.
  LegendEntry entry;
  for (size_t k = 2; k < words.size(); ++k) {
    const std::string_view option = words[k];
    const size_t eq = option.find('=');
    if (eq == std::string_view::npos) return at_line(number, fmt::format("expected key=value, found '{}'", option));
    const std::string_view key = option.substr(0, eq);
    const std::string_view value = option.substr(eq + 1);
    if (key == "team") {
      const auto team = parse_whole(value);
      if (!team || *team < 1 || *team > 4) return at_line(number, "team must be from 1 to 4");
      entry.team = static_cast<uint8_t>(*team);
    } else if (key == "radius_m" || key == "facing_deg") {
      const auto v = parse_number(value);
      if (!v) return at_line(number, fmt::format("{} needs a number, not '{}'", key, value));
      (key == "radius_m" ? entry.radius_m : entry.facing_deg) = *v;
    } else {
      return at_line(number, fmt::format("unknown legend option '{}'", key));
    }
  }

  for (const KindWord& word : kKindWords) {
    if (word.word == words[1]) entry.kind = &word;
  }
  if (entry.kind == nullptr) {
    return at_line(number,
                   fmt::format("unknown kind '{}' (use empty, asteroid, debris, station or spawn)", words[1]));
  }
  size_t at = 0;
  const char32_t code = next_char(code_text, at);
  if (!legend.emplace(code, entry).second) {
    return at_line(number, fmt::format("legend code '{}' is defined twice", code_text));
  }
  return {};
}

bool is_height_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// ---- the document ----

struct PlacedObject {
  std::string_view kind;  // the legend's kind word, which is also the document's
  std::array<double, 3> position;
  double radius_m;
};

struct Placed {
  std::vector<SpawnPoint> spawns;
  std::vector<PlacedObject> objects;
};

void write_position(hv::json::Writer& w, const std::array<double, 3>& p) {
  w.begin_array();
  for (double v : p) w.f64(v);
  w.end_array();
}

// The map document the grid stands for, as compact JSON, built by the writer so that any name,
// quotes and backslashes included, comes out as the same text.
std::string map_document(std::string_view name, const Placed& placed, const Settings& settings) {
  hv::json::Writer w(false);
  w.begin_object();
  w.key("name");
  w.string(name);
  w.key("spawn_points");
  w.begin_array();
  for (const SpawnPoint& s : placed.spawns) {
    w.begin_object();
    w.key("position");
    write_position(w, s.position);
    w.key("facing_deg");
    w.f64(s.facing_deg);
    w.key("team");
    w.u64(s.team);
    w.end_object();
  }
  w.end_array();
  w.key("objects");
  w.begin_array();
  for (const PlacedObject& o : placed.objects) {
    w.begin_object();
    w.key("kind");
    w.string(o.kind);
    w.key("position");
    write_position(w, o.position);
    w.key("radius_m");
    w.f64(o.radius_m);
    w.end_object();
  }
  w.end_array();
  w.key("bounds");
  w.begin_object();
  w.key("width_m");
  w.f64(static_cast<double>(settings.columns) * settings.cell_size_m);
  w.key("depth_m");
  w.f64(static_cast<double>(settings.rows) * settings.cell_size_m);
  w.key("height_m");
  w.f64(settings.height_limit_m);
  w.key("warning_m");
  w.f64(settings.edge_warning_m);
  w.key("countdown_s");
  w.f64(settings.edge_countdown_s);
  w.end_object();
  w.end_object();
  return w.take();
}

std::expected<MapDef, std::string> read_ascii_map(std::string_view text) {
  Settings settings;
  std::map<char32_t, LegendEntry> legend;
  GridRows object_grid;
  GridRows height_grid;
  Section section = Section::header;

  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    ++number;
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    std::string_view line = raw;
    start = next;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Nothing can contain a "#": the rest of the line is a comment.
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (line == "legend:") {
      section = Section::legend;
      continue;
    }
    if (line == "objects:") {
      section = Section::objects;
      continue;
    }
    if (line == "heights:") {
      section = Section::heights;
      continue;
    }
    switch (section) {
      case Section::header:
        if (auto r = read_setting(raw, line, number, settings); !r) return Failure(std::move(r.error()));
        break;
      case Section::legend:
        if (auto r = read_legend(line, number, legend); !r) return Failure(std::move(r.error()));
        break;
      case Section::objects: object_grid.add(line, number); break;
      case Section::heights: height_grid.add(line, number); break;
    }
  }

  if (!settings.name) return Failure("map: the file needs a 'name:' line");
  if (legend.empty()) return Failure("map: the file needs a 'legend:' section");
  const uint64_t columns = settings.columns;
  const uint64_t rows = settings.rows;
  if (object_grid.count != rows) {
    return at_line(object_grid.count == 0 ? 1 : object_grid.last_line,
                   fmt::format("the objects grid has {} rows, grid says {}", object_grid.count, rows));
  }
  for (const GridRows* grid : {&object_grid, &height_grid}) {
    if (const auto bad = first_misshapen(*grid, columns)) {
      return at_line(bad->line, fmt::format("row has {} cells, grid says {}", bad->cells, columns));
    }
  }
  if (height_grid.count != 0 && height_grid.count != rows) {
    return at_line(height_grid.last_line,
                   fmt::format("the heights grid has {} rows, grid says {}", height_grid.count, rows));
  }
  // From here on both grids hold exactly ROWS rows of COLUMNS cells, all of them kept.
  const std::vector<Row>& object_rows = object_grid.kept;
  const std::vector<Row>& height_rows = height_grid.kept;
  if (!(settings.cell_size_m > 0.0) || !(settings.height_limit_m > 0.0)) {
    return Failure("map: cell_size_m and height_limit_m must be positive");
  }
  const double s = settings.cell_size_m;
  const double h = settings.height_limit_m;
  const double step = settings.height_step_m.value_or(h / 10.0);
  const double cols_d = static_cast<double>(columns);
  const double rows_d = static_cast<double>(rows);
  // A number past the double range would reach the document as null, and the document's reader
  // would then point into text that only exists in memory: the file's own line and column are
  // what the author can act on. A finite width and depth keep every cell's x and z finite too.
  if (!std::isfinite(cols_d * s) || !std::isfinite(rows_d * s)) {
    const FilePlace at = settings.cell_size_at.value_or(FilePlace{1, 1});
    return at_cell(at.line, at.column,
                   fmt::format("cell_size_m times {} cells is beyond the range of numbers", std::max(columns, rows)));
  }

  std::vector<std::vector<char32_t>> heights;
  heights.reserve(height_rows.size());
  for (const Row& row : height_rows) heights.push_back(chars_of(row.text));

  // Cells are placed row by row, each row from its first character: the order of the lists.
  Placed placed;
  for (size_t r = 0; r < object_rows.size(); ++r) {
    const std::vector<char32_t> cells = chars_of(object_rows[r].text);
    for (size_t c = 0; c < cells.size(); ++c) {
      const auto found = legend.find(cells[c]);
      if (found == legend.end()) {
        return at_cell(object_rows[r].line, c + 1, fmt::format("'{}' is not in the legend", utf8_of(cells[c])));
      }
      const LegendEntry& entry = found->second;
      if (entry.kind->kind == CellKind::empty) continue;
      double digit = 0.0;
      if (!heights.empty()) {
        const char32_t height = heights[r][c];
        if (!is_height_digit(height)) {
          return at_cell(height_rows[r].line, c + 1,
                         fmt::format("height '{}' must be a digit from 0 to 9", utf8_of(height)));
        }
        digit = static_cast<double>(height - U'0');
      }
      // The grid is centred on the origin; rows run along +z and digit 0 is the floor of the box.
      const double x = (static_cast<double>(c) + 0.5) * s - cols_d * s / 2.0;
      const double y = digit * step - h / 2.0;
      const double z = (static_cast<double>(r) + 0.5) * s - rows_d * s / 2.0;
      if (!std::isfinite(y)) {
        // Only a height digit times a huge height_step_m (or a huge step below a huge floor) gets
        // here: digit 0 leaves y at the floor, and the width and depth were checked above.
        return at_cell(height_rows[r].line, c + 1,
                       fmt::format("height '{}' times height_step_m is beyond the range of numbers",
                                   utf8_of(heights[r][c])));
      }
      if (entry.kind->kind == CellKind::spawn) {
        // Unless told otherwise a spawn faces the middle of the grid: heading 0 looks along -z.
        const double facing = entry.facing_deg ? *entry.facing_deg : std::atan2(x, z) * kRadToDeg;
        placed.spawns.push_back({{x, y, z}, facing, entry.team});
      } else {
        placed.objects.push_back({entry.kind->word, {x, y, z}, entry.radius_m.value_or(entry.kind->radius_m)});
      }
    }
  }
  // Every height is a digit, also under cells that place nothing.
  for (size_t r = 0; r < heights.size(); ++r) {
    for (size_t c = 0; c < heights[r].size(); ++c) {
      if (!is_height_digit(heights[r][c])) {
        return at_cell(height_rows[r].line, c + 1,
                       fmt::format("height '{}' must be a digit from 0 to 9", utf8_of(heights[r][c])));
      }
    }
  }

  return parse_map_def(map_document(*settings.name, placed, settings));
}

}  // namespace

std::expected<MapDef, std::string> parse_ascii_map(std::string_view text) {
  // load_map reads only UTF-8 files; anyone else calling with raw bytes is refused the same way.
  if (!hv::is_valid_utf8(text)) return Failure("map: stream did not contain valid UTF-8");
  // Messages quote the file's own text: escaped, each stays one line.
  auto map = read_ascii_map(text);
  if (!map) return std::unexpected(hv::escape_control_chars(map.error()));
  return map;
}

}  // namespace hv::sim
