// The performance mode and the video grants of a persisting workspace survive a restart through
// the follow engine's stored records.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "FakePorts.h"
#include "follow/FollowControllerRig.h"
#include "workspace/Workspace.h"
#include "workspace/ports/FollowEngineAdapter.h"

namespace glowmark::test {
namespace {

// One launch of the application over the same folders.
struct Launch {
  explicit Launch(const QString& folder) : rig(FollowRigOptions{.folder = folder}) {
    WorkspaceComponents components = ports.take();
    // The reset destroys the fake engine that came with the components, which is why the pointer
    // in ports is nulled next. The raw follow pointer is only a view for controller(), because the
    // adapter moves into the workspace with the components.
    components.follow.reset(follow = new FollowEngineAdapter(std::move(rig.controller)));
    ports.follow = nullptr;
    workspace =
        std::make_unique<Workspace>(true, std::move(components), folder + "/Parlovane/workspace.json");
  }
  SeratoFollowController& controller() const { return follow->controller(); }

  FollowControllerRig rig;
  FakePorts ports;
  FollowEngineAdapter* follow = nullptr;
  // Declared last and so destroyed first: the workspace goes down while the ports and the rig
  // still stand.
  std::unique_ptr<Workspace> workspace;
};

TEST(WorkspaceRememberedMode, TheNextLaunchStartsInTheModeOfTheLastOne) {
  QTemporaryDir scratch;
  const QString folder = QDir(scratch.path()).canonicalPath();
  QString movie;
  {
    // The block destroys the first launch before the second one opens the same folder, so the
    // second starts from what was stored.
    Launch first(folder);
    EXPECT_EQ(first.workspace->mode(), PerformanceMode::follow) << "a fresh workspace follows";
    EXPECT_TRUE(first.controller().automaticFollowing());
    movie = first.rig.grantedMovieFor(first.controller(), "set.mp4");
    first.workspace->setMode(PerformanceMode::standalone);
  }
  {
    Launch second(folder);
    EXPECT_EQ(second.workspace->mode(), PerformanceMode::standalone);
    EXPECT_FALSE(second.controller().automaticFollowing());
    // This is the one movie granted in the first launch; nothing is granted again here.
    EXPECT_EQ(second.controller().authorizedSelections(), 1);
    EXPECT_TRUE(second.controller().access().resolve(movie));
    second.workspace->setMode(PerformanceMode::karaoke);
  }
  Launch third(folder);
  EXPECT_EQ(third.workspace->mode(), PerformanceMode::karaoke);
}

}  // namespace
}  // namespace glowmark::test
