#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/video/MediaContainer.h"
#include "platform/video/MovieSource.h"

namespace glowmark::platform {

// Told by a decoder that decodes on its caller's thread alone what each picture cost it, and
// says when the codec's own threads should take over.
class DecodingWatch {
 public:
  virtual ~DecodingWatch() = default;
  // After each picture decoded alone, with the seconds the caller's thread spent on it. True:
  // the usual few threads decode from the next picture that starts afresh (or the next seek)
  // on, for good; the watch is not asked again.
  virtual bool wantsThreads(double seconds) = 0;
};

// The video track of one local movie file, decoded frame by frame. Timestamps are in the
// track's own ticks (`ticksPerSecond`); `start` is the first presentation time. One thread at a
// time. Movie players build on this; MovieFile answers single frames with it.
class VideoDecoder {
 public:
  // Throws MovieError when the file is missing, is no movie, has no video track or no decoder.
  explicit VideoDecoder(const QString& path);
  // The same for a movie file that is open already.
  explicit VideoDecoder(const MovieSource& source);
  // The same with `threads` frame threads (1: on the caller's thread alone; 0: the usual few).
  VideoDecoder(const MovieSource& source, int threads);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  double ticksPerSecond() const { return ticksPerSecond_; }
  qint64 start() const { return start_; }
  double duration() const { return duration_; }  // seconds, 0 when the file does not say
  // The video track's own length and the whole container's (which other tracks can make
  // longer), each in seconds and 0 when the file does not say.
  double trackDuration() const { return trackDuration_; }
  double containerDuration() const { return containerDuration_; }
  double frameRate() const { return frameRate_; }     // frames per second, 0 when unknown
  QSize codedSize() const { return codedSize_; }      // pixels as stored
  QSize naturalSize() const { return naturalSize_; }  // with the pixel aspect ratio applied
  int rotation() const { return rotation_; }          // clockwise degrees to show it upright: 0, 90, 180, 270
  bool hasAudio() const { return hasAudio_; }
  // Sound tracks that are read at all: none, since every movie this system shows is shown muted
  // (the sound stays with the DJ software), so its packets are skipped and never decoded.
  int soundTracksRead() const;
  // Whether the file was written to since it was opened (asks the file system: not for a
  // thread that must not wait on a file).
  bool sourceChanged() const { return file_->changed(); }
  // The natural size turned by the rotation: the size the track is shown at.
  QSize uprightSize() const;
  // The same for one decoded frame, whose own size can differ from the track's.
  QSize uprightSizeOf(const AVFrame* frame) const;

  // Moves to the keyframe at or before `tick` and drops everything the decoder holds, so that
  // the next frames decode from there. False when the file cannot seek.
  bool seek(qint64 tick);
  // The same (to the keyframe at or before `from`) for one frame only, the frame on screen at
  // `tick`, wanted as soon as can be (a paused movie moved elsewhere). The run decodes on a
  // decoder of its own that spreads the frames over more threads, and once the packet of that
  // frame has been read (a packet that gives its length and covers `tick`) that decoder is
  // drained, so that the frame comes out without waiting for later ones to be decoded.
  // nextFrame() then returns null after it, and stoppedAtFrame() says so: decoding on needs
  // another seek. False when the file cannot seek.
  // The drain can end before that frame. Started at a keyframe that frames before it still
  // refer to (an open group of pictures), the codec holds back every frame decoded before that
  // keyframe has come out, and a drain never lets them out: on one frame thread it ends at the
  // first, on more it passes over them. Frames held back are all those decoded up to some
  // point, so none shown after the target can come out without it: a short run is one whose
  // frame never came. Once a run has ended so, every later call is a plain seek(), since such
  // keyframes are how the movie was made; stoppedAtFrame() then stays false and the caller
  // decodes on.
  bool seekForFrameAt(qint64 from, qint64 tick);
  // Whether the last null from nextFrame() was the end of such a run, not of the track.
  bool stoppedAtFrame() const { return stoppedAtFrame_; }
  // Whether a run for one frame has ended before its frame (see seekForFrameAt()).
  bool drainEndedShort() const { return drainEndedShort_; }
  // Frame threads of the decoder of single frames, from its next opening (0: the default).
  // Fewer threads make the codec's order of output the same on every run.
  void setFrameDecoderThreads(int threads) { frameDecoderThreads_ = threads; }
  // Closes that decoder of single frames while it is not in use: its threads keep some 6 MB of
  // pictures each at 1080p, which a movie that plays on has no need of.
  void releaseFrameDecoder();
  // Whether decoding on from the last frame returned reaches the frame at `tick` no later than
  // a seek would: `tick` lies after that frame, in the same group of pictures (no keyframe a
  // seek could start from lies between them, as far as the container's index and the packets
  // read so far tell). False before the first frame after opening or seeking, at the end, and
  // in a run for one frame (seekForFrameAt()).
  bool reachesByDecoding(qint64 tick) const;
  // Until the next seek or decodeEveryFrame(), frames that end before `tick` and that no other
  // frame refers to are not decoded at all: reaching an exact frame needs only the frames it
  // is built from. A frame whose length is unknown is always decoded.
  void skipUnreferencedFramesBefore(qint64 tick);
  void decodeEveryFrame();
  // The frame threads a decoder opens with unless told otherwise.
  static int usualFrameThreads();
  // A decoder that decodes alone asks `watch` after each picture from now on, until it says the
  // usual few threads should take over (setFrameThreads()).
  void setDecodingWatch(std::shared_ptr<DecodingWatch> watch);
  // Frame threads to decode with (0: the count chosen at opening). A new count
  // takes effect at the next seek, or while decoding on at the next picture that starts afresh
  // (an H.264 or HEVC IDR picture, which nothing after it refers past): the frames before it come
  // out of the old decoder first, so no frame is lost or changed. Other codecs change at seeks.
  void setFrameThreads(int threads);
  // The threads the frames are decoded with now.
  int frameThreads() const { return threads_; }
  // The threads asked for, which the frames are decoded with from the next change on.
  int wantedFrameThreads() const { return wantedThreads(); }
  // Whether every keyframe read so far starts afresh, so that a new thread count takes effect
  // while decoding on rather than only at the next seek.
  bool keyframesStartAfresh() const { return !keyframeNotAfresh_; }
  // The next decoded frame in presentation order (owned by the decoder, valid until the next
  // call), or null at the end of the track. Damaged packets are skipped; throws MovieError only
  // when reading fails entirely or the file was changed since it was opened.
  const AVFrame* nextFrame();
  // The presentation time of a frame returned by nextFrame(), in ticks.
  qint64 timestampOf(const AVFrame* frame) const;
  // True until the first packet has been read since opening or seeking to the start.
  bool atStart() const { return atStart_; }

 private:
  const AVFrame* decodeNextFrame();
  bool seekFormat(qint64 tick);
  void resetRun(qint64 tick);
  void noteRead(const AVPacket& packet);
  int wantedThreads() const { return wantedThreads_ > 0 ? wantedThreads_ : openingThreads_; }
  // A new decoder with the wanted threads for the one there; false (keeping it) when none opens.
  bool reopenCodec();
  // Drops what the decoder holds, on a new one when another thread count is wanted.
  void restartCodec();
  // For a packet about to be sent: when another thread count is wanted and the packet starts
  // afresh, it is held back and the decoder drained; true when so.
  bool beginHandOver();
  // The drained decoder replaced by one with the wanted threads, which gets the held packet.
  void finishHandOver();
  bool startsAfresh(const AVPacket& packet) const;

  std::shared_ptr<const MediaFileHandle> file_;
  FormatPointer format_;
  CodecPointer codec_;
  // The decoder of single frames (opened on first use) and the one the current run uses.
  CodecPointer frameCodec_;
  AVCodecContext* active_ = nullptr;
  bool frameCodecClean_ = true;  // holds nothing from an earlier run
  PacketPointer packet_;
  FramePointer frame_;
  int openingThreads_ = 1;
  int threads_ = 1;
  int wantedThreads_ = 0;
  // The packet that starts afresh, held while the decoder before it gives up its last frames.
  PacketPointer heldPacket_;
  bool handingOver_ = false;
  bool keyframeNotAfresh_ = false;
  std::shared_ptr<DecodingWatch> watch_;
  int stream_ = -1;
  double ticksPerSecond_ = 1;
  qint64 start_ = 0;
  double duration_ = 0;
  double trackDuration_ = 0;
  double containerDuration_ = 0;
  double frameRate_ = 0;
  QSize codedSize_;
  QSize naturalSize_;
  int rotation_ = 0;
  bool hasAudio_ = false;
  qint64 skipBefore_ = 0;
  // The run of seekForFrameAt(): the tick its frame must cover, and whether it drained there.
  std::optional<qint64> drainAt_;
  bool stoppedAtFrame_ = false;
  // The tick of the current run for one frame, until a frame reaching past it has come out.
  std::optional<qint64> undelivered_;
  bool drainEndedShort_ = false;
  int frameDecoderThreads_ = 0;
  bool skipping_ = false;
  qint64 nominalFrameTicks_ = 0;
  bool draining_ = false;
  bool ended_ = false;
  bool atStart_ = true;
  qint64 lastTimestamp_ = 0;
  // Since the last seek (or opening): whether a frame was returned, the latest presentation
  // time of a packet read, and the last keyframe read.
  bool returnedInRun_ = false;
  qint64 readUpTo_ = INT64_MIN;
  qint64 keyframeInRun_ = INT64_MIN;
  // Keyframes met while reading, by presentation time and by their place in the file (which is
  // how the container's index names them), and the shortest distance seen between two of them.
  std::set<qint64> keyframes_;
  std::map<qint64, qint64> keyframeAt_;
  qint64 keyframeSpacing_ = 0;
  // How far after its time in the container's index a keyframe shows (0 until learnt).
  qint64 indexLead_ = 0;
};

}  // namespace glowmark::platform
