/*
 * Checks, from the receiving end, that pictures handed to the publisher arrive over PipeWire with
 * the right size, colours and alpha. The fixture first points this process at a private daemon and
 * at a copy of the sharing library, since both settings must be in place when a case calls
 * start(). A case then starts a publisher, publishes a picture and reads it back through a
 * receiver process or a GStreamer pipeline. Pixels are compared at points chosen inside the blocks
 * that overlay() paints, so its geometry and the sample points must change together.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "TrustedFolder.h"
#include "output/PLVSyphonPublisher.h"
#include "support/PrivatePipeWire.h"

namespace glowmark {
namespace {

using Pixel = std::array<int, 4>;

// Every case runs against a PipeWire daemon of its own, with the library the
// build made; a machine where the daemon cannot start skips them with the reason.
class PLVSyphonPublisherEndToEnd : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp at once and the case body does not run, so the daemon has to be
  // checked before anything uses it. TearDown still runs after a skip, which does no harm because
  // unsetting a variable that was never set changes nothing.
  void SetUp() override {
    if (!daemon_.running())
      GTEST_SKIP() << "no private PipeWire daemon could start: " << daemon_.failure().toStdString();
    GLOWMARK_REQUIRE_TRUSTED_FOLDER(library_);
    daemon_.useInThisProcess();
    // The copy keeps the file name the build gave the library, and the variable receives the path
    // of the copy, not of the build's own file.
    qputenv(PLVSyphonPublisher::kFrameworkPathVariable,
            QFile::encodeName(
                library_.copyOf(QStringLiteral(GLOWMARK_FRAMESHARING_LIBRARY_FILE),
                                QFileInfo(QStringLiteral(GLOWMARK_FRAMESHARING_LIBRARY_FILE)).fileName())));
  }
  void TearDown() override { qunsetenv(PLVSyphonPublisher::kFrameworkPathVariable); }

  // The receiver takes the server name first and then the points to sample, each written as "x,y".
  // A case reads back with at(x, y) the same points it passed here, so a new pixel check needs its
  // point added to this list too.
  std::unique_ptr<test::FrameReceiver> receiver(const QStringList& points) {
    return std::make_unique<test::FrameReceiver>(QStringLiteral(GLOWMARK_FRAMESHARING_RECEIVER),
                                                 daemon_.environment(),
                                                 QStringList{PLVSyphonPublisher::kServerName} + points);
  }

  // Polls every 20 ms until the condition holds. The condition is tested before the deadline, so
  // one that already holds returns without sleeping, and one that comes true during the last sleep
  // still counts. The sleep does not run the Qt event loop, so a condition that depends on queued
  // events in this thread would time out.
  static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
      if (deadline.hasExpired()) return false;
      QThread::msleep(20);
    }
    return true;
  }

  test::PrivatePipeWire daemon_;
  // The library is loaded only from a place no other user can change: a copy in
  // a folder of the test's own, wherever the checkout lies.
  test::TrustedFolder library_;
};

// Channels are in the order red, green, blue, alpha. The tolerance covers the colours alone; alpha
// has to match exactly. The cases allow a difference of 2 for the half-transparent block and none
// for opaque or clear pixels.
void expectPixel(const Pixel& got, const Pixel& want, int colourTolerance = 0) {
  EXPECT_EQ(got[3], want[3]) << "alpha";
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], colourTolerance) << "channel " << c;
}

// The programme overlay at its real size: transparent, with an opaque red
// block, a half-transparent blue block and an opaque white corner.
QImage overlay() {
  QImage image(1920, 1080, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // Source mode replaces the pixels instead of blending with them, so the blue block holds exactly
  // the colour and the alpha of 128 given to fillRect, whatever lay beneath.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(QRect(0, 0, 200, 200), QColor(255, 0, 0, 255));
  painter.fillRect(QRect(400, 0, 200, 200), QColor(0, 0, 255, 128));
  // This block covers x 1820 to 1919 and y 980 to 1079, the far corner of the picture. The sample
  // at (1900, 1070) falls inside it, so a frame that is cropped, shifted or flipped shows up.
  painter.fillRect(QRect(1820, 980, 100, 100), QColor(255, 255, 255, 255));
  return image;
}

TEST_F(PLVSyphonPublisherEndToEnd, StartsOnceAndChecksEveryPicture) {
  PLVSyphonPublisher publisher;
  ASSERT_TRUE(publisher.start()) << publisher.lastError().toStdString();
  EXPECT_EQ(publisher.lastError(), QString());
  EXPECT_TRUE(publisher.isRunning());
  // A second start() on a running publisher reports success and leaves it running.
  EXPECT_TRUE(publisher.start());
  EXPECT_TRUE(publisher.isRunning());

  // One pixel over the limit on a single side is enough for a refusal. The null image below gets
  // the conversion message instead, and neither refusal stops the publisher.
  EXPECT_FALSE(publisher.publishImage(QImage(4097, 16, QImage::Format_ARGB32_Premultiplied)));
  EXPECT_EQ(publisher.lastError(),
            QStringLiteral("The overlay frame must be between 1 and 4096 pixels per side."));
  EXPECT_FALSE(publisher.publishImage(QImage()));
  EXPECT_EQ(publisher.lastError(), QStringLiteral("The overlay could not be converted into a video frame."));
  EXPECT_TRUE(publisher.isRunning());

  QImage largest(4096, 4096, QImage::Format_ARGB32_Premultiplied);
  largest.fill(Qt::transparent);
  EXPECT_TRUE(publisher.publishImage(largest)) << publisher.lastError().toStdString();
  // A successful publish clears the message the refused pictures left behind.
  EXPECT_EQ(publisher.lastError(), QString());
  EXPECT_FALSE(publisher.hasClients());

  publisher.stop();
  EXPECT_FALSE(publisher.isRunning());
  EXPECT_FALSE(publisher.hasClients());
  // Stopping twice is allowed, and a stopped publisher refuses pictures with the same message as
  // one that was never started.
  publisher.stop();
  EXPECT_FALSE(publisher.publishImage(largest));
  EXPECT_EQ(publisher.lastError(), QStringLiteral("Start the Syphon publisher before showing an overlay."));
}

TEST_F(PLVSyphonPublisherEndToEnd, AReceiverGetsTheOverlayWithItsAlphaAndIsCounted) {
  PLVSyphonPublisher publisher;
  ASSERT_TRUE(publisher.start()) << publisher.lastError().toStdString();
  // The picture goes out before any receiver exists, so the first frame read below proves that a
  // receiver joining late still gets the current picture.
  ASSERT_TRUE(publisher.publishImage(overlay())) << publisher.lastError().toStdString();
  EXPECT_FALSE(publisher.hasClients());

  auto client = receiver({QStringLiteral("10,10"), QStringLiteral("450,100"), QStringLiteral("1900,1070"),
                          QStringLiteral("1000,500")});
  const auto frame = client->nextFrame();
  ASSERT_TRUE(frame) << client->transcript().toStdString();
  EXPECT_EQ(frame->width, 1920);
  EXPECT_EQ(frame->height, 1080);
  expectPixel(frame->at(10, 10), {255, 0, 0, 255});
  expectPixel(frame->at(450, 100), {0, 0, 255, 128}, 2);  // straight alpha, not premultiplied
  expectPixel(frame->at(1900, 1070), {255, 255, 255, 255});
  expectPixel(frame->at(1000, 500), {0, 0, 0, 0});
  EXPECT_TRUE(waitFor([&] { return publisher.hasClients(); }));

  // Each publish reaches the linked receiver.
  QImage black(1920, 1080, QImage::Format_ARGB32);
  black.fill(Qt::black);
  ASSERT_TRUE(publisher.publishImage(black));
  // Frames of the earlier overlay may still arrive, so the wait looks for the new picture by
  // content: red at (10, 10) is 255 in the overlay and 0 in the black image.
  const auto next = client->frameWhere([](const test::ReceivedFrame& f) { return f.at(10, 10)[0] == 0; });
  ASSERT_TRUE(next) << client->transcript().toStdString();
  expectPixel(next->at(10, 10), {0, 0, 0, 255});
  expectPixel(next->at(1000, 500), {0, 0, 0, 255});

  client->close();
  EXPECT_TRUE(waitFor([&] { return !publisher.hasClients(); }));
  EXPECT_TRUE(publisher.isRunning());
}

TEST_F(PLVSyphonPublisherEndToEnd, DestroyingARunningPublisherWithdrawsTheServer) {
  auto publisher = std::make_unique<PLVSyphonPublisher>();
  ASSERT_TRUE(publisher->start()) << publisher->lastError().toStdString();
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(QColor(0, 255, 0, 255));
  ASSERT_TRUE(publisher->publishImage(image));
  auto client = receiver({QStringLiteral("1,1")});
  const auto frame = client->nextFrame();
  ASSERT_TRUE(frame) << client->transcript().toStdString();
  expectPixel(frame->at(1, 1), {0, 255, 0, 255});

  // No stop() comes first: the destructor alone has to withdraw the server, and the receiver
  // reports the loss as a line of its output.
  publisher.reset();
  EXPECT_TRUE(client->waitForLine(QStringLiteral("source gone"))) << client->transcript().toStdString();
}

TEST_F(PLVSyphonPublisherEndToEnd, GStreamerTakesTheOverlayThroughTheSessionManager) {
  const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
  if (launcher.isEmpty()) GTEST_SKIP() << "gst-launch-1.0 is not installed (scripts/setup.sh installs it)";
  // An empty string means the session manager started; otherwise it holds the reason, which
  // becomes the skip message.
  const QString managerFailure = daemon_.startSessionManager();
  if (!managerFailure.isEmpty()) GTEST_SKIP() << managerFailure.toStdString();

  PLVSyphonPublisher publisher;
  ASSERT_TRUE(publisher.start()) << publisher.lastError().toStdString();
  ASSERT_TRUE(publisher.publishImage(overlay())) << publisher.lastError().toStdString();

  // As a desktop program would take it: pipewiresrc names the server and the
  // session manager links the two.
  QTemporaryDir output;
  const QString raw = output.filePath(QStringLiteral("frame.rgba"));
  QProcess gstreamer;
  gstreamer.setProcessEnvironment(daemon_.environment());
  gstreamer.setProcessChannelMode(QProcess::MergedChannels);
  // num-buffers=1 ends the pipeline after one frame, so the process exits by itself. The caps
  // after videoconvert fix the byte order in the file to red, green, blue, alpha, whatever format
  // the stream used.
  gstreamer.start(launcher,
                  {QStringLiteral("-q"), QStringLiteral("pipewiresrc"),
                   QStringLiteral("target-object=") + PLVSyphonPublisher::kServerName,
                   QStringLiteral("num-buffers=1"), QStringLiteral("!"), QStringLiteral("videoconvert"),
                   QStringLiteral("!"), QStringLiteral("video/x-raw,format=RGBA"), QStringLiteral("!"),
                   QStringLiteral("filesink"), QStringLiteral("location=") + raw});
  ASSERT_TRUE(gstreamer.waitForFinished(30000)) << gstreamer.readAll().toStdString();
  ASSERT_EQ(gstreamer.exitCode(), 0) << gstreamer.readAll().toStdString();

  QFile file(raw);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // Exactly one frame without row padding: 1920 * 1080 * 4 = 8294400 bytes. The offsets computed
  // below rely on this.
  ASSERT_EQ(bytes.size(), 1920 * 1080 * 4);
  // Rows are 1920 pixels of 4 bytes, so (450, 100) starts at byte (100 * 1920 + 450) * 4 = 769800.
  const auto pixel = [&](int x, int y) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + (y * 1920 + x) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  expectPixel(pixel(10, 10), {255, 0, 0, 255});
  expectPixel(pixel(450, 100), {0, 0, 255, 128}, 2);
  expectPixel(pixel(1000, 500), {0, 0, 0, 0});
}

}  // namespace
}  // namespace glowmark
