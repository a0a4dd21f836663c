#include <gtest/gtest.h>

#include "output/ProgrammeWindow.h"
#include "output/ProgrammeWindowPresentation.h"

using namespace glowmark;
using namespace glowmark::programme_window;

namespace {

TEST(ProgrammeWindowPresentations, HaveTheirLabelsInPickerOrder) {
  ASSERT_EQ(kProgrammeWindowPresentations.size(), 2u);
  EXPECT_EQ(kProgrammeWindowPresentations[0], ProgrammeWindowPresentation::movable);
  EXPECT_EQ(presentationLabel(kProgrammeWindowPresentations[0]), QStringLiteral("Movable programme window"));
  EXPECT_EQ(presentationLabel(kProgrammeWindowPresentations[1]),
            QStringLiteral("Full screen on selected display"));
}

// Desktop coordinates grow downwards: "40 up from the bottom-left corner" is 40 above the
// bottom edge.
TEST(ProgrammeWindowPlacement, TheMovableFrameSitsInTheBottomLeftCornerOfTheUsableArea) {
  struct Case {
    QRect visible;
    QRect expected;
  };
  const std::vector<Case> cases = {
      {QRect(0, 0, 1920, 1080), QRect(40, 478, 1000, 562)},
      {QRect(0, 32, 1920, 1048), QRect(40, 478, 1000, 562)},        // a panel along the top
      {QRect(0, 0, 1920, 1040), QRect(40, 438, 1000, 562)},         // a panel along the bottom
      {QRect(1920, -200, 1280, 720), QRect(1960, -82, 1000, 562)},  // a display above and right
      {QRect(0, 0, 800, 500), QRect(40, 40, 720, 420)},             // small: 40 clear all round
  };
  for (const Case& c : cases) EXPECT_EQ(movableFrame(c.visible), c.expected) << c.visible.y();
  EXPECT_EQ(placedFromBottomLeft(QRect(100, 100, 400, 300), QSize(50, 20), 10), QRect(110, 370, 50, 20));
}

TEST(ProgrammeWindowPlacement, AFrameIsShrunkAndMovedInsideTheUsableArea) {
  const QRect visible(0, 0, 1280, 720);
  struct Case {
    QRect frame;
    QRect expected;
  };
  const std::vector<Case> cases = {
      {QRect(100, 100, 800, 450), QRect(100, 100, 800, 450)},   // inside: kept
      {QRect(1000, 500, 800, 450), QRect(480, 270, 800, 450)},  // off right and bottom
      {QRect(-300, -50, 800, 450), QRect(0, 0, 800, 450)},      // off left and top
      {QRect(200, 100, 2000, 1000), QRect(0, 0, 1280, 720)},    // too big
  };
  for (const Case& c : cases) EXPECT_EQ(keptInside(c.frame, visible), c.expected) << c.frame.x();
}

}  // namespace
