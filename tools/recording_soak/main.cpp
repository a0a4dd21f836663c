// Real-time recording runs of the programme movie writer.
//
//   glowmark_recording_soak record FOLDER [SECONDS]
//       Records a flash-and-beep programme into FOLDER/programme.mp4 and prints
//       "hidden NAME" once the first frame is written; finishes after SECONDS
//       (runs until killed without it) and prints the outcome.
//   glowmark_recording_soak soak [MINUTES] [KILL_SECONDS]
//       Kills a recording KILL_SECONDS (10) in and checks how much of it plays and
//       that the next start gives it back; records MINUTES (10) of flash-and-beep,
//       lets the destination appear half way, and checks that it survives and that
//       sound and picture stay within a frame of each other. Prints the figures;
//       exit status 1 on a failed check.
//   glowmark_recording_soak finish-cost [MINUTES] [FOLDER]
//       What a normal stop costs for a recording of MINUTES (120): makes a
//       fragmented movie of that length at the recording's bit rate (ten seconds
//       of encoded noise, its packets repeated), then times turning it into a
//       regular MP4 and moving it into place, as the stop does. FOLDER (a
//       temporary one) needs about twice the movie's size free.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "MovieProbe.h"
#include "output/ProgrammeMovieWriter.h"
#include "output/RecordingRecovery.h"
#include "platform/files/FolderHandle.h"
#include "platform/video/MovieRemux.h"
#include "platform/video/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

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
  bool ok = check(movie.opened && movie.videoEnd() >= need && movie.audioEnd() >= need,
                  "a killed recording plays at least all but its last two seconds");
  const std::vector<RecoveredRecording> recovered =
      recoverUnfinishedRecordings(dir.path(), [](const QString&) { return QStringLiteral("programme"); });
  ok &= check(recovered.size() == 1 &&
                  recovered[0].recoveredName == QStringLiteral("programme (recovered).mp4") &&
                  probe::decode(dir.filePath(recovered[0].recoveredName)).videoEnd() >= need,
              "the next start gives it back as \"programme (recovered).mp4\"");
  return ok;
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

double seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Ten seconds of noise and noise, encoded as a recording is: the bit rate of a busy programme.
bool writeClip(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  try {
    platform::MovieWriter writer(fd, QStringLiteral("clip"));
    QImage frame(1280, 720, QImage::Format_RGB32);
    std::vector<float> pcm(1600 * 2);
    uint32_t seed = 1;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int f = 0; f < 300; ++f) {
      for (int y = 0; y < 720; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(frame.scanLine(y));
        for (int x = 0; x < 1280; ++x) line[x] = 0xFF000000u | (next() >> 8);
      }
      for (float& v : pcm) v = float(int32_t(next())) / 4.3e9f;
      writer.writeAudio(pcm.data(), 1600, {});
      writer.writeVideo(frame, int64_t(f) * platform::MovieWriter::kVideoTimescale / 30);
    }
    writer.finish();
  } catch (const platform::MovieWriterError& error) {
    std::fprintf(stderr, "%s\n", qPrintable(error.message()));
    return false;
  }
  return true;
}

// The clip's packets over and over, `minutes` long, muxed fragmented as recordings are.
int64_t repeatClip(const QString& clip, const QString& movie, double minutes) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, QFile::encodeName(clip).constData(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(in, nullptr);
  std::vector<AVPacket*> packets;
  AVPacket* packet = av_packet_alloc();
  double span = 0;  // seconds from the clip's first packet to the end of its last, over every track
  while (av_read_frame(in, packet) >= 0) {
    const AVRational base = in->streams[packet->stream_index]->time_base;
    span = std::max(span, double(packet->dts + packet->duration) * av_q2d(base));
    packets.push_back(av_packet_clone(packet));
    av_packet_unref(packet);
  }
  span = std::ceil(span * 10) / 10;
  AVFormatContext* out = nullptr;
  avformat_alloc_output_context2(&out, nullptr, "mp4", QFile::encodeName(movie).constData());
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* s = avformat_new_stream(out, nullptr);
    avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
    s->codecpar->codec_tag = 0;
    s->time_base = in->streams[i]->time_base;
  }
  int64_t written = 0;
  if (avio_open(&out->pb, QFile::encodeName(movie).constData(), AVIO_FLAG_WRITE) >= 0) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", "500000", 0);
    if (avformat_write_header(out, &options) >= 0) {
      const int rounds = int(std::ceil(minutes * 60 / span));
      for (int round = 0; round < rounds; ++round) {
        for (const AVPacket* original : packets) {
          AVPacket* p = av_packet_clone(original);
          const AVRational from = in->streams[p->stream_index]->time_base;
          const int64_t shift = av_rescale_q(std::llround(round * span * AV_TIME_BASE), AV_TIME_BASE_Q, from);
          p->pts += shift;
          p->dts += shift;
          av_packet_rescale_ts(p, from, out->streams[p->stream_index]->time_base);
          p->pos = -1;
          if (av_interleaved_write_frame(out, p) >= 0) ++written;
          av_packet_free(&p);
        }
      }
      av_write_trailer(out);
    }
    av_dict_free(&options);
    avio_closep(&out->pb);
  }
  avformat_free_context(out);
  for (AVPacket*& p : packets) av_packet_free(&p);
  av_packet_free(&packet);
  avformat_close_input(&in);
  return written;
}

int finishCost(double minutes, const QString& where) {
  av_log_set_level(AV_LOG_ERROR);
  QTemporaryDir dir(where.isEmpty() ? QDir::tempPath() + QStringLiteral("/glowmark-finish-XXXXXX")
                                    : where + QStringLiteral("/glowmark-finish-XXXXXX"));
  if (!dir.isValid()) return 1;
  const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
  const QString hidden = recording_files::hiddenName(QUuid::createUuid());
  const QString finishing = recording_files::finishingName(QUuid::createUuid());
  if (!writeClip(clip)) return 1;
  std::printf("clip: 10 s, %.1f MB\n", QFileInfo(clip).size() / 1e6);
  const int64_t packets = repeatClip(clip, dir.filePath(hidden), minutes);
  if (packets <= 0) return 1;
  const double bytes = double(QFileInfo(dir.filePath(hidden)).size());
  std::printf("recording: %.0f minutes, %.2f GB, %lld packets\n", minutes, bytes / 1e9, (long long)packets);

  // The stop's own steps: the regular copy, its place under the hidden name, the move.
  platform::FolderHandle folder(dir.path());
  const auto start = std::chrono::steady_clock::now();
  const int input = folder.openForReading(hidden);
  const int output = folder.createExclusive(finishing);
  bool ok = input >= 0 && output >= 0;
  try {
    if (ok) platform::remuxToRegularMovie(input, output, hidden, packets);
  } catch (const platform::MovieWriterError& error) {
    std::fprintf(stderr, "%s\n", qPrintable(error.message()));
    ok = false;
  }
  const double copied = seconds(start);
  ok = ok && folder.replace(finishing, hidden) == 0 &&
       folder.moveWithoutReplacing(hidden, QStringLiteral("programme.mp4")).result ==
           platform::FolderHandle::MoveResult::moved;
  folder.syncEntries();
  const double total = seconds(start);
  if (input >= 0) ::close(input);
  if (output >= 0) ::close(output);
  const QString result = dir.filePath(QStringLiteral("programme.mp4"));
  const std::vector<QString> boxes = probe::topLevelBoxes(result);
  std::printf(
      "stop: %.1f s in all (copy into a regular MP4 %.1f s, %.0f MB/s); header length %.1f s; "
      "%.3f GB as a regular movie\n",
      total, copied, bytes / 1e6 / std::max(copied, 1e-3), probe::headerDuration(result),
      double(QFileInfo(result).size()) / 1e9);
  ok &= check(boxes.size() >= 3 && boxes[1] == QStringLiteral("moov") &&
                  std::count(boxes.begin(), boxes.end(), QStringLiteral("moof")) == 0,
              "the finished movie is a regular MP4 with its index at the front");
  ok &= check(std::fabs(probe::headerDuration(result) - minutes * 60) < 15.0, "its header gives its length");
  return ok ? 0 : 1;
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
  if (args.size() >= 2 && args[1] == QLatin1String("finish-cost"))
    return finishCost(args.size() >= 3 ? args[2].toDouble() : 120, args.size() >= 4 ? args[3] : QString());
  std::fprintf(
      stderr,
      "usage: %s record FOLDER [SECONDS] | soak [MINUTES] [KILL_SECONDS] | finish-cost [MINUTES] [FOLDER]\n",
      argv[0]);
  return 2;
}
