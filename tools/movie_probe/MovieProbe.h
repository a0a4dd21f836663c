#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace glowmark::probe {

struct StreamFacts {
  QString codec;
  QString profile;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
  QString frameRate;  // ffprobe's r_frame_rate, as "30/1"
};

// What `ffprobe` reports about a movie file.
struct ProbeFacts {
  bool ok = false;
  QString error;
  double duration = 0;  // the container's duration, seconds
  std::optional<StreamFacts> video;
  std::optional<StreamFacts> audio;
};

ProbeFacts ffprobe(const QString& path);

// What `ffmpeg -v error -i <path> -f null -` prints while decoding the whole file:
// empty for a movie without faults.
QString decodeErrors(const QString& path);

// The file's top-level MP4 boxes in order ("ftyp", "moov", "free", "mdat", "moof"…),
// and the length its movie header (mvhd) gives, in seconds (0 when it gives none).
std::vector<QString> topLevelBoxes(const QString& path);
double headerDuration(const QString& path);

// Every frame and sample that decodes, read with the FFmpeg libraries; a file cut
// off mid-write decodes up to where it breaks.
struct DecodedMovie {
  bool opened = false;
  std::vector<double> frameTimes;  // presentation time of each video frame, seconds
  std::vector<double> frameLuma;   // mean luma (0…255) of the middle of each frame
  int audioRate = 0;
  std::vector<float> audio;  // first channel of every decoded audio frame, in order
  struct AudioFrame {
    double time;   // presentation time of its first sample
    size_t first;  // index of that sample in `audio`
  };
  std::vector<AudioFrame> audioFrames;
  double sampleTime(size_t index) const;  // presentation time of one sample of `audio`
  double videoEnd() const;                // time of the last frame plus one frame (1/30 s)
  double audioEnd() const;                // time just after the last sample
};

DecodedMovie decode(const QString& path);

// Start times of bright frames that follow a dark one.
std::vector<double> flashTimes(const DecodedMovie& movie, double threshold = 128);

// Start times of tones: each sample at `level` or above that follows at least
// `quiet` seconds without one.
std::vector<double> toneOnsets(const DecodedMovie& movie, float level = 0.1f, double quiet = 0.05);

}  // namespace glowmark::probe
