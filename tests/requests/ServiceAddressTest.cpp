/*
 * Compares the output of serviceAddress with a table of origins and path segments, where a null
 * expectation means that no address may come back.
 */
#include <gtest/gtest.h>

#include "requests/ServiceAddress.h"

namespace glowmark {
namespace {

TEST(ServiceAddress, JoinsWithOneSlashAndEncodesEverySegment) {
  struct Case {
    const char* origin;
    QStringList segments;
    const char* expected;  // nullptr: refused
  };
  // Reserved characters stay inside their segment: "a/b?c#d" becomes a%2Fb%3Fc%23d and adds no
  // path level. A percent sign is encoded too, so "%2e%2e" becomes %252e%252e and cannot decode to
  // "..".
  const Case cases[] = {
      {"https://requests.example",
       {"api", "glowmark", "snapshot"},
       "https://requests.example/api/glowmark/snapshot"},
      {"https://requests.example/",
       {"api", "glowmark", "display", "prepare"},
       "https://requests.example/api/glowmark/display/prepare"},
      {"http://127.0.0.1:4178",
       {"api", "device", "a/b?c#d"},
       "http://127.0.0.1:4178/api/device/a%2Fb%3Fc%23d"},
      {"http://127.0.0.1:4178/base/", {"x y", "%2e%2e"}, "http://127.0.0.1:4178/base/x%20y/%252e%252e"},
      {"https://requests.example", {"api", ".."}, nullptr},
      {"https://requests.example", {"api", "."}, nullptr},
      {"https://requests.example", {"api", ""}, nullptr},
      {"https://requests.example?q=1", {"api"}, nullptr},
      {"https://requests.example#f", {"api"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    const auto address = serviceAddress(QUrl(QString::fromUtf8(c.origin)), c.segments);
    if (!c.expected) {
      EXPECT_FALSE(address.has_value());
      continue;
    }
    ASSERT_TRUE(address.has_value());
    // The fully encoded form is needed because QUrl's default text would show %20 as a space.
    EXPECT_EQ(address->toString(QUrl::FullyEncoded).toStdString(), c.expected);
  }
  // A path passed as one string keeps its slashes as separators.
  EXPECT_EQ(serviceAddress(QUrl(QStringLiteral("https://r.example/")), QStringLiteral("api/glowmark/status")),
            QUrl(QStringLiteral("https://r.example/api/glowmark/status")));
}

}  // namespace
}  // namespace glowmark
