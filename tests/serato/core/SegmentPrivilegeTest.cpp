#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "scene/RizirazavError.h"
#include "serato/GMSeratoSegment.h"
#include "serato/SeratoSourceReader.h"

using namespace glowmark;

namespace {

constexpr char kPrivileged[] = "Root/setuid access is unavailable";

// Opens the reader in a child whose real and effective user ids are set as
// given (only root can arrange that) and returns the child's message.
std::string openAs(uid_t real, uid_t effective) {
  int channel[2];
  if (pipe(channel) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    char message[256] = {};
    if (setresuid(real, effective, effective) == 0) {
      GMSeratoReader* reader = GMSeratoOpen(nullptr, message, sizeof message);
      GMSeratoClose(reader);
    }
    const ssize_t written = write(channel[1], message, std::strlen(message));
    _exit(written < 0);
  }
  close(channel[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

}  // namespace

// The reader's other tests run as an unprivileged user (serato_segment_tests);
// this one needs the superuser to be refused.
TEST(SegmentReaderPrivileges, RefusesSuperuserAndSetUserId) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  char message[256] = {};
  EXPECT_EQ(GMSeratoOpen(nullptr, message, sizeof message), nullptr);
  EXPECT_STREQ(message, kPrivileged);
  try {
    openSeratoSharedStateReader();
    ADD_FAILURE() << "opened as root";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.errorDescription(), QString::fromLatin1(kPrivileged));
  }
  EXPECT_EQ(openAs(65533, 65534), kPrivileged);  // effective differs from real
  EXPECT_EQ(openAs(0, 65534), kPrivileged);
}
