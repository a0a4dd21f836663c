#include <gtest/gtest.h>

#include <QPaintEvent>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "OutputViewTestSupport.h"
#include "output/OutputView.h"
#include "output/ProgrammeCanvas.h"
#include "support/TestSupport.h"

using namespace glowmark;
using glowmark::test::nearColor;
using glowmark::test::pixelYUp;
using glowmark::test::sceneWithMotion;
using glowmark::test::solidPicture;

namespace {

const QColor kRed(255, 0, 0), kBlack(0, 0, 0);

Scene fillScene() {
  Scene scene;
  scene.style = CelebrationStyle{.fit = "Fill"};
  return scene;
}

bool near(const QImage& image, int x, int yUp, const QColor& colour) {
  return nearColor(pixelYUp(image, x, yUp), colour, 8);
}

const QTimer* ticker(const OutputView& view) {
  return view.findChild<QTimer*>("frameTicker");
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  QRegion painted;  // every region a paint was asked for
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};

}  // namespace

TEST(OutputViewLayout, LetterboxesOrFillsTheProgrammeInAViewOfAnotherAspect) {
  OutputView view(QRect(0, 0, 960, 540));
  view.layoutNow();
  EXPECT_DOUBLE_EQ(view.programmeScale(), 0.5);

  view.resize(1000, 1000);
  view.layoutNow();
  view.commit(Scene{});
  view.setTextVisible(false);
  view.setCDGImage(solidPicture(kRed));
  EXPECT_DOUBLE_EQ(view.programmeScale(), 1000.0 / 1920);
  QImage drawn = test::drawView(view, 0);
  // 562.5 rows of programme, centred: bars of about 219 rows above and below.
  for (const int y : {0, 100, 215, 785, 999}) EXPECT_TRUE(near(drawn, 500, y, kBlack)) << y;
  for (const int y : {222, 500, 778}) EXPECT_TRUE(near(drawn, 500, y, kRed)) << y;
  EXPECT_TRUE(near(drawn, 1, 500, kRed));
  EXPECT_TRUE(near(drawn, 998, 500, kRed));

  // A filling scene covers the view and is cropped at the sides.
  view.commit(fillScene());
  view.setCDGImage(solidPicture(kRed));
  EXPECT_DOUBLE_EQ(view.programmeScale(), 1000.0 / 1080);
  drawn = test::drawView(view, 0);
  for (const QPoint p : {QPoint(0, 0), QPoint(500, 999), QPoint(999, 500), QPoint(500, 2)})
    EXPECT_TRUE(near(drawn, p.x(), p.y(), kRed)) << p.x() << "," << p.y();

  // A guest frame forces the letterbox; its removal gives the fill back.
  view.setGuestFrame(solidPicture(kRed));
  EXPECT_DOUBLE_EQ(view.programmeScale(), 1000.0 / 1920);
  EXPECT_TRUE(near(test::drawView(view, 0), 500, 100, kBlack));
  view.setGuestFrame(QImage());
  EXPECT_DOUBLE_EQ(view.programmeScale(), 1000.0 / 1080);

  // An overlay-only commit keeps the fit of the last full commit.
  view.commit(Scene{}, true);
  EXPECT_DOUBLE_EQ(view.programmeScale(), 1000.0 / 1080);
  view.commit(Scene{});
  EXPECT_DOUBLE_EQ(view.programmeScale(), 1000.0 / 1920);
}

TEST(OutputViewLayout, FollowsTheSizeOfAShownWidget) {
  OutputView view(QRect(0, 0, 480, 270));
  view.show();
  view.resize(1920, 1080);
  EXPECT_DOUBLE_EQ(view.programmeScale(), 1);
  EXPECT_EQ(view.viewLayer()->bounds(), QRectF(0, 0, 1920, 1080));
  view.resize(640, 720);
  EXPECT_DOUBLE_EQ(view.programmeScale(), 640.0 / 1920);
}

// The programme drawn for the recorder is the whole canvas, whatever the widget's shape.
TEST(OutputViewLayout, TheProgrammeIsDrawnWithoutTheWidgetsLetterbox) {
  OutputView view(QRect(0, 0, 1000, 1000));
  view.layoutNow();
  view.commit(Scene{});
  view.setTextVisible(false);
  view.setCDGImage(solidPicture(kRed));
  const QImage frame = view.renderProgramme(0, QSize(1280, 720));
  ASSERT_EQ(frame.size(), QSize(1280, 720));
  for (const QPoint p : {QPoint(0, 0), QPoint(1279, 719), QPoint(640, 360), QPoint(0, 719)})
    EXPECT_TRUE(near(frame, p.x(), p.y(), kRed)) << p.x() << "," << p.y();

  view.setBlackout(true);
  QImage painted(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  painted.fill(Qt::white);
  QPainter painter(&painted);
  programmecanvas::paintProgramme(*view.programmeLayer(), painter, 0);
  painter.end();
  EXPECT_TRUE(near(painted, 960, 540, kBlack));
  EXPECT_TRUE(programmecanvas::renderProgramme(*view.programmeLayer(), 0, QSize()).isNull());
}

TEST(OutputViewLayout, EscapeCallsTheCallbackAndOtherKeysPassOn) {
  OutputView view;
  int escapes = 0;
  QKeyEvent unhandledEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &unhandledEscape);
  EXPECT_TRUE(unhandledEscape.isAccepted()) << "swallowed without a callback";

  view.setOnEscape([&] { ++escapes; });
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(escapes, 1);
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(&view, &other);
  EXPECT_FALSE(other.isAccepted());
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(&view, &space);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
}

// A floating text on the full-size audience canvas repaints only the band it moves in: the
// backdrop around it is neither cleared nor copied again.
TEST(OutputViewLayout, FloatingTextRepaintsOnlyItsBand) {
  OutputView view(QRect(0, 0, 1920, 1080));
  view.show();
  view.commit(sceneWithMotion("Float"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTest::qWait(100);
  PaintCounter counter;
  view.installEventFilter(&counter);
  QTest::qWait(1000);
  ASSERT_GT(counter.paints, 0) << "the text moved";
  const QRect band = counter.painted.boundingRect();
  EXPECT_LT(double(band.width()) * band.height(), 0.35 * 1920 * 1080) << band.width() << "x" << band.height();
  EXPECT_FALSE(counter.painted.contains(QPoint(5, 5))) << "a corner of the backdrop";
}

// The widget draws its tree at the display's rate only while something moves, and repaints
// only when a drawing differs from the one on screen.
TEST(OutputViewLayout, RepaintsOnlyWhileSomethingMoves) {
  OutputView view(QRect(0, 0, 480, 270));
  PaintCounter counter;
  view.installEventFilter(&counter);
  view.show();
  ASSERT_TRUE(ticker(view));
  view.commit(sceneWithMotion("Still"));
  EXPECT_FALSE(ticker(view)->isActive());
  QTest::qWait(100);
  counter.paints = 0;
  QTest::qWait(250);
  EXPECT_EQ(counter.paints, 0) << "idle";
  // Setting what is already there repaints nothing either.
  view.commit(sceneWithMotion("Still"));
  view.setTextVisible(true);
  view.setBlackout(false);
  QTest::qWait(150);
  EXPECT_EQ(counter.paints, 0) << "unchanged";

  // Pulsing text changes its drawn size every frame.
  view.commit(sceneWithMotion("Pulse"));
  ASSERT_TRUE(ticker(view)->isActive());
  EXPECT_GE(ticker(view)->interval(), 4);
  EXPECT_LE(ticker(view)->interval(), 34);
  counter.paints = 0;
  QTest::qWait(300);
  EXPECT_GE(counter.paints, 4) << "moving";

  view.commit(sceneWithMotion("Float"));
  ASSERT_TRUE(ticker(view)->isActive());

  view.setTextVisible(false);
  EXPECT_FALSE(ticker(view)->isActive()) << "hidden text does not move";
  view.setTextVisible(true);
  EXPECT_TRUE(ticker(view)->isActive());
  view.hide();
  EXPECT_FALSE(ticker(view)->isActive()) << "a hidden widget does not paint";
  view.show();
  EXPECT_TRUE(ticker(view)->isActive());

  // A motion that plays once lets the ticker stop by itself.
  view.commit(sceneWithMotion("Rise", 3));
  EXPECT_TRUE(ticker(view)->isActive());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !ticker(view)->isActive(); }, 3000));

  // A video layer moves as long as it is installed.
  auto video = platform::PlayerLayer::create();
  video->setSource(platform::makeVideoFrameSource([](double) { return QImage(); }));
  view.setVideoLayer(video);
  EXPECT_TRUE(ticker(view)->isActive());
  view.setVideoLayer(nullptr);
  EXPECT_FALSE(ticker(view)->isActive());
}
