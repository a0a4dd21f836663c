/*
 * Checks how cloudDate reads timestamps and how CloudFailure words its errors. The date table
 * pairs texts with the expected moment, or with nullopt where the text must be refused. Accepted
 * texts need a capital T, seconds and a zone, either Z or an offset with a colon.
 */
#include <gtest/gtest.h>

#include "requests/CloudDate.h"
#include "requests/CloudFailure.h"

namespace glowmark {
namespace {

TEST(CloudDate, ReadsInternetDateTimesOnly) {
  const QDateTime base(QDate(2024, 5, 1), QTime(18, 30), Qt::UTC);
  struct Case {
    const char* text;
    std::optional<QDateTime> expected;
  };
  // Offsets are taken off to reach UTC: 20:30 at +02:00 and 16:00 at -02:30 are both 18:30.
  // Fractions may have one to nine digits and are cut to milliseconds, so .1 is 100 ms and
  // .123456789 is 123 ms.
  const Case cases[] = {
      {"2024-05-01T18:30:00.250Z", base.addMSecs(250)},
      {"2024-05-01T18:30:00Z", base},
      {"2024-05-01T20:30:00+02:00", base},
      {"2024-05-01T16:00:00-02:30", base},
      {"2024-05-01T18:30:00.1Z", base.addMSecs(100)},
      {"2024-05-01T18:30:00.123456789Z", base.addMSecs(123)},
      {"2024-02-29T00:00:00Z", QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)},
      {"2024-05-01", std::nullopt},
      {"2024-05-01 18:30:00", std::nullopt},
      {"2024-05-01T18:30:00", std::nullopt},
      {"2024-05-01 18:30:00Z", std::nullopt},
      {"2024-05-01t18:30:00z", std::nullopt},
      {"", std::nullopt},
      {"2024-05-01T18:30Z", std::nullopt},
      {"2024-05-01T18:30:00.Z", std::nullopt},
      {"2024-05-01T18:30:00+0200", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T18:60:00Z", std::nullopt},
      {"2024-05-01T18:30:60Z", std::nullopt},
      {" 2024-05-01T18:30:00Z", std::nullopt},
      {"2024-05-01T18:30:00Z\n", std::nullopt},
      {"2024-05-01T18:30:00+24:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = cloudDate(QString::fromUtf8(c.text));
    // Stops before either optional is read when just one holds a value. The moments are compared
    // in milliseconds, so the zone the result is kept in doesn't matter.
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (read) {
      EXPECT_EQ(read->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch());
    }
  }
}

TEST(CloudFailure, DescribesEachCase) {
  EXPECT_EQ(CloudFailure::invalid(QStringLiteral("Response exceeds limit")).errorDescription(),
            QStringLiteral("Response exceeds limit"));
  EXPECT_EQ(CloudFailure::http(302).errorDescription(), QStringLiteral("Server returned HTTP 302"));
  EXPECT_EQ(CloudFailure::disconnected().errorDescription(),
            QStringLiteral("Connection changed; preparation discarded"));
  EXPECT_EQ(CloudFailure::revoked().errorDescription(),
            QStringLiteral("Device revoked or credential expired. Pair again."));
  // what() carries the same text as errorDescription(), for code that catches a plain exception.
  EXPECT_STREQ(CloudFailure::http(500).what(), "Server returned HTTP 500");
}

}  // namespace
}  // namespace glowmark
