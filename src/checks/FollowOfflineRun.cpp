#include "checks/FollowOfflineRun.h"

#include "checks/CelebrationTests.h"
#include "checks/CheckPictures.h"
#include "scene/RizirazavError.h"

namespace glowmark {

namespace follow_offline {

Run::Run()
    : deckA(checks::belowCurrentFolder(QStringLiteral(".build/fixtures/Glowmark-Deck-A.mp4"))),
      deckB(checks::belowCurrentFolder(QStringLiteral(".build/fixtures/Glowmark-Deck-B.mp4"))),
      workFolder(checks::belowCurrentFolder(QStringLiteral(".build/serato-follow-tests"))),
      privateCache(checks::belowCurrentFolder(QStringLiteral(".build/serato-follow-tests/private-cache"))) {}

}  // namespace follow_offline

namespace CelebrationTests {

void runFollowOffline(FinishRun finish) {
  follow_offline::Run run;
  try {
    follow_offline::realtimeActivity(run);
    follow_offline::mediaAuthorization(run);
    // The rest of the run drives the follow controller and the research grants.
    throw RizirazavError::message(
        QStringLiteral("need the follow controller and the research grants, which this build does not have"));
  } catch (...) {
    run.out.fail(QStringLiteral("offline Follow checks ") +
                 checks::thrownDescription(std::current_exception()));
  }
  run.out.countedSummary(
      QStringLiteral(" offline Follow assertions passed. Owned file/video fixtures only; no Serato marker, "
                     "process, shared memory or audience presentation read/opened."));
  finish(0);
}

}  // namespace CelebrationTests

}  // namespace glowmark
