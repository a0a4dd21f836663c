// Real-time recording runs of the programme movie writer.
//
//   glowmark_recording_soak record FOLDER [SECONDS]
//       Records a flash-and-beep programme into FOLDER/programme.mp4 and prints
//       "hidden NAME" once the first frame is written; finishes after SECONDS
//       (runs until killed without it) and prints the outcome.
//   glowmark_recording_soak soak [MINUTES] [KILL_SECONDS]
//       Kills a recording KILL_SECONDS (10) in and checks how much of it plays;
//       records MINUTES (10) of flash-and-beep, lets the destination appear half
//       way, and checks that it survives and that sound and picture stay within a
//       frame of each other. Prints the figures; exit status 1 on a failed check.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "MovieProbe.h"
#include "output/ProgrammeMovieWriter.h"

using namespace glowmark;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFlashPeriod = 2.0;  // a flash and a beep every two seconds, at one second past
constexpr double kBeepLength = 0.1;

void sleepUntil(double host) {
  for (;;) {
    const double left = host - ProgrammeMovieWriter::currentHostTime();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(std::min(left, 0.002) * 1e6)));
  }
}

// Whether the programme beeps at `t` seconds after its origin.
bool beeping(double t) {
  if (t < 0) return false;
  const double phase = std::fmod(t, kFlashPeriod);
  return phase >= 1.0 && phase < 1.0 + kBeepLength;
}

// Records until `stop` is set or `seconds` have passed; the writer gets audio in
// 10 ms buffers from a capture-like thread and a frame every 1/30 s from this one.
void runProgramme(ProgrammeMovieWriter& writer, double seconds, const std::atomic<bool>& stop,
                  const std::function<void(double elapsed)>& tick) {
  const double origin = ProgrammeMovieWriter::currentHostTime() + 0.05;
  std::atomic<bool> audioStop{false};
  std::thread audio([&] {
    for (int64_t k = 0; !audioStop; ++k) {
      const double begins = origin + k * 0.01;
      sleepUntil(begins + 0.01);
      AudioSampleBuffer buffer{.presentationTime = begins};
      buffer.data.resize(480 * buffer.layout.bytesPerFrame());
      auto* pcm = reinterpret_cast<float*>(buffer.data.data());
      for (int i = 0; i < 480; ++i) {
        const int64_t n = k * 480 + i;
        const double t = double(n) / 48000;
        const float v = beeping(t) ? float(0.5 * std::sin(2 * kPi * 1000 * (t - 1.0))) : 0.f;
        pcm[2 * i] = pcm[2 * i + 1] = v;
      }
      writer.appendAudio(std::move(buffer));
    }
  });
  // The recording's own frame renderer over an overlay with nothing on it, so
  // that the flashes stay whole frames.
  const auto overlay = RecordingOverlay::make(Scene{}, LogoOverlaySettings{}, false);
  QImage dark(1920, 1080, QImage::Format_RGB32);
  dark.fill(QColor(12, 12, 16));
  QImage white(1920, 1080, QImage::Format_RGB32);
  white.fill(Qt::white);
  for (int64_t f = 0; !stop; ++f) {
    const double due = origin + double(f) / 30;
    if (seconds > 0 && due - origin >= seconds) break;
    sleepUntil(due);
    const double t = double(f) / 30;
    // The frame of the tick at which a beep begins is the flash.
    const bool flash = beeping(t) && !beeping(t - 1.0 / 30);
    writer.appendVideo(flash ? white : dark, overlay, false, ProgrammeMovieWriter::currentHostTime());
    if (tick) tick(t);
  }
  audioStop = true;
  audio.join();
}

struct Outcome {
  std::mutex mutex;
  std::optional<ProgrammeMovieWriter::Outcome> value;
};

QString finishWriter(ProgrammeMovieWriter& writer) {
  Outcome outcome;
  writer.finish([&](ProgrammeMovieWriter::Outcome o) {
    std::lock_guard lock(outcome.mutex);
    outcome.value = std::move(o);
  });
  for (;;) {
    {
      std::lock_guard lock(outcome.mutex);
      if (outcome.value) break;
    }
    QThread::msleep(5);
  }
  if (const auto* error = std::get_if<RizirazavError>(&*outcome.value)) return error->localizedDescription();
  return QStringLiteral("Saved ") + std::get<QUrl>(*outcome.value).toLocalFile();
}

int record(const QString& folder, double seconds) {
  auto writer = ProgrammeMovieWriter::create(QUrl::fromLocalFile(folder + QStringLiteral("/programme.mp4")));
  std::atomic<bool> stop{false};
  bool announced = false;
  runProgramme(*writer, seconds, stop, [&](double) {
    if (!announced && writer->videoFrames() > 0) {
      announced = true;
      std::printf("hidden %s\n", qPrintable(writer->temporaryName()));
      std::fflush(stdout);
    }
  });
  std::printf("%s\n", qPrintable(finishWriter(*writer)));
  return 0;
}

bool check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
  return ok;
}

bool killRun(const QString& self, double killSeconds) {
  QTemporaryDir dir;
  QProcess child;
  child.start(self, {QStringLiteral("record"), dir.path()});
  if (!child.waitForStarted() || !child.waitForReadyRead(10000))
    return check(false, "the recording child started");
  const QString line = QString::fromUtf8(child.readLine()).trimmed();
  const double started = ProgrammeMovieWriter::currentHostTime();
  QThread::usleep(useconds_t(killSeconds * 1e6));
  const double killedAt = ProgrammeMovieWriter::currentHostTime() - started;
  child.kill();  // SIGKILL: no chance to finish the movie
  child.waitForFinished();
  const QString hidden = dir.filePath(line.section(QLatin1Char(' '), 1));
  const probe::DecodedMovie movie = probe::decode(hidden);
  std::printf("kill: killed %.2f s in; hidden file plays video to %.2f s, audio to %.2f s\n", killedAt,
              movie.videoEnd(), movie.audioEnd());
  const double need = killSeconds - 2.0;
  return check(movie.opened && movie.videoEnd() >= need && movie.audioEnd() >= need,
               "a killed recording plays at least all but its last two seconds");
}

bool longRun(double minutes) {
  QTemporaryDir dir;
  const QString destination = dir.filePath(QStringLiteral("programme.mp4"));
  auto writer = ProgrammeMovieWriter::create(QUrl::fromLocalFile(destination));
  const double seconds = minutes * 60;
  std::atomic<bool> stop{false};
  bool planted = false;
  int lastMinute = -1;
  runProgramme(*writer, seconds, stop, [&](double t) {
    if (!planted && t >= seconds / 2) {
      planted = true;
      QFile other(destination);
      if (other.open(QIODevice::WriteOnly)) other.write("appeared during the recording");
    }
    if (int(t / 60) != lastMinute) {
      lastMinute = int(t / 60);
      std::printf("recording: minute %d, %lld frames written\n", lastMinute,
                  (long long)writer->videoFrames());
      std::fflush(stdout);
    }
  });
  const int64_t frames = writer->videoFrames();
  const QString message = finishWriter(*writer);
  bool ok = check(message == QStringLiteral("Destination exists. Completed recording is preserved at ") +
                                 writer->temporaryName(),
                  "the destination that appeared is not overwritten; the message names the hidden file");
  QFile other(destination);
  ok &= check(other.open(QIODevice::ReadOnly) && other.readAll() == "appeared during the recording",
              "the destination keeps its own content");

  const probe::ProbeFacts facts = probe::ffprobe(writer->temporaryPath());
  std::printf("file: duration %.3f s, %lld frames submitted and written (%.1f per second)\n", facts.duration,
              (long long)frames, frames / seconds);
  ok &=
      check(facts.ok && facts.video && facts.audio && facts.video->width == 1280 &&
                facts.video->height == 720 && facts.audio->sampleRate == 48000 && facts.audio->channels == 2,
            "the preserved movie is H.264 1280x720 with AAC 48 kHz stereo");

  const probe::DecodedMovie movie = probe::decode(writer->temporaryPath());
  const std::vector<double> flashes = probe::flashTimes(movie);
  const std::vector<double> beeps = probe::toneOnsets(movie);
  std::printf("sync: %zu flashes, %zu beeps\n", flashes.size(), beeps.size());
  const size_t expected = size_t(seconds / kFlashPeriod);
  ok &= check(flashes.size() == beeps.size() && flashes.size() + 1 >= expected, "every flash has its beep");
  double worst = 0, sum = 0, first = 0, last = 0;
  const size_t pairs = std::min(flashes.size(), beeps.size());
  for (size_t i = 0; i < pairs; ++i) {
    const double offset = flashes[i] - beeps[i];
    if (i == 0) first = offset;
    last = offset;
    sum += offset;
    worst = std::max(worst, std::fabs(offset));
  }
  std::printf("sync: picture minus sound: first %+.2f ms, last %+.2f ms, mean %+.2f ms, worst |%.2f| ms\n",
              first * 1e3, last * 1e3, pairs ? sum / pairs * 1e3 : 0.0, worst * 1e3);
  ok &= check(pairs > 0 && worst <= 1.0 / 30, "sound and picture within one frame for the whole recording");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 3 && args[1] == QLatin1String("record"))
    return record(args[2], args.size() >= 4 ? args[3].toDouble() : 0);
  if (args.size() >= 2 && args[1] == QLatin1String("soak")) {
    const double minutes = args.size() >= 3 ? args[2].toDouble() : 10;
    const double killSeconds = args.size() >= 4 ? args[3].toDouble() : 10;
    bool ok = killRun(app.applicationFilePath(), killSeconds);
    ok &= longRun(minutes);
    std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
    return ok ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s record FOLDER [SECONDS] | soak [MINUTES] [KILL_SECONDS]\n", argv[0]);
  return 2;
}
