#include <gtest/gtest.h>

#include <QUuid>
#include <mutex>
#include <vector>

#include "media/CameraCaptureWorker.h"
#include "support/FakeCameraBackEnd.h"

namespace glowmark {
namespace {

using test::FakeCameraBackEnd;
using Step = platform::CameraConfigurationError::Step;

// What the worker reported, in order, from its queue.
struct Reports {
  struct Picture {
    QSize size;
    QUuid token;
  };
  struct Failure {
    QString message;
    QUuid token;
  };
  std::mutex mutex;
  std::vector<Picture> pictures;
  std::vector<Failure> failures;

  CameraCaptureWorker::FrameCallback frame() {
    return [this](const QImage& picture, const QUuid& token) {
      std::lock_guard lock(mutex);
      pictures.push_back({picture.size(), token});
    };
  }
  CameraCaptureWorker::FailureCallback failure() {
    return [this](const QString& message, const QUuid& token) {
      std::lock_guard lock(mutex);
      failures.push_back({message, token});
    };
  }
  size_t pictureCount() {
    std::lock_guard lock(mutex);
    return pictures.size();
  }
  size_t failureCount() {
    std::lock_guard lock(mutex);
    return failures.size();
  }
};

struct WorkerRig {
  std::shared_ptr<FakeCameraBackEnd> backEnd = std::make_shared<FakeCameraBackEnd>();
  test::TestClock clock;
  std::unique_ptr<CameraCaptureWorker> worker =
      std::make_unique<CameraCaptureWorker>(backEnd, clock.function());
  Reports reports;

  QUuid start(const QString& id = QStringLiteral("cam-1")) {
    const QUuid token = QUuid::createUuid();
    worker->start(id, token, reports.frame(), reports.failure());
    return token;
  }
  // Offers one sample and waits until the worker has looked at it.
  void sample(std::shared_ptr<const platform::CameraSample> sample) {
    const int before = clock.readings();
    ASSERT_TRUE(backEnd->deliver(std::move(sample)));
    ASSERT_TRUE(test::waitUntil([&] { return clock.readings() > before; }));
  }
  void sample(const QImage& picture = test::solidPicture()) {
    sample(std::make_shared<test::FakeSample>(picture));
  }
  // Waits for every task queued so far to have run.
  void drain() {
    worker->stop();
    worker.reset();
  }
};

TEST(CameraCaptureWorker, EachConfigurationFailureIsReportedOnceWithItsToken) {
  const struct Case {
    QString id;
    std::optional<Step> refuse;
    bool runs;
    QString message;
  } cases[] = {
      {"", std::nullopt, true, "Camera disconnected. Refresh cameras and choose it again."},
      {"gone", std::nullopt, true, "Camera disconnected. Refresh cameras and choose it again."},
      {"cam-1", Step::deviceInput, true, "The device said no."},
      {"cam-1", Step::input, true, "Camera input is unavailable or in use."},
      {"cam-1", Step::output, true, "Camera video output is unavailable."},
      {"cam-1", std::nullopt, false, "Camera could not start. Check its permission and availability."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString() + " for id " + c.id.toStdString());
    WorkerRig rig;
    rig.backEnd->refuse = c.refuse;
    rig.backEnd->runs = c.runs;
    const QUuid token = rig.start(c.id);
    ASSERT_TRUE(test::waitUntil([&] { return rig.reports.failureCount() > 0; }));
    rig.drain();
    ASSERT_EQ(rig.reports.failures.size(), 1u);
    EXPECT_EQ(rig.reports.failures[0].message, c.message);
    EXPECT_EQ(rig.reports.failures[0].token, token);
    EXPECT_EQ(rig.backEnd->liveSessions, 0);
  }
}

TEST(CameraCaptureWorker, TheFirstListedDeviceOfARepeatedIdentifierIsOpened) {
  WorkerRig rig;
  rig.backEnd->listed = {{"other", "Other"}, {"cam-1", "First"}, {"cam-1", "Second"}};
  rig.start();
  ASSERT_TRUE(test::waitUntil([&] { return rig.backEnd->hasSession(); }));
  EXPECT_EQ(rig.backEnd->lastDevice().localizedName, "First");
}

TEST(CameraCaptureWorker, ASupersededRequestEndsSilentlyWithoutASession) {
  // While the queue is held inside a first configuration, a second start (and,
  // in the second case, a stop) come in. Neither the held request nor one that
  // never became current may leave a session or a report behind.
  for (const bool stopAfter : {false, true}) {
    SCOPED_TRACE(stopAfter ? "start A, start B, stop" : "start A, start B");
    WorkerRig rig;
    rig.backEnd->gate = std::make_shared<test::Gate>();
    rig.backEnd->refuse = Step::input;  // A would fail, were it still current
    rig.start();
    ASSERT_TRUE(test::waitUntil([&] { return rig.backEnd->gate->someoneWaiting(); }));
    const QUuid b = rig.start();
    if (stopAfter) rig.worker->stop();
    rig.backEnd->gate->open();
    if (!stopAfter) {
      ASSERT_TRUE(test::waitUntil([&] { return rig.reports.failureCount() > 0; }));
    }
    rig.drain();
    // Only B's configuration may report, and only when nothing stopped it.
    ASSERT_EQ(rig.reports.failures.size(), stopAfter ? 0u : 1u);
    if (!stopAfter) {
      EXPECT_EQ(rig.reports.failures[0].token, b);
    }
    EXPECT_EQ(rig.reports.pictures.size(), 0u);
    EXPECT_EQ(rig.backEnd->liveSessions, 0);
  }
}

TEST(CameraCaptureWorker, PicturesComeAtMostEveryThirtiethOfASecondAndOneAtATime) {
  WorkerRig rig;
  const QUuid token = rig.start();
  ASSERT_TRUE(test::waitUntil([&] { return rig.backEnd->hasSession(); }));

  // The first sample of a session is always eligible.
  rig.sample();
  ASSERT_EQ(rig.reports.pictureCount(), 1u);
  EXPECT_EQ(rig.reports.pictures[0].token, token);
  EXPECT_EQ(rig.reports.pictures[0].size, QSize(640, 480));
  EXPECT_TRUE(rig.worker->pending());

  // Not consumed yet: every further sample is dropped, however late.
  rig.clock.advance(1);
  rig.sample();
  EXPECT_EQ(rig.reports.pictureCount(), 1u);

  rig.worker->consumed();
  // 10 ms apart: the interval runs from the last delivered picture.
  rig.sample();
  ASSERT_EQ(rig.reports.pictureCount(), 2u);
  rig.worker->consumed();
  for (int i = 0; i < 3; ++i) {
    rig.clock.advance(0.01);
    rig.sample();
  }
  EXPECT_EQ(rig.reports.pictureCount(), 2u);
  rig.clock.advance(0.01);
  rig.sample();
  EXPECT_EQ(rig.reports.pictureCount(), 3u);
  rig.worker->consumed();

  // Without a picture buffer, or when rendering gives nothing, the slot stays free.
  rig.clock.advance(1);
  rig.sample(std::make_shared<test::FakeSample>(test::solidPicture(), false));
  rig.sample(QImage());
  EXPECT_FALSE(rig.worker->pending());
  rig.sample();
  EXPECT_EQ(rig.reports.pictureCount(), 4u);
  rig.drain();
  EXPECT_EQ(rig.reports.failures.size(), 0u);
}

TEST(CameraCaptureWorker, AnInterruptionEndsTheSessionAndIsReportedOnlyWhileCurrent) {
  WorkerRig rig;
  const QUuid token = rig.start();
  ASSERT_TRUE(test::waitUntil([&] { return rig.backEnd->hasSession(); }));
  ASSERT_TRUE(rig.backEnd->interrupt());
  ASSERT_TRUE(test::waitUntil([&] { return rig.reports.failureCount() > 0; }));
  EXPECT_EQ(rig.reports.failures[0].message,
            "Camera interrupted or disconnected. Start preview again when ready.");
  EXPECT_EQ(rig.reports.failures[0].token, token);
  EXPECT_TRUE(test::waitUntil([&] { return rig.backEnd->liveSessions == 0; }));

  // A stopped request reports nothing, and its samples never arrive.
  rig.start();
  ASSERT_TRUE(test::waitUntil([&] { return rig.backEnd->hasSession(); }));
  rig.worker->stop();
  rig.backEnd->interrupt();
  rig.backEnd->deliver(test::solidPicture());
  rig.drain();
  EXPECT_EQ(rig.reports.failures.size(), 1u);
  EXPECT_EQ(rig.reports.pictures.size(), 0u);
  EXPECT_EQ(rig.backEnd->liveSessions, 0);
}

}  // namespace
}  // namespace glowmark
