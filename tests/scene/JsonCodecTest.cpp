/*
 * Pins down how strictly the JSON helpers read and write values. Reading fails with DecodeError
 * for broken text and for fields of the wrong type, while base64 and UUID parsing report bad input
 * through an empty optional. Writing refuses numbers that JSON cannot hold with EncodeError. Text
 * is compared by canonical equivalence, not code unit by code unit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/JsonCodec.h"

using namespace glowmark;

TEST(JsonCodec, RequiredFieldsRefuseMissingNullAndWrongTypes) {
  // One object serves all the checks: "z" is present but null, and "wrong" holds a digit inside a
  // string, which must not be converted to a number.
  const QJsonObject o = json::parseObject(R"({"s":"x","b":true,"n":3,"z":null,"wrong":"1"})");
  EXPECT_EQ(json::requiredString(o, "s"), "x");
  EXPECT_TRUE(json::requiredBool(o, "b"));
  EXPECT_EQ(json::requiredNumber(o, "n"), 3.0);  // a JSON integer is a number
  EXPECT_THROW(json::requiredString(o, "missing"), json::DecodeError);
  EXPECT_THROW(json::requiredString(o, "z"), json::DecodeError);
  EXPECT_THROW(json::requiredNumber(o, "wrong"), json::DecodeError);
  EXPECT_THROW(json::requiredBool(o, "n"), json::DecodeError);
  EXPECT_THROW(json::requiredString(o, "b"), json::DecodeError);
  EXPECT_FALSE(json::optionalString(o, "z").has_value());
  EXPECT_FALSE(json::optionalString(o, "missing").has_value());
  // Optional means absent or null; a value of the wrong type is still an error.
  EXPECT_THROW(json::optionalString(o, "n"), json::DecodeError);
}

TEST(JsonCodec, ParseRefusesNonObjectsAndBrokenText) {
  for (const char* text : {"[]", "3", "\"x\"", "{", "", "{\"a\":}", "null"})
    EXPECT_THROW(json::parseObject(text), json::DecodeError) << text;
  // Deep nesting is refused by the parser rather than overflowing the stack.
  EXPECT_THROW(json::parseObject(QByteArray(100000, '[') + QByteArray(100000, ']')), json::DecodeError);
}

TEST(JsonCodec, Base64IsStrict) {
  EXPECT_EQ(json::decodeBase64("aGVsbG8=").value(), QByteArray("hello"));
  EXPECT_EQ(json::decodeBase64("").value(), QByteArray());
  // In turn: padding left off, a space inside, a character outside the alphabet, too much padding,
  // a trailing newline, and padding in the middle.
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVsbG8*", "a===", "aGVsbG8=\n", "aG=sbG8="})
    EXPECT_FALSE(json::decodeBase64(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(JsonCodec, UuidsAreStrictAndWrittenUpperCase) {
  const auto uuid = json::parseUuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  ASSERT_TRUE(uuid.has_value());
  EXPECT_EQ(json::formatUuid(*uuid), "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_TRUE(json::parseUuid("0F8FAD5B-D9CB-469F-A165-70867728950E").has_value());
  // Braces and the form without hyphens are refused, as are a last group one digit short and a "g"
  // among the hex digits.
  for (const char* bad : {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                          "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950g", ""})
    EXPECT_FALSE(json::parseUuid(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(JsonCodec, NonFiniteNumbersCannotBeWritten) {
  EXPECT_NO_THROW(json::number(1.5, "x"));
  EXPECT_THROW(json::number(std::numeric_limits<double>::quiet_NaN(), "x"), json::EncodeError);
  EXPECT_THROW(json::number(std::numeric_limits<double>::infinity(), "x"), json::EncodeError);
  EXPECT_THROW(json::number(-std::numeric_limits<double>::infinity(), "x"), json::EncodeError);
}

TEST(JsonCodec, TextEqualityIsCanonical) {
  const QString composed = QString::fromUtf8("Ren\u00e9e");
  const QString decomposed = QString::fromUtf8("Rene\u0301e");
  // QString compares code units, and the two spellings have 5 and 6 of them, so plain comparison
  // sees different names.
  EXPECT_NE(composed, decomposed);
  EXPECT_TRUE(json::textEqual(composed, decomposed));
  EXPECT_FALSE(json::textEqual(QStringLiteral("a"), QStringLiteral("A")));
  EXPECT_TRUE(json::textEqual(std::optional<QString>{}, std::optional<QString>{}));
  // An absent text and a present null QString are different values.
  EXPECT_FALSE(json::textEqual(std::optional<QString>{}, std::optional<QString>{QString()}));
}
