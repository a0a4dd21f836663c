#include <gtest/gtest.h>

#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "FakePorts.h"
#include "output/AudienceOutput.h"
#include "output/ProgrammeWindow.h"
#include "workspace/Workspace.h"
#include "workspace/ports/AudienceOutputAdapter.h"
#include "workspace/ports/DisplayProviderList.h"

namespace glowmark::test {
namespace {

// The workspace driving the real audience window on two named screens: the ids
// the window reports are the ones the workspace lists, so a presentation change
// selects the right display and Escape returns to the DJ.
class WorkspaceAudience : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("GLOWMARK_EXPECT_SCREENS")) GTEST_SKIP() << "runs on named offscreen screens";
    WorkspaceComponents components = ports.take();
    adapter = new AudienceOutputAdapter(std::make_unique<AudienceOutput>());
    components.output.reset(adapter);
    components.displays = DisplayProviderList::system();
    workspace = std::make_unique<Workspace>(false, std::move(components), folder.filePath("workspace.json"));
  }

  FakePorts ports;
  AudienceOutputAdapter* adapter = nullptr;
  QTemporaryDir folder;
  std::unique_ptr<Workspace> workspace;
};

TEST_F(WorkspaceAudience, ShowOpensOnTheSelectedDisplayAndEscapeReturnsToTheDJ) {
  ASSERT_EQ(workspace->displays().size(), 2);
  const DisplayChoice audience = workspace->displays().at(1);
  ASSERT_EQ(workspace->selectedDisplay(), audience.id);

  workspace->show();
  ASSERT_TRUE(workspace->outputOpen()) << workspace->status().toStdString();
  ProgrammeWindow* window = adapter->output().window();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->screen(), nullptr);
  // The second display is the audience's (the first is the operator's own).
  EXPECT_EQ(window->screen(), audience.screen.data());
  EXPECT_NE(window->screen(), workspace->displays().at(0).screen.data());

  ASSERT_TRUE(adapter->toggleFullScreen());
  EXPECT_TRUE(workspace->programmeFullScreen());
  EXPECT_EQ(workspace->selectedDisplay(), audience.id);
  EXPECT_EQ(workspace->outputPresentation(), ProgrammeWindowPresentation::fillDisplay);
  ASSERT_TRUE(adapter->toggleFullScreen());
  EXPECT_FALSE(workspace->programmeFullScreen());

  QTest::keyClick(adapter->output().root(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(workspace->outputOpen());
  EXPECT_EQ(adapter->output().window(), nullptr);
  EXPECT_FALSE(workspace->live().has_value());
}

}  // namespace
}  // namespace glowmark::test
