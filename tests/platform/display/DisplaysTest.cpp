/*
 * Checks how descriptions of screens become display entries with an id and a distinct name, and
 * how the providers hand them out. Most tests feed made-up descriptions to describeDisplays and
 * stableDisplayId. Others ask SystemDisplayProvider about the screens Qt really has and compare
 * two providers, since ids must not depend on the object that made them. The last two tests need a
 * platform prepared from outside and otherwise skip or, for the X server when it is demanded,
 * fail.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "platform/display/DisplayProvider.h"

using namespace glowmark::platform;

namespace {

// Takes 32 from the top of the visible frame, as a desktop panel would. Without a model there is
// no manufacturer either, so such a screen with no serial number is identified by its connector
// and X screen alone.
ScreenDescription screen(const QString& connector, const QString& model, const QString& serial, QRect frame,
                         int xScreen = 0) {
  return ScreenDescription{.connector = connector,
                           .manufacturer = model.isEmpty() ? QString() : QStringLiteral("Maker"),
                           .model = model,
                           .serialNumber = serial,
                           .xScreen = xScreen,
                           .frame = frame,
                           .visibleFrame = frame.adjusted(0, 32, 0, 0)};
}

bool isDecimal(const QString& text) {
  // The empty check is needed because all_of is true for an empty text, and an empty id means that
  // a display has none.
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Returns the first match, or nullptr if there is none. The pointer leads into the list, so it
// must not outlive it.
const DisplayInfo* byConnector(const QList<DisplayInfo>& list, const QString& connector) {
  for (const DisplayInfo& d : list)
    if (d.connector == connector) return &d;
  return nullptr;
}

TEST(Displays, IdsFollowTheDisplayNotItsPlaceInTheList) {
  const QList<ScreenDescription> screens{
      screen("eDP-1", "Built-in panel", "", QRect(0, 0, 1920, 1080)),
      screen("HDMI-1", "Projector 4K", "PJ001", QRect(1920, 0, 1920, 1080)),
      screen("DP-2", "Projector 4K", "PJ002", QRect(3840, 0, 1920, 1080))};
  const QList<DisplayInfo> first = describeDisplays(screens);
  ASSERT_EQ(first.size(), 3);
  QSet<QString> ids;
  for (const DisplayInfo& d : first) {
    EXPECT_TRUE(isDecimal(d.id)) << d.id.toStdString();
    ids.insert(d.id);
  }
  // The set drops duplicates, so a size of 3 proves the ids distinct, even for the two projectors
  // of one model.
  EXPECT_EQ(ids.size(), 3);
  EXPECT_EQ(first[1].frame, QRect(1920, 0, 1920, 1080));
  // The 32 cut from the top moves y to 32 and leaves 1080 − 32 = 1048 of the height.
  EXPECT_EQ(first[1].visibleFrame, QRect(1920, 32, 1920, 1048));

  // Reversed, and with the middle display unplugged: every display keeps its id.
  const QList<DisplayInfo> reversed = describeDisplays({screens[2], screens[1], screens[0]});
  const QList<DisplayInfo> unplugged = describeDisplays({screens[0], screens[2]});
  for (const DisplayInfo& d : first) {
    EXPECT_EQ(byConnector(reversed, d.connector)->id, d.id);
    // HDMI-1 is the unplugged one, and looking it up there would give nullptr.
    if (d.connector != "HDMI-1") {
      EXPECT_EQ(byConnector(unplugged, d.connector)->id, d.id);
    }
  }
  // The id found in a list equals the one made from the description alone, so the neighbours have
  // no part in it.
  EXPECT_EQ(stableDisplayId(screens[1]), first[1].id);

  // The same monitor on another connector is another output.
  ScreenDescription moved = screens[1];
  // Model and serial number stay the same; the connector alone has to change the id.
  moved.connector = "HDMI-2";
  EXPECT_NE(stableDisplayId(moved), first[1].id);
}

TEST(Displays, NamesAreTheModelMadeDistinctByConnectorAndXScreen) {
  const QList<DisplayInfo> list =
      describeDisplays({screen("eDP-1", "Built-in panel", "", QRect(0, 0, 800, 600)),
                        screen("HDMI-1", "Projector 4K", "", QRect(800, 0, 800, 600)),
                        screen("DP-2", "Projector 4K", "", QRect(1600, 0, 800, 600)),
                        screen("VGA-1", "", "", QRect(2400, 0, 800, 600))});
  // A model that occurs once is the whole name, a shared one gets its connector added, and a
  // screen without a model goes by its connector.
  EXPECT_EQ(list[0].name, "Built-in panel");
  EXPECT_EQ(list[1].name, "Projector 4K (HDMI-1)");
  EXPECT_EQ(list[2].name, "Projector 4K (DP-2)");
  EXPECT_EQ(list[3].name, "VGA-1");

  // Two X screens of one server: same output name, same geometry.
  const QList<DisplayInfo> xvfb = describeDisplays({screen("screen", "", "", QRect(0, 0, 1920, 1080), 0),
                                                    screen("screen", "", "", QRect(0, 0, 1920, 1080), 1)});
  // Everything but the X screen number is equal, so that number has to separate both the ids and
  // the names.
  EXPECT_NE(xvfb[0].id, xvfb[1].id);
  EXPECT_EQ(xvfb[0].name, "screen (X screen 0)");
  EXPECT_EQ(xvfb[1].name, "screen (X screen 1)");
}

TEST(Displays, ScreensThatNameNothingHaveNoIdAndTwinsStayDistinct) {
  // With nothing to tell them apart but their frames, these get an empty id, not one made from
  // their position. The names count from 1.
  const QList<DisplayInfo> anonymous =
      describeDisplays({ScreenDescription{.frame = QRect(0, 0, 640, 480)},
                        ScreenDescription{.frame = QRect(640, 0, 640, 480)}});
  EXPECT_EQ(anonymous[0].id, "");
  EXPECT_EQ(anonymous[1].id, "");
  EXPECT_EQ(anonymous[0].name, "Display 1");
  EXPECT_EQ(anonymous[1].name, "Display 2");

  const ScreenDescription twin = screen("HDMI-1", "Panel", "", QRect(0, 0, 640, 480));
  const QList<DisplayInfo> twins = describeDisplays({twin, twin});
  EXPECT_NE(twins[0].id, twins[1].id);
  // The first twin keeps the id it would have alone; only the second differs. Adding a twin after
  // a display therefore leaves that display's id unchanged.
  EXPECT_EQ(twins[0].id, stableDisplayId(twin));
  EXPECT_NE(twins[0].name, twins[1].name);
}

TEST(Displays, AFixedProviderAnnouncesEveryNewList) {
  FixedDisplayProvider provider({screen("HDMI-1", "Panel", "1", QRect(0, 0, 640, 480))});
  // Attached after construction, so the count covers what setScreens announces.
  QSignalSpy changed(&provider, &DisplayProvider::screensChanged);
  ASSERT_EQ(provider.displays().size(), 1);
  const QString id = provider.displays()[0].id;
  provider.setScreens({screen("DP-1", "Other", "2", QRect(0, 0, 640, 480)),
                       screen("HDMI-1", "Panel", "1", QRect(640, 0, 640, 480))});
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(provider.displays().size(), 2);
  // The display went from first to second in the list and 640 to the right, yet keeps its id:
  // neither place is part of it.
  EXPECT_EQ(provider.displays()[1].id, id);
  EXPECT_EQ(provider.displays()[1].frame, QRect(640, 0, 640, 480));
}

TEST(Displays, TheSystemProviderDescribesQtsScreens) {
  SystemDisplayProvider provider;
  const QList<DisplayInfo> list = provider.displays();
  // Has to hold before the loop, which indexes both lists with one counter.
  ASSERT_EQ(list.size(), QGuiApplication::screens().size());
  for (qsizetype i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].screen, QGuiApplication::screens()[i]);
    EXPECT_EQ(list[i].frame, QGuiApplication::screens()[i]->geometry());
    const QScreen* screen = QGuiApplication::screens()[i];
    const bool namesNothing = screen->name().isEmpty() && screen->manufacturer().isEmpty() &&
                              screen->model().isEmpty() && screen->serialNumber().isEmpty();
    // The default offscreen screen describes itself not at all: it has no id, only a name.
    if (namesNothing)
      EXPECT_EQ(list[i].id, "");
    else
      EXPECT_TRUE(isDecimal(list[i].id));
  }
  // Another provider, later, gives the same ids.
  SystemDisplayProvider again;
  // A second provider starts afresh, so equal ids show that they derive from the screens and not
  // from a provider's state.
  for (qsizetype i = 0; i < list.size(); ++i) EXPECT_EQ(again.displays()[i].id, list[i].id);
}

// Run by CTest with QT_QPA_PLATFORM=offscreen:configfile=screens.json.
TEST(OffscreenScreens, NamedScreensGetTheirOwnIdsAndNames) {
  if (QGuiApplication::screens().size() != 2) GTEST_SKIP() << "not on the two named offscreen screens";
  SystemDisplayProvider provider;
  const QList<DisplayInfo> list = provider.displays();
  const DisplayInfo* operatorScreen = byConnector(list, "OPERATOR");
  const DisplayInfo* audience = byConnector(list, "AUDIENCE");
  // byConnector gives nullptr for a name that is not listed, and both pointers are used from here
  // on.
  ASSERT_TRUE(operatorScreen && audience);
  EXPECT_NE(operatorScreen->id, audience->id);
  EXPECT_EQ(audience->name, "AUDIENCE");
  EXPECT_EQ(audience->frame, QRect(1920, 0, 1920, 1080));
  // A description with nothing but the connector gives the same id, although the real screen has a
  // frame starting at x = 1920.
  EXPECT_EQ(audience->id, stableDisplayId(ScreenDescription{.connector = "AUDIENCE"}));
  // The primary display leads the list, whatever order the platform keeps.
  EXPECT_EQ(list.front().screen, QGuiApplication::primaryScreen());
}

// Run by CTest inside xvfb-run with two X screens of 1920×1080 and 1280×720.
TEST(XvfbScreens, TwoXScreensWithOneOutputNameGetDistinctIds) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    // A run that was promised an X server sets this variable, so a missing server fails there and
    // does not pass as a skip.
    if (qEnvironmentVariableIsSet("GLOWMARK_EXPECT_XVFB")) FAIL() << "expected the xcb platform under Xvfb";
    GTEST_SKIP() << "not on an X server";
  }
  SystemDisplayProvider provider;
  const QList<DisplayInfo> list = provider.displays();
  ASSERT_EQ(list.size(), 2);
  // The shared output name is the point of the test: only with it do the distinct ids below prove
  // anything about the X screen number.
  EXPECT_EQ(list[0].connector, list[1].connector);
  EXPECT_NE(list[0].id, list[1].id);
  // Sorted because the order of the two screens is not what is being checked.
  QList<int> xScreens{list[0].xScreen, list[1].xScreen};
  std::sort(xScreens.begin(), xScreens.end());
  EXPECT_EQ(xScreens, (QList<int>{0, 1}));
  for (const DisplayInfo& d : list)
    EXPECT_EQ(d.frame.size(), d.xScreen == 0 ? QSize(1920, 1080) : QSize(1280, 720)) << d.xScreen;
  EXPECT_NE(list[0].name, list[1].name);
  SystemDisplayProvider again;
  for (qsizetype i = 0; i < list.size(); ++i) EXPECT_EQ(again.displays()[i].id, list[i].id);
}

}  // namespace
