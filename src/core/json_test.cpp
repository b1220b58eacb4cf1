/*
 * Tests pin the exact output of encodeJson (tab indentation, escapes, shortest numbers, member
 * order), check that parsing keeps document order, and check how RecordReader handles members that
 * are missing, null, repeated, differently cased, mistyped or out of range. Each form test
 * compares whole encoded strings, so any change to spacing or escaping breaks it.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace activation {
namespace {

// Returns the text, or "" after recording a test failure, so callers can compare plain strings
// without unwrapping the Result.
std::string encode(const Json& value) {
  auto text = encodeJson(value);
  EXPECT_TRUE(text.ok()) << text.error();
  return text.ok() ? *text : "";
}

TEST(JsonForm, SingleMemberObjectIsTabIndentedWithoutFinalNewline) {
  Json value = Json::object();
  value["activated"] = "passed";
  EXPECT_EQ(encode(value), "{\n\t\"activated\": \"passed\"\n}");
}

// Members keep insertion order (z before a), and an empty object or array is written as {} or []
// on one line instead of being broken across lines.
TEST(JsonForm, NestingEmptyValuesAndDocumentOrder) {
  Json value = Json::object();
  value["z"] = Json::array({1, Json::object({{"b", true}, {"a", nullptr}})});
  value["a"] = Json::object();
  value["e"] = Json::array();
  value["n"] = nullptr;
  EXPECT_EQ(encode(value),
            "{\n\t\"z\": [\n\t\t1,\n\t\t{\n\t\t\t\"b\": true,\n\t\t\t\"a\": null\n\t\t}\n\t],\n"
            "\t\"a\": {},\n\t\"e\": [],\n\t\"n\": null\n}");
}

TEST(JsonForm, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
      {"quote\" back\\", R"("quote\" back\\")"},
      {"line\nreturn\rtab\t", R"("line\nreturn\rtab\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(Json(c.in)), c.out) << c.in;
}

// float32Json(0.1f) writes 0.1, but widening the same float to double first writes
// 0.10000000149011612, the double's own shortest form. These two cases side by side show why float
// fields must go through float32Json.
TEST(JsonForm, NumbersInShortestFormAtTheirWidth) {
  struct Case {
    Json in;
    std::string out;
  } cases[] = {
      {float32Json(0.1f), "0.1"},
      {float32Json(85.5f), "85.5"},
      {float32Json(36.6f), "36.6"},
      {float32Json(0.0f), "0"},
      {float32Json(100.0f), "100"},
      {Json(0.1), "0.1"},
      {Json(static_cast<double>(0.1f)), "0.10000000149011612"},
      {Json(1e21), "1e+21"},
      {Json(1e-7), "1e-7"},
      {Json(-2.5), "-2.5"},
      {Json(123456789), "123456789"},
      {Json(-7), "-7"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.in), c.out);
}

// Infinity makes encodeJson fail instead of producing text.
TEST(JsonForm, NonFiniteNumberCannotBeEncoded) {
  EXPECT_FALSE(encodeJson(Json(std::numeric_limits<double>::infinity())).ok());
}

// Byte order puts uppercase "B" (0x42) before both lowercase "a" and "b".
TEST(JsonForm, SortedByKeyOrdersMembersByBytes) {
  Json value = Json::object();
  value["b"] = 1;
  value["B"] = 2;
  value["a"] = 3;
  EXPECT_EQ(encode(sortedByKey(value)), "{\n\t\"B\": 2,\n\t\"a\": 3,\n\t\"b\": 1\n}");
}

// Objects nested inside objects and arrays keep their parsed order (y before b, k before c), so
// the ordering holds at every level.
TEST(JsonParse, OrderedObjectKeepsDocumentOrderAtEveryLevel) {
  auto value = parseJson(R"({"z": {"y": 1, "b": 2}, "a": [{"k": 1, "c": 2}]})");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(encode(*value),
            "{\n\t\"z\": {\n\t\t\"y\": 1,\n\t\t\"b\": 2\n\t},\n\t\"a\": [\n\t\t{\n\t\t\t\"k\": 1,"
            "\n\t\t\t\"c\": 2\n\t\t}\n\t]\n}");
}

// "Server" matches "server" regardless of case, the null timeout leaves 7, and the later LED_MODE
// "b" overrides "a". The unknown key is ignored and the absent key keeps "kept", and none of this
// counts as an error.
TEST(RecordReader, MissingUnknownNullAndCaseInsensitiveKeys) {
  auto value = parseJson(R"({"Server": "x", "unknown": 1, "timeout": null, "led_mode": "a",
                             "LED_MODE": "b"})");
  ASSERT_TRUE(value.ok());
  RecordReader reader(*value);
  std::string server, mode, missing = "kept";
  int64_t timeout = 7;
  reader.read("server", &server);
  reader.read("timeout", &timeout);
  reader.read("led_mode", &mode);
  reader.read("missing", &missing);
  EXPECT_TRUE(reader.status().ok());
  EXPECT_EQ(server, "x");
  EXPECT_EQ(timeout, 7);
  EXPECT_EQ(mode, "b");  // the later of two matching keys wins
  EXPECT_EQ(missing, "kept");
}

// Fields a, c and d each get the wrong type (a number for a string, a fraction for an integer,
// numbers for a string list), yet b is still read. The error message names "a" because fail keeps
// only the first error.
TEST(RecordReader, WrongTypeLeavesTheFieldAndReadsTheOthers) {
  auto value = parseJson(R"({"a": 5, "b": "text", "c": 1.5, "d": [1]})");
  ASSERT_TRUE(value.ok());
  RecordReader reader(*value);
  std::string a = "old", b;
  int64_t c = 0;
  std::vector<std::string> d{"old"};
  reader.read("a", &a);
  reader.read("b", &b);
  reader.read("c", &c);
  reader.read("d", &d);
  EXPECT_FALSE(reader.status().ok());
  EXPECT_NE(reader.status().message().find("\"a\""), std::string::npos);
  EXPECT_EQ(a, "old");
  EXPECT_EQ(b, "text");
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, std::vector<std::string>{"old"});
}

// The values 3.5e38 and -1e39 exceed the float range and leave their fields unchanged, while
// 3.4e38 fits. The value 1e-50 is accepted and becomes 0, so only a magnitude above the largest
// float is rejected.
TEST(RecordReader, FloatBeyondItsRangeIsAnErrorAndLeavesTheField) {
  auto value = parseJson(R"({"high": 3.5e38, "low": -1e39, "largest": 3.4e38, "tiny": 1e-50})");
  ASSERT_TRUE(value.ok());
  RecordReader reader(*value);
  float high = 1, low = 2, largest = 0, tiny = 5;
  reader.read("high", &high);
  reader.read("low", &low);
  reader.read("largest", &largest);
  reader.read("tiny", &tiny);
  EXPECT_NE(reader.status().message().find("\"high\""), std::string::npos);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(low, 2);
  EXPECT_EQ(largest, 3.4e38f);
  EXPECT_EQ(tiny, 0.0f);
}

// A top-level array fails when the reader is constructed, and a truncated document fails to parse.
TEST(RecordReader, NotAnObjectIsAnError) {
  auto value = parseJson("[1]");
  ASSERT_TRUE(value.ok());
  EXPECT_FALSE(RecordReader(*value).status().ok());
  EXPECT_FALSE(parseJson("{\"a\": ").ok());
}

}  // namespace
}  // namespace activation
