// The real-time process activity, and the local media authorization on a bare grant set.

#include <QDir>
#include <cstdint>
#include <memory>

#include "checks/CheckFiles.h"
#include "checks/FollowOfflineRun.h"
#include "follow/SeratoRealtimeActivity.h"
#include "platform/files/FileIdentity.h"
#include "serato/SeratoLocalMediaAccess.h"

namespace glowmark::follow_offline {

namespace {

// Whether this system's activity for `bits`, the one the follow engine holds, makes the calling
// thread's timers precise while it is held and gives their slack back once it ends.
bool preciseTimersOnly(std::uint64_t bits) {
  // The slack belongs to the calling thread, so all three readings must be taken on the same
  // thread.
  const long before = SeratoRealtimeActivity::timerSlackNanoseconds();
  long during = 0;
  {
    // The activity lives in its own block and is not switched off by hand, so the last reading
    // shows that its destructor gives the slack back.
    SeratoRealtimeActivity activity(SeratoRealtimeActivity::defaultBegin(bits),
                                    SeratoRealtimeActivity::defaultEnd());
    activity.setActive(true);
    during = SeratoRealtimeActivity::timerSlackNanoseconds();
  }
  // A slack of 1 nanosecond counts as precise. Comparing with the earlier reading, not with a
  // fixed number, keeps the test independent of the thread's usual slack.
  return during == 1 && SeratoRealtimeActivity::timerSlackNanoseconds() == before;
}

}  // namespace

void realtimeActivity(Run& run) {
  checks::CheckOutput& out = run.out;
  // The counters are captured by reference and declared before the holder, so they outlive it and
  // its last release.
  int begins = 0;
  int ends = 0;
  auto holder = std::make_unique<SeratoRealtimeActivity>(
      [&begins] {
        ++begins;
        return SeratoRealtimeActivity::Token(std::make_shared<int>(0));
      },
      [&ends](SeratoRealtimeActivity::Token) { ++ends; });

  // The second call changes nothing: one begin stands against two requests, and the two releases
  // below likewise give one end.
  holder->setActive(true);
  holder->setActive(true);
  out.check(
      holder->isActive() && begins == 1 && ends == 0,
      QStringLiteral("moving video retains exactly one real-time process activity across repeated updates"));
  holder->setActive(false);
  holder->setActive(false);
  out.check(!holder->isActive() && ends == 1,
            QStringLiteral("pause/disconnect activity release is idempotent"));
  holder->setActive(true);
  // Destroyed while active. The second begin is matched by an end from the destructor, which makes
  // two of each.
  holder.reset();
  out.check(begins == 2 && ends == 2,
            QStringLiteral("teardown releases the remaining activity without retaining a process assertion"));

  using A = SeratoRealtimeActivity;
  // Every latency-critical bit and neither sleep bit (0x1FF00100000 masked, 0xFF00000000 left).
  const std::uint64_t watched = A::latencyCritical | A::idleSystemSleepDisabled | A::idleDisplaySleepDisabled;
  // The first half tests the requested bits, the second what they do to the thread's timers.
  out.check((A::options & watched) == A::latencyCritical && preciseTimersOnly(A::options),
            QStringLiteral("video timing precision does not disable system or display idle sleep"));
  // The first call is the one combination that runs. Each later one changes a single argument of
  // it, so a failure points to the condition that was ignored.
  out.check(A::shouldRun(true, false, true, true),
            QStringLiteral("authorized actual moving video requests precise background processing"));
  out.check(!A::shouldRun(true, true, true, true),
            QStringLiteral("offline fixtures never acquire the actual-source process activity"));
  out.check(!A::shouldRun(false, false, true, true) && !A::shouldRun(true, false, false, true),
            QStringLiteral("disconnected or unqualified sources cannot retain real-time activity"));
  out.check(!A::shouldRun(true, false, true, false),
            QStringLiteral("paused/unavailable video releases real-time activity"));
}

void mediaAuthorization(Run& run) {
  checks::CheckOutput& out = run.out;
  // Both folders are made first, so the refusals below concern places that exist and not missing
  // paths.
  checks::makeFolders(run.workFolder.toLocalFile());
  checks::makeFolders(run.privateCache.toLocalFile());
  SeratoLocalMediaAccess access({run.privateCache});

  // The root contains the private cache, so granting it would open the cache as well.
  out.refused([&access] { access.allow(QUrl::fromLocalFile(QStringLiteral("/"))); },
              QStringLiteral("filesystem root cannot bypass private-cache ancestor denial"),
              QStringLiteral("broad root should fail"));
  out.refused([&access, &run] { access.allow(run.privateCache); },
              QStringLiteral("private cached media cannot be granted as local DJ files"),
              QStringLiteral("private cache should fail"));
  // Has to come before deck A is allowed, because it shows that a path is refused while no grant
  // exists.
  out.check(!access.resolve(run.deckAPath()),
            QStringLiteral("reported source path alone never grants read authorization"));

  access.allow(run.deckA);
  // The expected path is canonical too, since a link anywhere in the work folder's path would
  // otherwise make equal files look different.
  const QUrl canonicalA = QUrl::fromLocalFile(platform::canonicalPath(run.deckAPath()));
  out.check(access.resolve(run.deckAPath()) == canonicalA,
            QStringLiteral("exact explicitly selected regular local video resolves"));
  out.check(!access.resolve(run.deckBPath()),
            QStringLiteral("selecting one video does not authorize its neighbor"));

  const QString selected = run.workFolder.toLocalFile() + QStringLiteral("/selected");
  const QString escape = selected + QStringLiteral("/escape.mp4");
  checks::makeFolders(selected);
  // A link left by an earlier run would make creating the new one fail, because symlink does not
  // replace anything.
  try {
    checks::removeFile(escape);
  } catch (const std::exception&) {
    // Whatever was there stays; making the link below then says why.
  }
  // The link lies inside the folder granted next, but its target, deck B, has not been granted.
  // Allowing deck B earlier would make the check below meaningless.
  checks::makeLink(run.deckBPath(), escape);
  access.allow(QUrl::fromLocalFile(selected));
  out.check(!access.resolve(escape),
            QStringLiteral("symlink into an unselected outside folder stays unauthorized"));
  // The name is that of the granted movie, yet the path is not absolute.
  out.check(!access.resolve(QStringLiteral("../Glowmark-Deck-A.mp4")),
            QStringLiteral("relative source path is rejected"));
}

}  // namespace glowmark::follow_offline
