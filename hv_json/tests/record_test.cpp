// Records read through their field tables: object and array form, every record-level message with
// its position, and write-then-read equality for every field kind.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hv_json/ids.hpp"
#include "hv_json/record.hpp"

namespace hv::json::testing {
namespace record_test {

// The names are listed in enumerator order, and a name's index is the value it reads as: "blue" is
// index 2, which gives Colour::blue in the array-form test.
enum class Colour : uint8_t { red, green, blue };
// The span points into a function-local static, so the names outlive the call; a non-static local
// array would leave the span dangling.
std::span<const std::string_view> json_names(Tag<Colour>) {
  static constexpr std::array<std::string_view, 3> names = {"red", "green", "blue"};
  return names;
}

// n has an initializer but is marked required in the spec, so an object without it still fails
// with missing field `n`.
struct Inner {
  double x = 1.5;
  uint32_t n = 0;
  bool operator==(const Inner&) const = default;
};
// Being a function-local static, the spec is built once on first use, and the returned reference
// stays valid.
const RecordSpec& json_record(Tag<Inner>) {
  static const RecordSpec spec("Inner", {field<&Inner::x>("x"), field<&Inner::n>("n").required()});
  return spec;
}

// Outer has one member for each field kind the reader handles: integers of three widths and signs,
// double and float, optionals, a vector of records, a fixed array, a named value, a map and a
// bool. The defaulted operator== lets round-trip tests compare whole values.
struct Outer {
  uint32_t schema_version = 1;
  std::string id;
  double speed = 150.0;
  float gain = 0.3f;
  std::optional<double> limit;
  std::vector<Inner> items;
  std::array<double, 3> pos{};
  Colour colour = Colour::red;
  std::map<std::string, double> slots;
  std::optional<std::string> note;
  bool flag = false;
  int32_t delta = 0;
  uint8_t small = 0;
  bool operator==(const Outer&) const = default;
};
// The order of this list is the order of the array form, of the keys written, and of the
// expected-key list in messages (kOuterKeys). Only id is required. An empty items is left out when
// writing, and an empty note is written as null, while an empty limit is simply omitted.
const RecordSpec& json_record(Tag<Outer>) {
  static const RecordSpec spec("Outer", {
                                            field<&Outer::schema_version>("schema_version"),
                                            field<&Outer::id>("id").required(),
                                            field<&Outer::speed>("speed"),
                                            field<&Outer::gain>("gain"),
                                            field<&Outer::limit>("limit"),
                                            field<&Outer::items>("items").skip_if_empty(),
                                            field<&Outer::pos>("pos"),
                                            field<&Outer::colour>("colour"),
                                            field<&Outer::slots>("slots"),
                                            field<&Outer::note>("note").write_null(),
                                            field<&Outer::flag>("flag"),
                                            field<&Outer::delta>("delta"),
                                            field<&Outer::small>("small"),
                                        });
  return spec;
}

// A record that skips keys it does not know, values and all.
struct Loose {
  double a = 0;
  bool operator==(const Loose&) const = default;
};
const RecordSpec& json_record(Tag<Loose>) {
  // With skip_unknown, keys outside the table are passed over along with their values. The skipped
  // value still has to be well-formed JSON within the nesting limit.
  static const RecordSpec spec("Loose", {field<&Loose::a>("a")}, RecordSpec::Options{.skip_unknown = true});
  return spec;
}

// A field with a second spelling.
struct Aliased {
  double well = 0;
  double z = 0;
  bool operator==(const Aliased&) const = default;
};
const RecordSpec& json_record(Tag<Aliased>) {
  // with_alias adds a second key for the same member. Reading "black_hole" fills well, the writer
  // uses "well", and giving both keys is a duplicate of `well`.
  static const RecordSpec spec("Aliased", {field<&Aliased::well>("well").with_alias("black_hole"),
                                           field<&Aliased::z>("z")});
  return spec;
}

struct One {
  double a = 0;
  bool operator==(const One&) const = default;
};
const RecordSpec& json_record(Tag<One>) {
  // One and Two exist to check the unknown-field wording with exactly one expected key and with
  // two.
  static const RecordSpec spec("One", {field<&One::a>("a")});
  return spec;
}

struct Two {
  double a = 0;
  double b = 0;
  bool operator==(const Two&) const = default;
};
const RecordSpec& json_record(Tag<Two>) {
  static const RecordSpec spec("Two", {field<&Two::a>("a"), field<&Two::b>("b")});
  return spec;
}

// A ship class member written beside ordinary ones.
struct Classy {
  std::string id;
  ShipClass cls = ShipClass::fighter;
  bool operator==(const Classy&) const = default;
};
const RecordSpec& json_record(Tag<Classy>) {
  // The key "class" differs from the member name cls. The reader takes a ship class name as a
  // string or in the one-key object form.
  static const RecordSpec spec("Classy", {field<&Classy::id>("id"), field<&Classy::cls>("class")});
  return spec;
}

// A named value that its document takes as a string only, and a record that is one of two kinds
// told apart by a tag inside it.
enum class Shade : uint8_t { light, dark };
std::span<const std::string_view> json_names(Tag<Shade>) {
  static constexpr std::array<std::string_view, 2> names = {"light", "dark"};
  return names;
}
// StringOnly makes shade refuse even {"dark":null}, which Colour accepts under the default form.
constexpr NameForm json_name_form(Tag<Shade>) { return NameForm::StringOnly; }

struct Dot {
  double r = 1;
  bool operator==(const Dot&) const = default;
};
const RecordSpec& json_record(Tag<Dot>) {
  // This name appears in messages, e.g. the array form's "expected struct variant Mark::Bar with 2
  // elements".
  static const RecordSpec spec("variant Mark::Dot", {field<&Dot::r>("r")});
  return spec;
}

struct Bar {
  std::array<double, 2> ends{};
  uint32_t n = 3;
  bool operator==(const Bar&) const = default;
};
const RecordSpec& json_record(Tag<Bar>) {
  // ends is required, and n defaults to 3, so ["bar",[1,2]] reads n as 3.
  static const RecordSpec spec("variant Mark::Bar", {field<&Bar::ends>("ends").required(), field<&Bar::n>("n")});
  return spec;
}

struct Mark {
  // The alternative held decides the kind, and the writer emits the matching tag.
  std::variant<Dot, Bar> shape;
  bool operator==(const Mark&) const = default;
};
const TaggedSpec& json_tagged(Tag<Mark>) {
  // The tag names follow the order of the variant's alternatives: "dot" for Dot at index 0 and
  // "bar" for Bar at index 1. "kind" is the key that carries the tag, and "Mark" is how messages
  // name the type, as "internally tagged enum Mark".
  static const TaggedSpec spec("Mark", "kind", {"dot", "bar"}, tagged_kinds<&Mark::shape>(),
                               tagged_access<&Mark::shape>());
  return spec;
}

struct Sheet {
  std::vector<Mark> marks;
  Shade shade = Shade::light;
  bool operator==(const Sheet&) const = default;
};
const RecordSpec& json_record(Tag<Sheet>) {
  // Sheet puts a list of tagged records beside a string-only named value, so both can be tested
  // inside one document.
  static const RecordSpec spec("Sheet", {field<&Sheet::marks>("marks"), field<&Sheet::shade>("shade")});
  return spec;
}

namespace {

// The keys are in spec order, matching how unknown-field messages list them.
constexpr const char* kOuterKeys =
    "one of `schema_version`, `id`, `speed`, `gain`, `limit`, `items`, `pos`, `colour`, `slots`, `note`, "
    "`flag`, `delta`, `small`";

// Each case pairs one input with the full message expected, position included.
struct ErrorCase {
  std::string text;
  std::string error;
};

class OuterErrors : public ::testing::TestWithParam<ErrorCase> {};

// The whole message is compared as text, and a failing case prints its input.
TEST_P(OuterErrors, ReportExactTextAndPosition) {
  const ErrorCase& c = GetParam();
  auto r = read_document<Outer>(c.text);
  ASSERT_FALSE(r.has_value()) << "accepted: " << c.text;
  EXPECT_EQ(r.error(), c.error) << "input: " << c.text;
}

// Each message ends with the line and column of the last character read when the fault was found.
// In {"id":"a","Id":1} the unknown key is caught at column 14, its closing quote, before its value
// is read. In {"speed":1} the missing field shows at column 11, the closing brace, since absence
// is known only there. For the array form, [] and [1] both report 1, the index from 0 of id, the
// first required field.
INSTANTIATE_TEST_SUITE_P(
    Table, OuterErrors,
    ::testing::Values(
        // Keys are compared byte for byte: a capital makes an unknown key.
        ErrorCase{R"({"id":"a","Id":1})", std::string("unknown field `Id`, expected ") + kOuterKeys + " at line 1 column 14"},
        ErrorCase{"{\n  \"id\": \"a\",\n  \"Id\" : 1\n}", std::string("unknown field `Id`, expected ") + kOuterKeys + " at line 3 column 7"},
        // A repeated key fails even with an equal value, before its value is read.
        ErrorCase{R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14"},
        // The first absent required field is reported where the object closes.
        ErrorCase{R"({"speed":1})", "missing field `id` at line 1 column 11"},
        ErrorCase{"{\n  \"schema_version\": 1,\n  \"speed\": 2\n}", "missing field `id` at line 4 column 1"},
        // A bad value is reported before an absent key.
        ErrorCase{R"({"speed":"x"})", "invalid type: string \"x\", expected f64 at line 1 column 12"},
        // null is none only for optional fields; a defaulted field refuses it.
        ErrorCase{R"({"id":"a","speed":null})", "invalid type: null, expected f64 at line 1 column 22"},
        ErrorCase{R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
        ErrorCase{R"({"id":"a","speed":true})", "invalid type: boolean `true`, expected f64 at line 1 column 22"},
        ErrorCase{R"({"id":"a","speed":[1]})", "invalid type: sequence, expected f64 at line 1 column 18"},
        ErrorCase{R"({"id":"a","speed":{}})", "invalid type: map, expected f64 at line 1 column 18"},
        // Integers keep their kind: an integer field refuses a fraction or an exponent.
        ErrorCase{R"({"id":"a","schema_version":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 30"},
        ErrorCase{R"({"id":"a","schema_version":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 30"},
        ErrorCase{R"({"id":"a","schema_version":-0.0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 31"},
        ErrorCase{R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        // Spelled as an integer, a number past 64 bits is still an integer: out of range.
        ErrorCase{R"({"id":"a","schema_version":18446744073709551616})",
                  "invalid value: integer `18446744073709551616`, expected u32 at line 1 column 47"},
        ErrorCase{R"({"id":"a","delta":-9223372036854775809})",
                  "invalid value: integer `-9223372036854775809`, expected i32 at line 1 column 38"},
        ErrorCase{R"({"id":"a","small":1000000000000000000000000000000})",
                  "invalid value: integer `1000000000000000000000000000000`, expected u8 at line 1 column 49"},
        ErrorCase{R"({"schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        ErrorCase{R"({"id":"a","small":256})", "invalid value: integer `256`, expected u8 at line 1 column 21"},
        ErrorCase{R"({"id":"a","delta":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 28"},
        ErrorCase{R"({"id":"a","delta":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 29"},
        ErrorCase{R"({"id":"a","flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 18"},
        ErrorCase{R"({"id":"a","items":{}})", "invalid type: map, expected a sequence at line 1 column 18"},
        ErrorCase{R"({"id":"a","slots":[]})", "invalid type: sequence, expected a map at line 1 column 18"},
        // Array form: the place of the first missing required field, counted from 0.
        ErrorCase{"[]", "invalid length 1, expected struct Outer with 13 elements at line 1 column 2"},
        ErrorCase{"[1]", "invalid length 1, expected struct Outer with 13 elements at line 1 column 3"},
        ErrorCase{R"([1,"a",2,3,null,[],[1,2,3],"red",{},null,true,-5,7,0])", "trailing characters at line 1 column 52"},
        ErrorCase{R"([1,"a",2,3,null,[],[1,2,3],"red",{},null,true,-5,7,])", "trailing comma at line 1 column 52"},
        ErrorCase{"5", "invalid type: integer `5`, expected struct Outer at line 1 column 1"},
        ErrorCase{"\"x\"", "invalid type: string \"x\", expected struct Outer at line 1 column 3"},
        // Fixed arrays: exactly three numbers.
        ErrorCase{R"({"id":"a","pos":[1,2]})", "invalid length 2, expected an array of length 3 at line 1 column 21"},
        ErrorCase{R"({"id":"a","pos":[1,2,3,4]})", "invalid length 4, expected an array of length 3 at line 1 column 25"},
        ErrorCase{R"({"id":"a","pos":7})", "invalid type: integer `7`, expected an array of length 3 at line 1 column 17"},
        ErrorCase{R"({"id":"a","pos":[1,2,3,"x"]})", "invalid type: string \"x\", expected f64 at line 1 column 26"},
        // Named values: exact names, a string or {"name": null}; other JSON types read "expected value".
        ErrorCase{R"({"id":"a","colour":"Red"})", "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 24"},
        ErrorCase{R"({"id":"a","colour":5})", "expected value at line 1 column 20"},
        ErrorCase{R"({"id":"a","colour":{"Red":null}})", "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 25"},
        // Nested records report from inside.
        ErrorCase{R"({"id":"a","items":[{"x":1}]})", "missing field `n` at line 1 column 26"},
        ErrorCase{R"({"id":"a","items":[{"n":1,"q":2}]})", "unknown field `q`, expected `x` or `n` at line 1 column 29"},
        ErrorCase{R"({"id":"a","items":[[]]})", "invalid length 1, expected struct Inner with 2 elements at line 1 column 21"},
        ErrorCase{R"({"id":"a"} x)", "trailing characters at line 1 column 12"}));

TEST(Records, MinusZeroIsTheIntegerZero) {
  // -0 spelled as an integer reads as zero in unsigned and signed fields alike, while -0.0 is
  // refused as floating point in the table above.
  auto r = read_document<Outer>(R"({"id":"a","schema_version":-0,"delta":-0,"small":-0})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->schema_version, 0u);
  EXPECT_EQ(r->delta, 0);
  EXPECT_EQ(r->small, 0);
}

class SheetErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SheetErrors, ReportExactTextAndPosition) {
  const ErrorCase& c = GetParam();
  // The same exact-text check as for Outer, run on Sheet documents.
  auto r = read_document<Sheet>(c.text);
  ASSERT_FALSE(r.has_value()) << "accepted: " << c.text;
  EXPECT_EQ(r.error(), c.error) << "input: " << c.text;
}

// With the tag after the fields, {"r":"x","kind":7} reports the tag at column 27, while
// {"r":"x","kind":"dot"} reports the bad r at column 18, where "x" ends. The tag is therefore
// settled first, and earlier values are then checked against its kind at their own positions. In
// the array form, ["bar"] reports length 0, since the kind's values are counted after the tag.
INSTANTIATE_TEST_SUITE_P(
    Table, SheetErrors,
    ::testing::Values(
        // A string-only name: any other JSON value is the wrong type.
        ErrorCase{R"({"shade":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 10"},
        ErrorCase{R"({"shade":null})", "invalid type: null, expected variant identifier at line 1 column 13"},
        ErrorCase{R"({"shade":["dark"]})", "invalid type: sequence, expected variant identifier at line 1 column 9"},
        ErrorCase{R"({"shade":{"dark":null}})", "invalid type: map, expected variant identifier at line 1 column 9"},
        ErrorCase{R"({"shade":"Dark"})", "unknown variant `Dark`, expected `light` or `dark` at line 1 column 15"},
        // The tag: missing, repeated, not a name, unknown; wherever it stands.
        ErrorCase{R"({"marks":[{"r":2}]})", "missing field `kind` at line 1 column 17"},
        ErrorCase{R"({"marks":[{"kind":"dot","kind":"dot"}]})", "duplicate field `kind` at line 1 column 30"},
        ErrorCase{R"({"marks":[{"r":"x","kind":7}]})", "invalid type: integer `7`, expected variant identifier at line 1 column 27"},
        ErrorCase{R"({"marks":[{"r":2,"kind":"box"}]})", "unknown variant `box`, expected `dot` or `bar` at line 1 column 29"},
        ErrorCase{R"({"marks":[{"r":"x","kind":"dot"}]})", "invalid type: string \"x\", expected f64 at line 1 column 18"},
        // The kind's own keys; the other kind's keys are unknown.
        ErrorCase{R"({"marks":[{"kind":"dot","ends":[1,2]}]})", "unknown field `ends`, expected `r` at line 1 column 30"},
        ErrorCase{R"({"marks":[{"kind":"bar"}]})", "missing field `ends` at line 1 column 24"},
        // Array form: the tag, then the kind's values.
        ErrorCase{R"({"marks":[[]]})", "missing field `kind` at line 1 column 12"},
        ErrorCase{R"({"marks":[["bar"]]})", "invalid length 0, expected struct variant Mark::Bar with 2 elements at line 1 column 17"},
        ErrorCase{R"({"marks":[["dot",1,2]]})", "trailing characters at line 1 column 20"},
        ErrorCase{R"({"marks":[[1]]})", "invalid type: integer `1`, expected variant identifier at line 1 column 12"},
        ErrorCase{R"({"marks":[5]})", "invalid type: integer `5`, expected internally tagged enum Mark at line 1 column 11"}));

TEST(Records, TaggedRecordsReadBothFormsAndWriteTheTagFirst) {
  // Four marks mix the forms: an object with the tag last, an array with n left to its default, a
  // full object, and an array holding only the tag.
  auto r = read_document<Sheet>(
      R"({"marks":[{"r":2,"kind":"dot"},["bar",[1,2]],{"kind":"bar","ends":[3,4],"n":5},["dot"]],"shade":"dark"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  Sheet want;
  want.marks = {{Dot{2}}, {Bar{{1, 2}, 3}}, {Bar{{3, 4}, 5}}, {Dot{}}};
  want.shade = Shade::dark;
  EXPECT_EQ(*r, want);
  // In compact output the tag leads each object, whatever order it was read in. Doubles keep their
  // .0, n prints as an integer, and reading the text back gives the same Sheet.
  const std::string text = write_compact(*r);
  EXPECT_EQ(text,
            R"({"marks":[{"kind":"dot","r":2.0},{"kind":"bar","ends":[1.0,2.0],"n":3},{"kind":"bar","ends":[3.0,4.0],"n":5},)"
            R"({"kind":"dot","r":1.0}],"shade":"dark"})");
  auto back = read_document<Sheet>(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, want);
}

TEST(Records, ArrayFormFillsDefaultsAfterTheLastValue) {
  // Only the first two places are given, so the other eleven members keep their initializers, and
  // the result equals a default Outer with those two set.
  auto r = read_document<Outer>(R"([2, "x"])");
  ASSERT_TRUE(r.has_value()) << r.error();
  Outer want;
  want.schema_version = 2;
  want.id = "x";
  EXPECT_EQ(*r, want);
  // All 13 values come in spec order. [[1,2]] fills items with one Inner in array form (x 1, n 2),
  // and "n" at index 9 fills note.
  auto full = read_document<Outer>(R"([1,"a",2,3,null,[[1,2]],[1,2,3],"blue",{"k":1},"n",true,-5,7])");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->items, (std::vector<Inner>{{1, 2}}));
  EXPECT_EQ(full->colour, Colour::blue);
  EXPECT_EQ(full->note, "n");
  EXPECT_EQ(full->small, 7);
}

TEST(Records, NullAndAbsenceOfOptionalFieldsAreNone) {
  // null and absence both leave optionals empty. speed and gain are absent, so they keep 150.0 and
  // 0.3f.
  auto r = read_document<Outer>(R"({"id":"a","limit":null,"note":null})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->limit.has_value());
  EXPECT_FALSE(r->note.has_value());
  EXPECT_EQ(r->speed, 150.0);
  EXPECT_EQ(r->gain, 0.3f);
}

TEST(Records, NamedValueInObjectForm) {
  // Under the default form, {"green":null} reads as green. A non-null value fails as "expected
  // unit variant" at column 29, where the 1 stands.
  auto r = read_document<Outer>(R"({"id":"a","colour":{"green":null}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->colour, Colour::green);
  auto bad = read_document<Outer>(R"({"id":"a","colour":{"green":1}})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "invalid type: integer `1`, expected unit variant at line 1 column 29");
}

TEST(Records, MapKeepsLastValueOfRepeatedKeyOrderedByKey) {
  // A map accepts a repeated key and keeps the later value, unlike record fields, where a repeat
  // fails. std::map then orders a before b.
  auto r = read_document<Outer>(R"({"id":"a","slots":{"b":1,"a":2,"b":3}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->slots, (std::map<std::string, double>{{"a", 2}, {"b", 3}}));
}

TEST(Records, UnknownKeyWordingForOneAndTwoKeys) {
  // One expected key is named alone, two are joined with "or", and more are listed after "one of".
  auto one = read_document<One>(R"({"b":1})");
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error(), "unknown field `b`, expected `a` at line 1 column 4");
  auto two = read_document<Two>(R"({"c":1})");
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error(), "unknown field `c`, expected `a` or `b` at line 1 column 4");
}

TEST(Records, AliasFillsTheSameFieldAndCountsAsADuplicate) {
  // The value arrives under the alias but is written back under the main key.
  auto r = read_document<Aliased>(R"({"black_hole":2})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->well, 2);
  EXPECT_EQ(write_compact(*r), R"({"well":2.0,"z":0.0})");
  auto dup = read_document<Aliased>(R"({"well":1,"black_hole":2})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error(), "duplicate field `well` at line 1 column 22");
  auto unknown = read_document<Aliased>(R"({"wel":1})");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "unknown field `wel`, expected one of `black_hole`, `well`, `z` at line 1 column 6");
}

TEST(Records, SkippingRecordIgnoresUnknownKeysWithTheirValues) {
  // The skipped values nest arrays and objects several levels deep, and only a is kept.
  auto r = read_document<Loose>(R"({"b":[1,{"c":[2,{}]},"x"],"a":3,"d":{"e":null}})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->a, 3);
  auto bad = read_document<Loose>(R"({"b":[1,}],"a":3})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "expected value at line 1 column 9");
  // Ten thousand open brackets are stopped by the nesting limit with a recursion error, well
  // before the text ends.
  auto deep = read_document<Loose>("{\"b\":" + std::string(10000, '[') + "}");
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 132");
}

TEST(Records, PrettyWriterLayout) {
  // The pretty form indents two spaces per level, puts ": " after keys and ends with a newline.
  // limit is absent since it is empty, and note appears as null because of write_null.
  Outer o;
  o.id = "fighter";
  o.items = {{2, 3}};
  o.pos = {1, -0.5, 1e-7};
  o.colour = Colour::blue;
  o.slots = {{"primary", 2}};
  o.small = 4;
  EXPECT_EQ(write_pretty(o),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"id\": \"fighter\",\n"
            "  \"speed\": 150.0,\n"
            "  \"gain\": 0.3,\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"x\": 2.0,\n"
            "      \"n\": 3\n"
            "    }\n"
            "  ],\n"
            "  \"pos\": [\n"
            "    1.0,\n"
            "    -0.5,\n"
            "    1e-7\n"
            "  ],\n"
            "  \"colour\": \"blue\",\n"
            "  \"slots\": {\n"
            "    \"primary\": 2.0\n"
            "  },\n"
            "  \"note\": null,\n"
            "  \"flag\": false,\n"
            "  \"delta\": 0,\n"
            "  \"small\": 4\n"
            "}\n");
  // For a default Outer, the empty items is left out, but the empty slots is written as {}, since
  // only items has skip_if_empty.
  Outer empty_lists;
  empty_lists.id = "x";
  const std::string text = write_pretty(empty_lists);
  EXPECT_NE(text.find("\"slots\": {},"), std::string::npos) << text;
  EXPECT_EQ(text.find("items"), std::string::npos) << text;
}

TEST(Records, ShipClassMemberWriter) {
  // A bare Writer lays out like the pretty form but without the final newline.
  // write_ship_class_name writes key and name as one member; the second writer shows it adds no
  // comma when the member comes first.
  Writer w;
  w.begin_object();
  w.key("id");
  w.string("a");
  write_ship_class_name(w, "class", ShipClass::frigate);
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"id\": \"a\",\n  \"class\": \"frigate\"\n}");
  Writer first;
  first.begin_object();
  write_ship_class_name(first, "class", ShipClass::capital);
  first.end_object();
  EXPECT_EQ(first.text(), "{\n  \"class\": \"capital\"\n}");
  // Reading accepts the one-key object form of a class name and refuses a capitalised name.
  auto r = read_document<Classy>(R"({"class":{"fighter":null}})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->cls, ShipClass::fighter);
  auto bad = read_document<Classy>(R"({"class":"Fighter"})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(),
            "unknown variant `Fighter`, expected one of `fighter`, `corvette`, `frigate`, `capital` at line 1 column 18");
}

TEST(Records, WriteThenReadGivesAnEqualValue) {
  Outer o;
  o.schema_version = 7;
  // The id needs escaping for a quote, a backslash, a tab, a newline and a control byte, and it
  // keeps a UTF-8 é as it is.
  o.id = "quote\" slash\\ tab\t nl\n ctl\x01 utf8 \xc3\xa9";
  o.speed = 0.1 + 0.2;
  o.gain = 3.3333334e-5f;
  o.limit = -1.7976931348623157e308;
  // 5e-324 is the smallest subnormal, and 4294967295 is the largest u32.
  o.items = {{5e-324, 0}, {123456.789, 4294967295u}};
  o.pos = {1e16, 1e15, -0.0};
  o.colour = Colour::green;
  o.slots = {{"a", 1e-5}, {"b", 9.999999999999999e-6}, {"c", 1.5e20}};
  o.note = "";
  o.flag = true;
  // 2147483648 does not fit in int, so -2147483648 would negate a wider type; subtracting 1 from
  // -2147483647 stays in int.
  o.delta = -2147483647 - 1;
  o.small = 255;
  for (const bool pretty : {true, false}) {
    const std::string text = pretty ? write_pretty(o) : write_compact(o);
    auto back = read_document<Outer>(text);
    ASSERT_TRUE(back.has_value()) << back.error() << "\n" << text;
    EXPECT_EQ(*back, o) << text;
    // -0.0 compares equal to 0.0, so operator== cannot see a lost sign; signbit checks it
    // separately.
    EXPECT_TRUE(std::signbit(back->pos[2]));
  }
}

}  // namespace
}  // namespace record_test
}  // namespace hv::json::testing
