/*
 * Measures movie files in two ways: by running the ffprobe and ffmpeg programs and reading what
 * they print, and in process, by walking the MP4 boxes or decoding with the FFmpeg libraries.
 * decode collects frame times, brightness and samples into a DecodedMovie, which flashTimes and
 * toneOnsets then search for events, both in seconds of presentation time so that they can be
 * compared. The calls share no state, and each one that takes a path opens the file anew. Failures
 * come back as empty lists, zeros, flags or error text.
 */
#include "MovieProbe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace glowmark::probe {

ProbeFacts ffprobe(const QString& path) {
  ProbeFacts facts;
  QProcess process;
  process.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                 QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path});
  // Also false when the program could not be started, so a missing ffprobe ends here too.
  if (!process.waitForFinished(60000)) {
    facts.error = QStringLiteral("ffprobe did not finish");
    return facts;
  }
  facts.error = QString::fromUtf8(process.readAllStandardError());
  const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
  // The exit code means something only after a normal exit, so both are checked. The error text is
  // kept either way.
  facts.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  // ffprobe writes the duration and sample rate as JSON strings but width, height and channels as
  // numbers, hence the toString() step. A missing value becomes 0.
  facts.duration =
      root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
  for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
    const QJsonObject s = value.toObject();
    StreamFacts stream{.codec = s.value(QStringLiteral("codec_name")).toString(),
                       .profile = s.value(QStringLiteral("profile")).toString(),
                       .width = s.value(QStringLiteral("width")).toInt(),
                       .height = s.value(QStringLiteral("height")).toInt(),
                       .sampleRate = s.value(QStringLiteral("sample_rate")).toString().toInt(),
                       .channels = s.value(QStringLiteral("channels")).toInt(),
                       .frameRate = s.value(QStringLiteral("r_frame_rate")).toString()};
    const QString type = s.value(QStringLiteral("codec_type")).toString();
    // The first stream of each type wins; later ones are ignored.
    if (type == QLatin1String("video") && !facts.video) facts.video = stream;
    if (type == QLatin1String("audio") && !facts.audio) facts.audio = stream;
  }
  return facts;
}

QString decodeErrors(const QString& path) {
  QProcess process;
  process.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                 QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
  // A timeout is returned as text too, so it reads as a fault and not as an empty, faultless
  // result.
  if (!process.waitForFinished(600000)) return QStringLiteral("ffmpeg did not finish");
  return QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput()).trimmed();
}

namespace {

// `at` is an offset in the whole file, and `size` includes the header, so the content runs from at
// + header to at + size.
struct Box {
  QString type;
  qint64 at = 0, size = 0, header = 8;
};

// The boxes between `from` and `to` of the open file.
std::vector<Box> boxesIn(QFile& file, qint64 from, qint64 to) {
  std::vector<Box> boxes;
  for (qint64 at = from; at + 8 <= to;) {
    file.seek(at);
    // Sixteen bytes cover the long header form; a box at the very end of the file may give only 8.
    const QByteArray head = file.read(16);
    if (head.size() < 8) break;
    Box box{.type = QString::fromLatin1(head.mid(4, 4)), .at = at};
    box.size = qFromBigEndian<quint32>(head.constData());
    // Size 1 means that the real size follows the type as 64 bits, and size 0 that the box runs to
    // the end.
    if (box.size == 1 && head.size() == 16) {
      box.size = qint64(qFromBigEndian<quint64>(head.constData() + 8));
      box.header = 16;
    } else if (box.size == 0) {
      box.size = to - at;
    }
    // A size smaller than its own header, such as 4, is no valid box, and a size of 0 here would
    // keep the loop in place.
    if (box.size < box.header) break;
    boxes.push_back(box);
    at += box.size;
  }
  return boxes;
}

}  // namespace

std::vector<QString> topLevelBoxes(const QString& path) {
  QFile file(path);
  std::vector<QString> types;
  if (!file.open(QIODevice::ReadOnly)) return types;
  for (const Box& box : boxesIn(file, 0, file.size())) types.push_back(box.type);
  return types;
}

double headerDuration(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  for (const Box& moov : boxesIn(file, 0, file.size())) {
    if (moov.type != QLatin1String("moov")) continue;
    // moov holds nested boxes, so the same walk is repeated over its content, past its header.
    for (const Box& mvhd : boxesIn(file, moov.at + moov.header, moov.at + moov.size)) {
      if (mvhd.type != QLatin1String("mvhd")) continue;
      file.seek(mvhd.at + mvhd.header);
      // 32 bytes reach the end of the 64-bit duration, which lies at 24 to 31.
      const QByteArray body = file.read(32);
      if (body.size() < 32) return 0;
      const bool wide = body.at(0) == 1;  // version 1: 64-bit times
      // Four bytes of version and flags come first, then two times of 4 or 8 bytes each, which
      // puts the timescale at 12 or 20 and the duration right behind it. Timescale 1000 with
      // duration 90500 gives 90.5 s.
      const quint32 timescale = qFromBigEndian<quint32>(body.constData() + (wide ? 20 : 12));
      const quint64 duration = wide ? qFromBigEndian<quint64>(body.constData() + 24)
                                    : qFromBigEndian<quint32>(body.constData() + 16);
      return timescale ? double(duration) / timescale : 0;
    }
  }
  return 0;
}

// The 1/30 s is fixed, whatever rate the file has: 300 frames from time 0 end at 299/30 + 1/30 =
// 10 s.
double DecodedMovie::videoEnd() const {
  return frameTimes.empty() ? 0 : frameTimes.back() + 1.0 / 30;
}
double DecodedMovie::audioEnd() const {
  return audio.empty() ? 0 : sampleTime(audio.size() - 1) + 1.0 / audioRate;
}

// Finds the last audio frame that starts at or before the index and counts on from its time, so
// gaps between frames are kept. At 48000 Hz, with a frame starting at sample 1024 and 0.5 s,
// sample 1504 is at 0.5 + 480/48000 = 0.51 s. The search relies on audioFrames being in order of
// `first`, as takeAudio appends them.
double DecodedMovie::sampleTime(size_t index) const {
  auto frame = std::upper_bound(audioFrames.begin(), audioFrames.end(), index,
                                [](size_t i, const AudioFrame& f) { return i < f.first; });
  if (frame == audioFrames.begin()) return 0;
  --frame;
  return frame->time + double(index - frame->first) / audioRate;
}

namespace {

// Owns its codec context. Without a matching stream, `stream` stays negative and matches no
// packet, and `context` stays null.
struct Decoder {
  AVCodecContext* context = nullptr;
  int stream = -1;
  ~Decoder() { avcodec_free_context(&context); }
  bool open(AVFormatContext* format, AVMediaType type) {
    stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    if (!codec) return false;
    context = avcodec_alloc_context3(codec);
    return avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
           avcodec_open2(context, codec, nullptr) >= 0;
  }
};

void takeVideo(const AVFrame* frame, double time, DecodedMovie& movie) {
  // The middle quarter of the luma plane.
  const int x0 = frame->width / 4, x1 = frame->width * 3 / 4;
  // For 1280x720 this covers x 320 to 959 and y 180 to 539, away from the edges.
  const int y0 = frame->height / 4, y1 = frame->height * 3 / 4;
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    // Rows are linesize apart, which can be more than the width because of padding.
    const uint8_t* row = frame->data[0] + y * frame->linesize[0];
    for (int x = x0; x < x1; ++x) sum += row[x];
  }
  movie.frameTimes.push_back(time);
  movie.frameLuma.push_back(sum / double((x1 - x0) * (y1 - y0)));
}

void takeAudio(const AVFrame* frame, double time, DecodedMovie& movie) {
  if (movie.audioRate == 0) movie.audioRate = frame->sample_rate;
  // Noted before the samples are appended, so that audio.size() is the index of this frame's first
  // one.
  movie.audioFrames.push_back({time, movie.audio.size()});
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
  // Planar data has the first channel alone in data[0]; interleaved data has it at every
  // nb_channels-th value, so sample 5 of stereo is at index 10.
  const int step = planar ? 1 : frame->ch_layout.nb_channels;
  for (int i = 0; i < frame->nb_samples; ++i) {
    float value = 0;
    switch (frame->format) {
      case AV_SAMPLE_FMT_FLTP:
      case AV_SAMPLE_FMT_FLT:
        value = reinterpret_cast<const float*>(frame->data[0])[i * step];
        break;
      case AV_SAMPLE_FMT_S16P:
      case AV_SAMPLE_FMT_S16:
        value = reinterpret_cast<const int16_t*>(frame->data[0])[i * step] / 32768.0f;
        break;
      // Samples of other formats are stored as 0, which keeps indexes and times in step.
      default:
        break;
    }
    movie.audio.push_back(value);
  }
}

}  // namespace

DecodedMovie decode(const QString& path) {
  DecodedMovie movie;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0) return movie;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return movie;
  }
  movie.opened = true;
  Decoder video, audio;
  video.open(format, AVMEDIA_TYPE_VIDEO);
  audio.open(format, AVMEDIA_TYPE_AUDIO);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One packet can give no frame or several, so frames are taken until the decoder has no more to
  // give.
  auto drain = [&](Decoder& decoder) {
    while (avcodec_receive_frame(decoder.context, frame) >= 0) {
      const AVRational base = format->streams[decoder.stream]->time_base;
      const int64_t pts = frame->best_effort_timestamp;
      // Timestamps count in the stream's time base: 512 ticks of 1/15360 s are 1/30 s.
      const double time = pts == AV_NOPTS_VALUE ? 0 : pts * av_q2d(base);
      if (&decoder == &video)
        takeVideo(frame, time, movie);
      else
        takeAudio(frame, time, movie);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    Decoder* decoder = packet->stream_index == video.stream   ? &video
                       : packet->stream_index == audio.stream ? &audio
                                                              : nullptr;
    // A packet the decoder refuses is skipped and reading goes on.
    if (decoder && decoder->context && avcodec_send_packet(decoder->context, packet) >= 0) drain(*decoder);
    av_packet_unref(packet);
  }
  for (Decoder* decoder : {&video, &audio}) {
    if (!decoder->context) continue;
    // A null packet tells the decoder that the input has ended, so it hands out the frames it
    // still holds. Without it the last frames would be missing and videoEnd too early.
    avcodec_send_packet(decoder->context, nullptr);
    drain(*decoder);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return movie;
}

std::vector<double> flashTimes(const DecodedMovie& movie, double threshold) {
  std::vector<double> times;
  for (size_t i = 0; i < movie.frameLuma.size(); ++i) {
    const bool bright = movie.frameLuma[i] >= threshold;
    // A bright first frame counts as a start as well. With the threshold at 128, lumas 12, 255,
    // 255, 12, 255 give the times of frames 1 and 4.
    const bool wasBright = i > 0 && movie.frameLuma[i - 1] >= threshold;
    if (bright && !wasBright) times.push_back(movie.frameTimes[i]);
  }
  return times;
}

// A tone's wave passes through zero, so a single sample below `level` does not end it; only a long
// enough gap does. With the defaults at 48000 Hz the gap must exceed 2400 samples: after a loud
// sample 5000, one at 7400 continues the tone and one at 7401 would start a new one.
std::vector<double> toneOnsets(const DecodedMovie& movie, float level, double quiet) {
  std::vector<double> onsets;
  if (!movie.audioRate) return onsets;
  const double quietSamples = quiet * movie.audioRate;
  // Far enough in the past for the first loud sample to count as an onset.
  double lastLoud = -1e18;
  for (size_t i = 0; i < movie.audio.size(); ++i) {
    if (std::fabs(movie.audio[i]) < level) continue;
    if (double(i) - lastLoud > quietSamples) onsets.push_back(movie.sampleTime(i));
    lastLoud = double(i);
  }
  return onsets;
}

}  // namespace glowmark::probe
