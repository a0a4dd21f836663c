// The operator's projections of the follow engine redraw only when their slice changes.

#include <gtest/gtest.h>

#include <QLabel>

#include "FollowControllerRig.h"
#include "follow/SeratoControlStatus.h"
#include "follow/SeratoFollowRules.h"

namespace glowmark::test {
namespace {

struct Watched : FollowControllerRig {
  Watched() : FollowControllerRig(Options{.calibration = follow_rules::localTestProfile()}) {
    movie = grantedMovie("deck2.mp4");
  }
  SeratoSnapshot state(double crossfader) const {
    return seratoSnapshot(seratoDeck(0, std::nullopt), seratoDeck(1, movie, 3, 0), {crossfader, 1, 1});
  }
  QString movie;
};

TEST(FollowStatusProjection, ReadoutsThatLeaveTheSliceAloneRedrawNothing) {
  Watched rig;
  SeratoFollowController& c = *rig.controller;
  rig.accept(rig.state(1));
  rig.settle();
  rig.next(rig.state(1));
  rig.refresh.runAll();

  QStringList drawn;
  auto* label = new QLabel;
  SeratoControlStatus<SeratoControlSetup> view(
      c, &SeratoFollowController::objectWillChange,
      std::function<SeratoControlSetup(const SeratoFollowController&)>(
          [](const SeratoFollowController& source) { return SeratoControlSetup(source); }),
      label, [&drawn](const SeratoControlSetup& setup) { drawn.append(setup.accessStatus); });
  SeratoControlProjection<SeratoControlHealth> health(
      c, [](const SeratoFollowController& source) { return SeratoControlHealth(source); });
  int healthChanges = 0;
  QObject::connect(&health, &SeratoControlProjectionBase::valueChanged,
                   [&healthChanges] { ++healthChanges; });
  ASSERT_EQ(view.draws(), 1);

  // The mix readout changes many times; nothing either slice holds does.
  const QString mixBefore = c.mixReadout();
  for (double crossfader : {0.9, 0.8, 0.7, 0.6}) {
    rig.next(rig.state(crossfader), 0.3);
    rig.refresh.runAll();
  }
  ASSERT_NE(c.mixReadout(), mixBefore);
  EXPECT_EQ(view.draws(), 1);
  EXPECT_EQ(healthChanges, 0);

  // A grant changes the slice: one redraw, with the present value.
  c.authorizeSelections({QUrl::fromLocalFile(rig.file("other.mp4"))});
  rig.refresh.runAll();
  rig.refresh.runAll();
  EXPECT_EQ(view.draws(), 2);
  EXPECT_EQ(drawn.last(), c.accessStatus());
  EXPECT_EQ(view.projection().value().authorizedSelections, 2);

  // Once the engine is gone the last published slice stays.
  rig.controller.reset();
  EXPECT_EQ(view.projection().currentValue().authorizedSelections, 2);
  EXPECT_EQ(health.currentValue(), health.value());
}

}  // namespace
}  // namespace glowmark::test
