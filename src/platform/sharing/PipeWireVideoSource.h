#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_pod;
struct spa_hook;
struct spa_source;

namespace glowmark::platform {

// One picture as premultiplied RGBA bytes, four per pixel, rows packed, the
// first row at the top.
struct SharedFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// A PipeWire video source node that offers the newest submitted picture to
// whoever links to it. PipeWire runs on a thread of its own; submit() only
// hands the picture over and wakes that thread, which sends it. The node is
// made with the first picture; a later picture of another size renegotiates
// the format with the linked receivers. While receivers are linked, the newest
// picture goes out again once a second when nothing newer came: a receiver
// that was still starting when a picture went out would otherwise wait for the
// next change, however long that takes.
class PipeWireVideoSource {
 public:
  // Connects to the session's PipeWire daemon; null when none answers.
  static std::unique_ptr<PipeWireVideoSource> connect(const std::string& nodeName);
  ~PipeWireVideoSource();

  PipeWireVideoSource(const PipeWireVideoSource&) = delete;
  PipeWireVideoSource& operator=(const PipeWireVideoSource&) = delete;

  void submit(SharedFrame frame);
  // True while a receiver is linked and the node streams to it.
  bool hasConsumers() const { return streaming_.load(); }
  // Removes the node for good; later pictures are dropped.
  void withdraw();

 private:
  explicit PipeWireVideoSource(std::string nodeName);
  bool waitForDaemon();
  void connectStream();
  void offerFormat();
  void destroyStream();
  void quiesce();

  friend struct PipeWireVideoSourceEvents;
  // The rest runs on PipeWire's thread.
  void wake();
  void sendPending();
  void cycleDone();
  void keepAlive();
  void negotiated(const spa_pod* format);
  void fillNextBuffer();

  std::string nodeName_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  std::unique_ptr<spa_hook> coreListener_;
  std::unique_ptr<spa_hook> streamListener_;
  spa_source* wakeSource_ = nullptr;
  spa_source* keepAliveTimer_ = nullptr;

  // Everything below is touched only with the loop's lock held.
  int syncSeq_ = -1;
  bool synced_ = false;
  bool broken_ = false;
  bool withdrawn_ = false;
  SharedFrame latest_;
  bool pending_ = false;        // latest_ has not reached the receivers yet
  bool armed_ = false;          // the next process call belongs to our own cycle
  bool starved_ = false;        // the receivers hold every buffer
  bool cycleInFlight_ = false;  // a cycle we started has not completed
  int64_t cycleStartedNs_ = 0;
  int64_t lastSentNs_ = 0;
  uint64_t wakes_ = 0;
  uint32_t streamWidth_ = 0;
  uint32_t streamHeight_ = 0;
  uint32_t negotiatedFormat_ = 0;  // an spa_video_format; 0 until negotiated
  uint32_t negotiatedWidth_ = 0;
  uint32_t negotiatedHeight_ = 0;
  uint64_t sequence_ = 0;

  std::atomic<bool> streaming_{false};
};

// Converts premultiplied RGBA pixels into straight-alpha pixels in the byte
// order of `format` (SPA_VIDEO_FORMAT_RGBA or SPA_VIDEO_FORMAT_BGRA).
void convertPremultipliedRow(const uint8_t* source, uint8_t* target, uint32_t pixels, uint32_t format);

}  // namespace glowmark::platform
