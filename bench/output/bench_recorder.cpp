// Recording cost. BM_RecorderRealTime runs the programme movie writer as a
// recording does: 1280×720 out, a frame every 1/30 s and audio every 10 ms in
// real time, each frame composed by the recording's own renderer from a new
// 1920×1080 programme picture and the overlay: bare (the picture alone), or full
// (photo, moving text, logo, camera picture-in-picture and a request banner).
// It reports CPU per second of media, in cores: composition plus encoding.
// BM_EncodeVersusCommand encodes one fixed 10-second programme sequence twice
// with the same settings, through MovieWriter and through the ffmpeg command
// fed the same raw frames, and reports both CPU times and their ratio.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "output/ProgrammeMovieWriter.h"
#include "output/RecordingOverlay.h"
#include "platform/video/MovieWriter.h"
#include "scene/RequestVisual.h"
#include "support/GuiBenchmarkMain.h"
#include "support/Pictures.h"

using namespace glowmark;
using glowmark::bench::gradient;

namespace {

// Measures the CPU cost of recording in two ways, on synthetic pictures and a sine tone that are
// built before timing starts. The real-time run has two producers, the benchmark thread for
// pictures and a second thread for sound, which share one writer and pace themselves from a common
// start time. The comparison run has no pacing: it pushes one sequence through the writer in this
// process, then through a child process. Both read the process CPU counters before and after the
// work, and the second reading must come after the encoder has finished, or queued work would go
// uncounted.
constexpr double kPi = 3.14159265358979323846;

// Adds user and system time. RUSAGE_SELF covers all threads of this process, encoder threads
// included, while RUSAGE_CHILDREN counts a child only once it has ended and been waited for. The
// totals run from process start, so callers use the difference of two readings.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// A programme-like sequence: a detailed backdrop that pans slowly (as a camera
// or a photo with motion would), a gradient light that drifts over it and a
// block that sweeps across, so the encoder has motion and detail to work on.
std::vector<QImage> programme(int count, int width, int height) {
  // Two extra columns per frame leave room for the pan: frame f is cut at x = 2f, so the last cut
  // starts at 2·count − 2 and still lies inside the texture.
  QImage texture(width + count * 2, height, QImage::Format_RGB32);
  // A fixed seed gives the same grain on every run, which keeps results comparable. The
  // multiplication below relies on unsigned wrap-around.
  uint32_t seed = 12345;
  for (int y = 0; y < texture.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(texture.scanLine(y));
    for (int x = 0; x < texture.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 27);  // 0…31
      // Base stays within 20 to 100, so with grain up to 31 red peaks at 131, green at 81 and blue
      // at 121, and no channel leaves 0 to 255.
      const int base = 60 + int(40 * std::sin(x / 37.0) * std::cos(y / 23.0));
      row[x] = qRgb(base + grain, base / 2 + grain, 90 + grain);
    }
  }
  std::vector<QImage> frames;
  frames.reserve(count);
  for (int f = 0; f < count; ++f) {
    // The copy has its own pixels, so the light and the block painted below don't build up in the
    // texture from frame to frame.
    QImage image = texture.copy(f * 2, 0, width, height);
    QPainter painter(&image);
    QRadialGradient light(width * (0.3 + 0.4 * std::sin(f / 40.0)), height / 2.0, height * 0.6);
    light.setColorAt(0, QColor(255, 230, 180, 120));
    light.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(image.rect(), light);
    // The block wraps to the left edge: at width 1280, frame 98 puts it at x = 1274 and frame 99
    // at 1287 − 1280 = 7.
    painter.fillRect((f * 13) % width, height / 3, width / 6, height / 3, QColor(240, 200, 60));
    frames.push_back(std::move(image));
  }
  return frames;
}

// Interleaved stereo at 48 kHz with the same sample left and right, so the vector holds two floats
// per frame. One second contains exactly 440 cycles and can be looped without a click.
std::vector<float> tone(int frames) {
  std::vector<float> pcm(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i)
    pcm[2 * i] = pcm[2 * i + 1] = float(0.3 * std::sin(2 * kPi * 440 * i / 48000.0));
  return pcm;
}

// What a recording lays over the programme: everything, or nothing.
struct OverlayFixture {
  // Declared first and so destroyed last: the photo's folder outlives the overlay made from its
  // path.
  QTemporaryDir dir;
  std::shared_ptr<const RecordingOverlay> overlay;
  std::optional<CanvasPicture> camera;
  std::shared_ptr<const RequestVisual> banner;

  // The bare case still makes an overlay, from a default scene, but leaves camera and banner
  // empty.
  explicit OverlayFixture(bool full) {
    if (!full) {
      overlay = RecordingOverlay::make(Scene{}, LogoOverlaySettings{}, false);
      return;
    }
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    gradient(1200, 1500, QColor(200, 80, 40), QColor(30, 60, 160)).save(photo, "JPG", 90);
    const QByteArray png = bench::pngOf(gradient(600, 300, Qt::yellow, Qt::magenta));
    Scene scene;
    scene.name = QStringLiteral("Amelia & Jonathan");
    scene.headline = QStringLiteral("Happy anniversary");
    scene.subtitle = QStringLiteral("Twenty-five years together");
    scene.imagePath = photo;
    scene.style = CelebrationStyle{.motion = QStringLiteral("Float")};
    overlay = RecordingOverlay::make(scene, LogoOverlaySettings{.png = png, .enabled = true}, true);
    camera = CanvasPicture{.image = gradient(500, 281, Qt::darkGreen, Qt::gray),
                           .rect = CameraOverlaySettings{}.rect()};
    banner =
        RequestVisual::make(QStringLiteral("SHOUT-OUT"),
                            QStringLiteral("Happy birthday Maria! From all the girls on the dance floor"),
                            QStringLiteral("Lena"), {});
  }
};

// Deadlines are absolute times on the writer's own clock. One already past returns at once, so a
// late caller catches up and delays don't accumulate.
void sleepUntil(double host) {
  const double left = host - ProgrammeMovieWriter::currentHostTime();
  if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(int64_t(left * 1e9)));
}

void BM_RecorderRealTime(benchmark::State& state) {
  const double seconds = double(state.range(0));
  const OverlayFixture layers(state.range(1) != 0);
  const std::vector<QImage> frames = programme(30, 1920, 1080);
  const std::vector<float> pcm = tone(48000);
  for (auto _ : state) {
    QTemporaryDir dir;
    auto writer =
        ProgrammeMovieWriter::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("bench.mp4"))));
    // Starting 20 ms ahead gives the audio thread time to start before the first deadline.
    const double origin = ProgrammeMovieWriter::currentHostTime() + 0.02;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
      for (int64_t k = 0; !stop; ++k) {
        // A buffer is sent when its last sample would have been heard: buffer 5 covers 50 to 60 ms
        // and goes out at 60 ms, stamped 50 ms.
        sleepUntil(origin + (k + 1) * 0.01);
        AudioSampleBuffer buffer{.presentationTime = origin + k * 0.01};
        // 10 ms is 480 stereo frames, or 960 floats. The index wraps after 100 buffers, so buffer
        // 99 ends exactly at float 96000, the end of the tone.
        buffer.data =
            QByteArray(reinterpret_cast<const char*>(pcm.data() + (k % 100) * 960), 960 * sizeof(float));
        writer->appendAudio(std::move(buffer));
      }
    });
    int submitted = 0;
    for (int f = 0; f < int(seconds * 30); ++f) {
      sleepUntil(origin + f / 30.0);
      // The stamp is the time of the call, not the ideal f / 30, so late wake-ups show in the
      // timing as they would live.
      writer->appendVideo(frames[f % frames.size()], layers.overlay, false,
                          ProgrammeMovieWriter::currentHostTime(), layers.camera, layers.banner);
      ++submitted;
    }
    // The audio thread is joined before finish, so no sound is appended to a writer that is
    // closing.
    stop = true;
    audio.join();
    std::mutex mutex;
    bool done = false;
    writer->finish([&](ProgrammeMovieWriter::Outcome) {
      std::lock_guard lock(mutex);
      done = true;
    });
    // The inner braces release the lock before the sleep, so the callback can take it. Waiting
    // here also keeps the mutex and flag alive until the callback has used them.
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (done) break;
      }
      QThread::msleep(2);
    }
    // Read after finish, so frames still queued at the end are included. As an example, 5 CPU
    // seconds over 10 seconds of media gives 0.5 cores.
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    state.counters["cpu_cores_per_media_second"] = cpu / seconds;
    state.counters["frames_written"] = double(writer->videoFrames());
    state.counters["frames_dropped"] = double(submitted - writer->videoFrames());
  }
}
BENCHMARK(BM_RecorderRealTime)
    ->ArgNames({"seconds", "overlay"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_EncodeVersusCommand(benchmark::State& state) {
  constexpr int kFrames = 300;
  // All 300 frames stay in memory, about 1.1 GB at 4 bytes a pixel, so that drawing them counts
  // towards neither side.
  const std::vector<QImage> frames = programme(kFrames, 1280, 720);
  const std::vector<float> pcm = tone(48000 * 10);
  const platform::MovieWriterSettings settings;  // what recordings use
  for (auto _ : state) {
    QTemporaryDir dir;
    // Ours.
    const double oursBefore = cpuSeconds(RUSAGE_SELF);
    {
      const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("ours.mp4"))).constData(),
                            O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      platform::MovieWriter writer(fd, QStringLiteral("ours.mp4"), settings);
      for (int f = 0; f < kFrames; ++f) {
        // 48000 / 30 = 1600 stereo frames accompany each picture, and 300 pictures use up the tone
        // exactly.
        writer.writeAudio(pcm.data() + size_t(f) * 1600 * 2, 1600, platform::PcmLayout{});
        writer.writeVideo(frames[f], int64_t(f) * 2000);
      }
      writer.finish();
    }
    const double ours = cpuSeconds(RUSAGE_SELF) - oursBefore;

    // The command, with the same raw frames on its input and the same settings.
    QFile audio(dir.filePath(QStringLiteral("audio.raw")));
    audio.open(QIODevice::WriteOnly);
    audio.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * sizeof(float)));
    audio.close();
    const QString gop = QString::number(std::lround(settings.keyframeSeconds * settings.expectedFrameRate));
    QProcess command;
    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    // Raw input has no header, so the options before each -i must state its format; those after
    // the second -i describe the output. Sound comes from a file because standard input carries
    // the pictures.
    command.start(QStringLiteral("ffmpeg"), {"-v",
                                             "error",
                                             "-f",
                                             "rawvideo",
                                             "-pix_fmt",
                                             "bgra",
                                             "-s",
                                             "1280x720",
                                             "-r",
                                             "30",
                                             "-i",
                                             "pipe:0",
                                             "-f",
                                             "f32le",
                                             "-ar",
                                             "48000",
                                             "-ac",
                                             "2",
                                             "-i",
                                             audio.fileName(),
                                             "-sws_flags",
                                             "fast_bilinear",
                                             "-c:v",
                                             "libx264",
                                             "-preset",
                                             settings.preset,
                                             "-profile:v",
                                             settings.profile,
                                             "-b:v",
                                             QString::number(settings.videoBitRate),
                                             "-g",
                                             gop,
                                             "-threads",
                                             QString::number(settings.threads),
                                             "-pix_fmt",
                                             "yuv420p",
                                             "-c:a",
                                             "aac",
                                             "-b:a",
                                             QString::number(settings.audioBitRate),
                                             "-movflags",
                                             "frag_keyframe+empty_moov+delay_moov+default_base_moof",
                                             "-frag_duration",
                                             "500000",
                                             "-y",
                                             dir.filePath(QStringLiteral("command.mp4"))});
    command.waitForStarted();
    for (const QImage& frame : frames) {
      // Write only queues the bytes, and the waits push them into the pipe. A frame is 3,686,400
      // bytes, so the 16 MiB limit holds back the loop once more than four are pending, instead of
      // queueing a second copy of the sequence.
      command.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
      while (command.bytesToWrite() > 16 * 1024 * 1024) command.waitForBytesWritten(1000);
    }
    while (command.bytesToWrite() > 0) command.waitForBytesWritten(1000);
    // End of input tells ffmpeg that the video is complete, so it can flush and exit.
    command.closeWriteChannel();
    command.waitForFinished(120000);
    const double theirs = cpuSeconds(RUSAGE_CHILDREN) - childBefore;
    if (command.exitCode() != 0) state.SkipWithError("the ffmpeg command failed");
    state.counters["ours_cpu_s"] = ours;
    state.counters["command_cpu_s"] = theirs;
    // Below 1 the in-process writer used less CPU: 6 s against 8 s gives 0.75.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  }
}
BENCHMARK(BM_EncodeVersusCommand)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The overlay's text needs the fonts of a GUI application.
  return glowmark::bench::runGuiBenchmarks(argc, argv);
}
