/*
 * Checks parse_theme against the built-in theme document and against copies of it with one value
 * changed at a time. with_value makes each change as text, so every case differs from the shipped
 * document only in the values it names. Each refusal case pins the whole message, which shows
 * which rule is checked first. Errors from the JSON reader must carry the same theme prefix.
 */
#include <gtest/gtest.h>

#include <string>

#include "hv_client/ui/embedded.hpp"
#include "hv_client/ui/theme.hpp"

namespace hv::ui {
namespace ui_theme_test {
namespace {

// The built-in document with one key's value replaced (the key must appear once as "key": value).
std::string with_value(std::string doc, const std::string& key, const std::string& value) {
  // The key is matched with its quotes, colon and one space, so the document must keep that exact
  // spacing; the first match is used.
  const std::string head = "\"" + key + "\": ";
  const size_t at = doc.find(head);
  EXPECT_NE(at, std::string::npos) << key;
  const size_t start = at + head.size();
  size_t end = start;
  // Arrays are replaced whole by counting brackets, which also covers the nested colour arrays of
  // houses: depth rises on each [ and the loop stops just past the ] that brings it back to zero.
  if (doc[start] == '[') {
    int depth = 0;
    do {
      if (doc[end] == '[') ++depth;
      if (doc[end] == ']') --depth;
      ++end;
    } while (depth > 0);
  } else {
    // A scalar value ends at the next comma, newline or closing brace.
    end = doc.find_first_of(",\n}", start);
  }
  doc.replace(start, end - start, value);
  return doc;
}

// Each call returns a fresh copy, so a change made for one case never reaches another.
std::string builtin() { return std::string(embedded::theme_json()); }

// Every field is compared, so any change to the shipped document shows up here value by value.
TEST(UiTheme, BuiltInDocumentGivesTheDesignValues) {
  auto t = parse_theme(embedded::theme_json());
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->text_size, 28.0f);
  EXPECT_EQ(t->title_size, 38.0f);
  EXPECT_EQ(t->min_text_px, 16.0f);
  EXPECT_EQ(t->row_height, 52.0f);
  EXPECT_EQ(t->row_gap, 6.0f);
  EXPECT_EQ(t->padding, 30.0f);
  EXPECT_EQ(t->panel_width, 760.0f);
  EXPECT_EQ(t->screen_margin, 24.0f);
  EXPECT_EQ(t->menu_margin_x, 110.0f);
  EXPECT_EQ(t->menu_top, 190.0f);
  EXPECT_EQ(t->menu_bottom, 40.0f);
  EXPECT_EQ(t->edge, 3.0f);
  EXPECT_EQ(t->line, 1.5f);
  EXPECT_EQ(t->chamfer, 14.0f);
  EXPECT_EQ(t->tick, 16.0f);
  EXPECT_EQ(t->focus_ease_s, 0.12f);
  EXPECT_EQ(t->open_s, 0.2f);
  EXPECT_EQ(t->scrim, (Colour{0.0f, 0.0f, 0.0f, 0.55f}));
  EXPECT_EQ(t->backdrop_top, (Colour{0.027f, 0.035f, 0.059f, 0.78f}));
  EXPECT_EQ(t->backdrop_bottom, (Colour{0.071f, 0.102f, 0.169f, 0.88f}));
  EXPECT_EQ(t->panel_bg, (Colour{0.075f, 0.09f, 0.125f, 0.9f}));
  EXPECT_EQ(t->well, (Colour{0.075f, 0.09f, 0.125f, 1.0f}));
  EXPECT_EQ(t->divider, (Colour{0.486f, 0.533f, 0.588f, 0.35f}));
  EXPECT_EQ(t->panel_edge, (Colour{0.486f, 0.533f, 0.588f, 1.0f}));
  EXPECT_EQ(t->title, (Colour{0.910f, 0.933f, 0.969f, 1.0f}));
  EXPECT_EQ(t->text, (Colour{0.910f, 0.933f, 0.969f, 1.0f}));
  EXPECT_EQ(t->text_dim, (Colour{0.541f, 0.592f, 0.671f, 1.0f}));
  EXPECT_EQ(t->control_bg, (Colour{0.227f, 0.263f, 0.314f, 0.22f}));
  EXPECT_EQ(t->control_focus_bg, (Colour{0.561f, 0.910f, 1.0f, 0.25f}));
  EXPECT_EQ(t->focus_mark, (Colour{0.561f, 0.910f, 1.0f, 1.0f}));
  EXPECT_EQ(t->fill, (Colour{0.561f, 0.910f, 1.0f, 1.0f}));
  EXPECT_EQ(t->on, (Colour{0.561f, 0.910f, 1.0f, 1.0f}));
  EXPECT_EQ(t->off, (Colour{0.40f, 0.44f, 0.50f, 1.0f}));
  EXPECT_EQ(t->ok, (Colour{0.310f, 0.820f, 0.541f, 1.0f}));
  EXPECT_EQ(t->bad, (Colour{1.0f, 0.420f, 0.353f, 1.0f}));
  EXPECT_EQ(t->warn, (Colour{0.941f, 0.706f, 0.161f, 1.0f}));
  // Exactly five house colours are kept, in document order.
  ASSERT_EQ(t->houses.size(), 5u);
  EXPECT_EQ(t->houses[0], (Colour{0.357f, 0.424f, 1.0f, 1.0f}));
  EXPECT_EQ(t->houses[1], (Colour{0.184f, 0.749f, 0.608f, 1.0f}));
  EXPECT_EQ(t->houses[2], (Colour{0.80f, 0.40f, 0.15f, 1.0f}));
  EXPECT_EQ(t->houses[3], (Colour{0.890f, 0.655f, 0.106f, 1.0f}));
  EXPECT_EQ(t->houses[4], (Colour{0.878f, 0.251f, 0.984f, 1.0f}));
}

// One edited document and the exact error it must produce.
struct Refusal {
  std::string document;
  std::string message;
};

TEST(UiTheme, RefusalsNameTheFirstRuleBroken) {
  const std::string four_houses =
      "[[0.1, 0.1, 0.1, 1.0], [0.1, 0.1, 0.1, 1.0], [0.1, 0.1, 0.1, 1.0], [2.0, 0.1, 0.1, 1.0]]";
  // 1e39 is past the float range, so it reads as inf and fails the positive rule, and -1e39
  // becomes -inf and fails the not-negative rule; colours in messages print with at least one
  // decimal place, as 1.0 and 1.5.
  const Refusal cases[] = {
      {with_value(builtin(), "text_size", "0"), "theme: `text_size` must be a positive number, got 0"},
      {with_value(builtin(), "text_size", "1e39"), "theme: `text_size` must be a positive number, got inf"},
      {with_value(builtin(), "open_s", "-2.5"), "theme: `open_s` must be a positive number, got -2.5"},
      {with_value(builtin(), "row_gap", "-1"), "theme: `row_gap` must not be negative, got -1"},
      {with_value(builtin(), "menu_bottom", "-1e39"), "theme: `menu_bottom` must not be negative, got -inf"},
      // Positive checks come before the not-negative ones.
      {with_value(with_value(builtin(), "title_size", "0"), "row_gap", "-1"),
       "theme: `title_size` must be a positive number, got 0"},
      // The count is checked before any colour, even one out of range.
      {with_value(builtin(), "houses", four_houses), "theme: `houses` needs five colours, got 4"},
      {with_value(builtin(), "warn", "[1, 1, 1, 1.5]"),
       "theme: colour `warn` needs four numbers between 0 and 1, got [1.0, 1.0, 1.0, 1.5]"},
      {with_value(builtin(), "scrim", "[0, -0.25, 0.1, 1]"),
       "theme: colour `scrim` needs four numbers between 0 and 1, got [0.0, -0.25, 0.1, 1.0]"},
      // `divider` is checked before `panel_bg`.
      {with_value(with_value(builtin(), "panel_bg", "[2, 0, 0, 1]"), "divider", "[0, 3, 0, 1]"),
       "theme: colour `divider` needs four numbers between 0 and 1, got [0.0, 3.0, 0.0, 1.0]"},
      {with_value(builtin(), "houses",
                  "[[0.1, 0.1, 0.1, 1.0], [0.1, 0.1, 0.1, 1.0], [0.1, 0.1, 0.1, 1.0], [0.1, 0.1, 0.1, 1.0], "
                  "[0.5, 0.5, 1.25, 1.0]]"),
       "theme: colour `houses` needs four numbers between 0 and 1, got [0.5, 0.5, 1.25, 1.0]"},
  };
  // Only the first broken rule is reported, so a document with two faults names just one of them.
  for (const Refusal& c : cases) {
    auto t = parse_theme(c.document);
    ASSERT_FALSE(t.has_value()) << c.message;
    EXPECT_EQ(t.error(), c.message);
  }
}

TEST(UiTheme, NegativeZeroGapIsAccepted) {
  // -0 compares equal to 0, so it passes the not-negative rule and is stored as zero.
  auto t = parse_theme(with_value(builtin(), "row_gap", "-0"));
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->row_gap, 0.0f);
}

TEST(UiTheme, ReadingFailuresAreThemeErrors) {
  std::string extra = builtin();
  // Replacing zero characters inserts a new member ahead of text_size, so the document stays valid
  // JSON.
  extra.replace(extra.find("\"text_size\""), 0, "\"shadow\": 1.0,\n  ");
  std::string repeated = builtin();
  repeated.replace(repeated.find("\"text_size\""), 0, "\"tick\": 1.0,\n  ");
  std::string missing = builtin();
  // The erase length assumes edge is written as "edge": 3.0 followed by a comma, a newline and two
  // spaces of indent.
  missing.erase(missing.find("\"edge\""), std::string("\"edge\": 3.0,\n  ").size());
  struct Case {
    std::string doc;
    std::string fragment;
  };
  // Each case looks for a fragment of the reader's message after the theme prefix, not for the
  // full text.
  const Case cases[] = {
      {extra, "unknown field `shadow`"},
      {repeated, "duplicate field `tick`"},
      {missing, "missing field `edge`"},
      {with_value(builtin(), "warn", "[1, 1, 1]"), "invalid length 3"},
      {with_value(builtin(), "text_size", "\"big\""), "invalid type"},
      {builtin() + "x", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto t = parse_theme(c.doc);
    ASSERT_FALSE(t.has_value()) << c.fragment;
    EXPECT_TRUE(t.error().starts_with("theme: ")) << t.error();
    EXPECT_NE(t.error().find(c.fragment), std::string::npos) << t.error();
  }
}

}  // namespace
}  // namespace ui_theme_test
}  // namespace hv::ui
