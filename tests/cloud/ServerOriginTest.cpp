/*
 * Feeds raw address texts to parseServerOrigin and checks which become an origin and how that
 * origin is written back. Accepted texts are compared in their normalised form. Refused ones are
 * also passed to CloudCompanion::origin, which must turn the same refusal into a CloudFailure with
 * a message for the user.
 */
#include <gtest/gtest.h>

#include "cloud/CloudCompanion.h"
#include "cloud/ServerOrigin.h"
#include "requests/CloudFailure.h"

namespace glowmark {
namespace {

TEST(ServerOrigin, AcceptsAndRefusesFromTheRawText) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: refused
  } cases[] = {
      {"http://127.0.0.1:4178", "http://127.0.0.1:4178"},
      {"  https://cloud.example.com:8443/\n", "https://cloud.example.com:8443"},
      {"https://cloud.example.com", "https://cloud.example.com"},
      {"http://localhost:9", "http://localhost:9"},
      {"http://[::1]:4178/", "http://[::1]:4178"},
      {"https://[2001:db8::1]", "https://[2001:db8::1]"},
      {"", nullptr},
      {"http://cloud.example.com", nullptr},
      {"http://127.0.0.2", nullptr},
      {"http://LOCALHOST", nullptr},
      {"ftp://cloud.example.com", nullptr},
      {"HTTPS://cloud.example.com", nullptr},
      {"https://cloud.example.com/api", nullptr},
      {"https://cloud.example.com//", nullptr},
      {"https://user@cloud.example.com", nullptr},
      {"https://user:pw@cloud.example.com", nullptr},
      {"http://127.0.0.1@evil.example", nullptr},
      {"https://cloud.example.com?", nullptr},
      {"https://cloud.example.com/?a=1", nullptr},
      {"https://cloud.example.com#", nullptr},
      {"https://cloud.example.com:", nullptr},
      {"https://cloud.example.com:0", nullptr},
      {"https://cloud.example.com:65536", nullptr},
      {"https://cloud example.com", nullptr},
      {"http://127.0.0.1\\.evil.example", nullptr},
      {"https://", nullptr},
      {"cloud.example.com", nullptr},
  };
  for (const Case& c : cases) {
    const auto origin = parseServerOrigin(QString::fromUtf8(c.text));
    if (c.written) {
      // Must be an ASSERT, because the next lines dereference the optional.
      ASSERT_TRUE(origin) << c.text;
      EXPECT_EQ(origin->text(), QString::fromUtf8(c.written)) << c.text;
      EXPECT_TRUE(origin->url().isValid());
    } else {
      EXPECT_FALSE(origin) << c.text;
      try {
        CloudCompanion::origin(QString::fromUtf8(c.text));
        ADD_FAILURE() << c.text;
      } catch (const CloudFailure& failure) {
        EXPECT_EQ(failure.errorDescription(),
                  QStringLiteral("Use an HTTPS server origin (HTTP is allowed only on this computer)"));
      }
    }
  }
}

}  // namespace
}  // namespace glowmark
