/*
 * Tests for the JSON reading helpers that the record decoders build on. Each reader takes an
 * object and a key and returns a default when the key is absent or null. When the JSON type
 * matches, it returns the value. Otherwise it throws DecodeError, whose message quotes the key and
 * names the expected kind. pickKey chooses between a preferred and a fallback key before a read,
 * readRecordList and validateRecordList run a per-record decoder over an array, and plainText
 * renders any value as display text, which readTextList uses for its elements.
 */
#include "models/json_read.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using models::DecodeError;
using models::json::Json;
namespace json = models::json;

Json parse(const char* text) {
  return json::parse(text);
}

TEST(JsonRead, AbsentAndNullGiveTheDefault) {
  const Json object = parse(R"({"n": null})");
  // Absent and null are treated alike by every reader, including arrayAt, which returns nullptr
  // rather than throwing.
  for (const char* key : {"n", "missing"}) {
    EXPECT_EQ(json::readInt(object, key), 0);
    // The optional last argument replaces the built-in default of zero, empty text or false.
    EXPECT_EQ(json::readInt(object, key, 7), 7);
    EXPECT_EQ(json::readReal(object, key), 0.0);
    EXPECT_EQ(json::readText(object, key), QString());
    EXPECT_EQ(json::readText(object, key, "unknown"), QStringLiteral("unknown"));
    EXPECT_FALSE(json::readBool(object, key));
    EXPECT_TRUE(json::readBool(object, key, true));
    EXPECT_FALSE(json::readOptionalText(object, key).has_value());
    EXPECT_FALSE(json::readOptionalBool(object, key).has_value());
    EXPECT_TRUE(json::readTextList(object, key).isEmpty());
    EXPECT_EQ(json::arrayAt(object, key), nullptr);
  }
}

TEST(JsonRead, ScalarReadersAcceptTheirTypeOnly) {
  // big is 2^53 + 1, which a double cannot hold exactly, so reading it back exactly shows integer
  // reads keep full 64-bit precision.
  const Json object = parse(R"({"i": -12, "big": 9007199254740993, "r": 2, "f": 2.5,
                                "s": "Zoë", "b": true})");
  EXPECT_EQ(json::readInt(object, "i"), -12);
  EXPECT_EQ(json::readInt(object, "big"), 9007199254740993LL);
  // An integer literal satisfies readReal, while the failures below show that a real such as 12.0
  // never satisfies readInt.
  EXPECT_EQ(json::readReal(object, "r"), 2.0);
  EXPECT_EQ(json::readReal(object, "f"), 2.5);
  EXPECT_EQ(json::readText(object, "s"), QStringLiteral("Zoë"));
  EXPECT_TRUE(json::readBool(object, "b"));
  EXPECT_EQ(json::readOptionalText(object, "s"), QStringLiteral("Zoë"));
  EXPECT_EQ(json::readOptionalBool(object, "b"), true);

  struct Case {
    const char* body;
    void (*read)(const Json&);
    const char* expectedText;
  };
  // Each case reads key "k" with one reader against a wrong type. 1e3 is refused as an integer
  // even though it is whole, and 9223372036854775808 is one past the int64 maximum, so it is
  // refused rather than wrapped.
  const std::vector<Case> failures = {
      {R"({"k": 12.0})", [](const Json& o) { (void)json::readInt(o, "k"); }, "an integer"},
      {R"({"k": 1e3})", [](const Json& o) { (void)json::readInt(o, "k"); }, "an integer"},
      {R"({"k": "12"})", [](const Json& o) { (void)json::readInt(o, "k"); }, "an integer"},
      {R"({"k": 9223372036854775808})", [](const Json& o) { (void)json::readInt(o, "k"); },
       "an integer"},
      {R"({"k": true})", [](const Json& o) { (void)json::readReal(o, "k"); }, "a number"},
      {R"({"k": "2.5"})", [](const Json& o) { (void)json::readReal(o, "k"); }, "a number"},
      {R"({"k": 5})", [](const Json& o) { (void)json::readText(o, "k"); }, "a string"},
      {R"({"k": []})", [](const Json& o) { (void)json::readOptionalText(o, "k"); }, "a string"},
      {R"({"k": "true"})", [](const Json& o) { (void)json::readBool(o, "k"); }, "a boolean"},
      {R"({"k": 1})", [](const Json& o) { (void)json::readOptionalBool(o, "k"); }, "a boolean"},
      {R"({"k": "a"})", [](const Json& o) { (void)json::readTextList(o, "k"); }, "an array"},
      {R"({"k": {}})", [](const Json& o) { (void)json::arrayAt(o, "k"); }, "an array"},
  };
  for (const Case& c : failures) {
    const Json o = parse(c.body);
    try {
      c.read(o);
      // Reaching this line means the reader returned normally, which counts as a failure.
      ADD_FAILURE() << c.body << " was accepted";
    } catch (const DecodeError& error) {
      const std::string text = error.what();
      // The message must quote the key and include the expected kind, such as "an integer".
      EXPECT_NE(text.find("\"k\""), std::string::npos) << text;
      EXPECT_NE(text.find(c.expectedText), std::string::npos) << text;
    }
  }
}

TEST(JsonRead, SecondKeyIsReadOnlyWhenTheFirstIsAbsentOrNull) {
  struct Case {
    const char* body;
    std::int64_t expected;
  };
  // pickKey returns the first key unless that key is absent or null. When both are null, the
  // second key is read and yields the default 0.
  const std::vector<Case> cases = {
      {R"({"retryCount": 3, "retry_count": 9})", 3},
      {R"({"retryCount": null, "retry_count": 9})", 9},
      {R"({"retry_count": 9})", 9},
      {R"({"retryCount": null, "retry_count": null})", 0},
      {R"({})", 0},
  };
  for (const Case& c : cases) {
    const Json o = parse(c.body);
    EXPECT_EQ(json::readInt(o, json::pickKey(o, "retryCount", "retry_count")), c.expected)
        << c.body;
  }
  // A wrong type under the first key fails even though the second is good.
  const Json wrongFirst = parse(R"({"retryCount": "3", "retry_count": 9})");
  EXPECT_THROW(
      (void)json::readInt(wrongFirst, json::pickKey(wrongFirst, "retryCount", "retry_count")),
      DecodeError);
  // The second key is validated when it is the one read.
  const Json wrongSecond = parse(R"({"retry_count": 2.0})");
  EXPECT_THROW(
      (void)json::readInt(wrongSecond, json::pickKey(wrongSecond, "retryCount", "retry_count")),
      DecodeError);
}

// A minimal record decoder used to drive the list helpers; an empty object yields count 0.
struct Pair {
  std::int64_t count = 0;
  static Pair fromJson(const Json& object) { return {json::readInt(object, "count")}; }
};

TEST(JsonRead, RecordListDecodesObjectsInOrderAndRejectsEverythingElse) {
  // The middle {} decodes with its default, and the output keeps the array order.
  const Json good = parse(R"({"l": [{"count": 2}, {}, {"count": 5}]})");
  const std::vector<Pair> list = json::readRecordList(good, "l", Pair::fromJson);
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[0].count, 2);
  EXPECT_EQ(list[1].count, 0);
  EXPECT_EQ(list[2].count, 5);
  EXPECT_TRUE(json::readRecordList(parse(R"({"l": null})"), "l", Pair::fromJson).empty());
  EXPECT_TRUE(json::readRecordList(parse("{}"), "l", Pair::fromJson).empty());

  // A non-object element, a null element, a non-array value, a string, and a bad field inside an
  // otherwise good record all fail.
  for (const char* body : {R"({"l": [1]})", R"({"l": [{}, null]})", R"({"l": {}})", R"({"l": "x"})",
                           R"({"l": [{"count": 1.5}]})"}) {
    EXPECT_THROW((void)json::readRecordList(parse(body), "l", Pair::fromJson), DecodeError) << body;
  }
  try {
    (void)json::readRecordList(parse(R"({"l": [{}, {"count": "2"}]})"), "l", Pair::fromJson);
    ADD_FAILURE() << "accepted";
  } catch (const DecodeError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("\"count\""), std::string::npos) << text;
    // A nested failure reports both the field key and the element path l[1], with elements counted
    // from zero.
    EXPECT_NE(text.find("l[1]"), std::string::npos) << text;
  }
}

TEST(JsonRead, ValidatedOnlyKeysAreCheckedButNotKept) {
  // validate only checks the type and keeps nothing, so it suits keys the models never store.
  const Json good = parse(R"({"i": 1, "r": 1, "t": "x", "b": false, "n": null})");
  EXPECT_NO_THROW(json::validate(good, "i", json::Kind::Integer));
  EXPECT_NO_THROW(json::validate(good, "r", json::Kind::Real));
  EXPECT_NO_THROW(json::validate(good, "t", json::Kind::Text));
  EXPECT_NO_THROW(json::validate(good, "b", json::Kind::Boolean));
  for (const json::Kind kind :
       {json::Kind::Integer, json::Kind::Real, json::Kind::Text, json::Kind::Boolean}) {
    // Null and absent pass for every Kind, just as the readers return defaults for them.
    EXPECT_NO_THROW(json::validate(good, "n", kind));
    EXPECT_NO_THROW(json::validate(good, "absent", kind));
  }
  EXPECT_THROW(json::validate(parse(R"({"i": 1.0})"), "i", json::Kind::Integer), DecodeError);
  EXPECT_THROW(json::validate(parse(R"({"r": "1"})"), "r", json::Kind::Real), DecodeError);
  EXPECT_THROW(json::validate(parse(R"({"t": 7})"), "t", json::Kind::Text), DecodeError);
  EXPECT_THROW(json::validate(parse(R"({"b": 0})"), "b", json::Kind::Boolean), DecodeError);
  // validateRecordList runs the record decoder only to check it, and throws exactly where
  // readRecordList would.
  EXPECT_NO_THROW(json::validateRecordList(parse(R"({"l": [{"count": 1}]})"), "l", Pair::fromJson));
  EXPECT_THROW(json::validateRecordList(parse(R"({"l": [{"count": true}]})"), "l", Pair::fromJson),
               DecodeError);
}

TEST(JsonRead, PlainTextFormOfEveryKindOfValue) {
  struct Case {
    const char* json;
    const char* text;
  };
  // Whole reals keep ".0" (2.0, and 1e3 becomes 1000.0), so a real never looks like an integer.
  // Fixed notation holds up to 1e20, and an exponent appears from 1e21 up and for tiny values such
  // as 1e-7, while 0.000001 stays fixed. Strings lose their quotes, and containers render
  // recursively with unquoted keys in document order.
  const std::vector<Case> cases = {
      {R"("héllo")", "héllo"},
      {R"("")", ""},
      {"0", "0"},
      {"-42", "-42"},
      {"18446744073709551615", "18446744073709551615"},
      {"2.0", "2.0"},
      {"2.5", "2.5"},
      {"-0.5", "-0.5"},
      {"0.1", "0.1"},
      {"1e3", "1000.0"},
      {"0.000001", "0.000001"},
      {"1e-7", "1e-7"},
      {"1.5e-7", "1.5e-7"},
      {"123456789.125", "123456789.125"},
      {"1e20", "100000000000000000000.0"},
      {"1e21", "1e+21"},
      {"1.2345e25", "1.2345e+25"},
      {"-0.0", "-0.0"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"([1, "a", null, [true, 2.0]])", "[1, a, null, [true, 2.0]]"},
      {R"({"z": 1, "a": {"s": "t", "l": []}})", "{z: 1, a: {s: t, l: []}}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::plainText(parse(c.json)), QString::fromUtf8(c.text)) << c.json;
  }
}

TEST(JsonRead, PlainTextOfARealReadsBackToTheSameValue) {
  // The values include the smallest subnormal, the largest double and the neighbour of 1.0. Each
  // rendering must parse back to the same value and still contain '.' or 'e'.
  for (const double value : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123.456e-10,
                             std::nextafter(1.0, 2.0)}) {
    const std::string text = json::plainTextUtf8(Json(value));
    double readBack = 0.0;
    // If from_chars cannot parse the text, readBack stays 0.0 and the equality check below fails.
    std::from_chars(text.data(), text.data() + text.size(), readBack);
    EXPECT_EQ(readBack, value) << text;
    EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
  }
}

TEST(JsonRead, TextListTakesEachElementsPlainTextForm) {
  // Elements of any type are accepted, and nested containers are flattened to their plain-text
  // form.
  const Json object = parse(R"({"l": ["cursor", 5, null, 2.5, false, {"a": [1]}]})");
  EXPECT_EQ(json::readTextList(object, "l"),
            (QStringList{"cursor", "5", "null", "2.5", "false", "{a: [1]}"}));
}

TEST(JsonRead, ParseFailsOnMalformedTextWithADecodeError) {
  // Empty text, an unterminated object, a trailing comma, single quotes and a truncated literal
  // must all fail as DecodeError, not as another exception type.
  for (const char* text : {"", "{", "[1,]", "{'a': 1}", "nul"}) {
    EXPECT_THROW((void)json::parse(text), DecodeError) << text;
  }
}

} // namespace
