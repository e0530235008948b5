// Values of any shape: what reading keeps, how values are built, copied and moved, and large
// containers, which take their reading buffer whole.
#include <gtest/gtest.h>

#include <string>

#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"

namespace hv::json {
namespace value_test {
namespace {

std::string compact(const Value& v) {
  Writer w(false);
  v.write(w);
  return w.take();
}

const std::string kLongText = "a text longer than the fourteen bytes kept inside a value";

TEST(Values, BuiltByHandEqualsWhatIsRead) {
  Value::Object o;
  o.emplace_back("short", Value("abc"));
  o.emplace_back("exactly 14 byt", Value(std::string(14, 'x')));
  o.emplace_back(kLongText, Value(kLongText));
  o.emplace_back("list", Value(Value::Array{Value(true), Value(), Value(Number::from_i64(-3)), Value(Value::Array{})}));
  o.emplace_back("empty", Value(Value::Object{}));
  const Value built(std::move(o));
  const std::string text = compact(built);
  EXPECT_EQ(text, R"({"short":"abc","exactly 14 byt":"xxxxxxxxxxxxxx",")" + kLongText + R"(":")" + kLongText +
                      R"(","list":[true,null,-3,[]],"empty":{}})");
  auto read = parse_value(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, built);
  EXPECT_EQ(*read->find(kLongText)->as_string(), kLongText);
  EXPECT_EQ(read->find("list")->as_array()->size(), 4u);
  EXPECT_FALSE(read->find("list")->as_object());
  EXPECT_FALSE(read->find("short")->as_number());
}

TEST(Values, CopiesAreDeepAndMovesLeaveNull) {
  auto original = parse_value(R"({"a": [1, "x", {"b": ")" + kLongText + R"("}], "c": ")" + kLongText + R"("})");
  ASSERT_TRUE(original.has_value());
  Value copy = *original;
  EXPECT_EQ(copy, *original);
  *original = Value(false);
  EXPECT_EQ(*(*copy.find("a")->as_array())[2].find("b")->as_string(), kLongText);

  Value moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // a value moved from is left null
  EXPECT_EQ(*moved.find("c")->as_string(), kLongText);

  // A value takes one of its own members: the member is read before the old value goes.
  Value member = *moved.find("a");
  moved = *moved.find("a");
  EXPECT_EQ(moved, member);
  moved = std::move(member);
  EXPECT_EQ(moved.as_array()->size(), 3u);
}

TEST(Values, NumbersKeepTheirKindAndEqualityFollowsIt) {
  auto v = parse_value("[1, 1.0, -1, -0, 18446744073709551615]");
  ASSERT_TRUE(v.has_value());
  const Value::Elements& e = *v->as_array();
  EXPECT_EQ(*e[0].as_number(), Number::from_u64(1));
  EXPECT_EQ(*e[1].as_number(), Number::from_f64(1.0));
  EXPECT_EQ(*e[2].as_number(), Number::from_i64(-1));
  EXPECT_EQ(*e[4].as_number(), Number::from_u64(18446744073709551615u));
  EXPECT_FALSE(e[0] == e[1]);
  EXPECT_EQ(compact(*v), "[1,1.0,-1,-0.0,18446744073709551615]");
}

TEST(Values, LargeContainersReadWhole) {
  // Big enough that the outer array, the first inner one and the object take their reading
  // buffers whole; the second inner one, which does not start at the bottom of its buffer, is
  // copied out of it.
  std::string text = "[[";
  for (int k = 0; k < 20000; ++k) text += (k ? "," : "") + std::to_string(k);
  text += "],[";
  for (int k = 0; k < 9000; ++k) text += (k ? ",\"" : "\"") + std::to_string(k) + kLongText + "\"";
  text += "],{";
  for (int k = 0; k < 5000; ++k) text += "\"k" + std::to_string(k % 4000) + "\":" + std::to_string(k) + ",";
  text += "\"end\":null}";
  for (int k = 0; k < 6000; ++k) text += ",[" + std::to_string(k) + "]";
  text += "]";
  auto v = parse_value(text);
  ASSERT_TRUE(v.has_value()) << v.error();
  const Value::Elements& outer = *v->as_array();
  ASSERT_EQ(outer.size(), 6003u);
  const Value::Elements& numbers = *outer[0].as_array();
  ASSERT_EQ(numbers.size(), 20000u);
  EXPECT_EQ(*numbers[19999].as_number(), Number::from_u64(19999));
  const Value::Elements& texts = *outer[1].as_array();
  ASSERT_EQ(texts.size(), 9000u);
  EXPECT_EQ(*texts[8999].as_string(), "8999" + kLongText);
  // A repeated key keeps its last value at its first place.
  const Value::Entries& members = *outer[2].as_object();
  ASSERT_EQ(members.size(), 4001u);
  EXPECT_EQ(members[7].first, "k7");
  EXPECT_EQ(*members[7].second.as_number(), Number::from_u64(4007));
  EXPECT_EQ(*members[3999].second.as_number(), Number::from_u64(3999));
  EXPECT_EQ(members[4000].first, "end");
  EXPECT_EQ(*(*outer[6002].as_array())[0].as_number(), Number::from_u64(5999));

  auto again = parse_value(compact(*v));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *v);
}

TEST(Values, AFailureLateInALargeDocumentGivesItsPosition) {
  std::string text = "[";
  for (int k = 0; k < 10000; ++k) text += "{\"k\":[\"" + kLongText + "\"]},";
  text += "{\"k\":[1,]}]";
  auto v = parse_value(text);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), "trailing comma at line 1 column " + std::to_string(text.size() - 2));
}

}  // namespace
}  // namespace value_test
}  // namespace hv::json
