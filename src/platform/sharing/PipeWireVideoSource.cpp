#include "platform/sharing/PipeWireVideoSource.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace glowmark::platform {

namespace {

constexpr int64_t kDaemonAnswerTimeoutNs = 3'000'000'000;
// A cycle that has not completed after this long is taken as lost, so that a
// receiver that never finishes one cannot stop later pictures.
constexpr int64_t kCycleTimeoutNs = 1'000'000'000;
constexpr int64_t kResendAfterNs = 1'000'000'000;

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// RAII for the thread loop's lock; PipeWire objects are touched only under it.
class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

uint8_t unpremultiply(uint8_t value, uint8_t alpha) {
  const unsigned straight = (unsigned(value) * 255u + alpha / 2u) / alpha;
  return uint8_t(std::min(straight, 255u));
}

int nothing(spa_loop*, bool, uint32_t, const void*, size_t, void*) {
  return 0;
}

// The one raw format the node offers: the picture's size, either byte order
// (receivers take whichever they like; the alpha channel is what they are for),
// frames whenever a picture changes.
const spa_pod* formatOffer(spa_pod_builder* builder, uint32_t width, uint32_t height) {
  spa_rectangle size = SPA_RECTANGLE(width, height);
  spa_fraction variableRate = SPA_FRACTION(0, 1);
  return static_cast<const spa_pod*>(spa_pod_builder_add_object(
      builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_Fraction(&variableRate)));
}

}  // namespace

void convertPremultipliedRow(const uint8_t* source, uint8_t* target, uint32_t pixels, uint32_t format) {
  const bool bgra = format == SPA_VIDEO_FORMAT_BGRA;
  for (uint32_t i = 0; i < pixels; ++i, source += 4, target += 4) {
    const uint8_t a = source[3];
    uint8_t r = 0, g = 0, b = 0;
    if (a == 255) {
      r = source[0], g = source[1], b = source[2];
    } else if (a != 0) {
      r = unpremultiply(source[0], a), g = unpremultiply(source[1], a), b = unpremultiply(source[2], a);
    }
    target[0] = bgra ? b : r;
    target[1] = g;
    target[2] = bgra ? r : b;
    target[3] = a;
  }
}

// The C callbacks of PipeWire, forwarding to the source that registered them.
// All of them run on PipeWire's thread with the loop's lock held.
struct PipeWireVideoSourceEvents {
  static void coreDone(void* data, uint32_t id, int seq) {
    auto* self = static_cast<PipeWireVideoSource*>(data);
    if (id == PW_ID_CORE && seq == self->syncSeq_) {
      self->synced_ = true;
      pw_thread_loop_signal(self->loop_, false);
    }
  }

  static void coreError(void* data, uint32_t id, int /*seq*/, int res, const char* /*message*/) {
    auto* self = static_cast<PipeWireVideoSource*>(data);
    // Only a broken connection ends the source; an error about one object
    // (a refused format, say) reaches that object's own listener.
    if (id == PW_ID_CORE && res == -EPIPE) {
      self->broken_ = true;
      self->streaming_.store(false);
      pw_thread_loop_signal(self->loop_, false);
    }
  }

  static void wake(void* data, uint64_t /*count*/) { static_cast<PipeWireVideoSource*>(data)->wake(); }
  static void keepAlive(void* data, uint64_t /*expirations*/) {
    static_cast<PipeWireVideoSource*>(data)->keepAlive();
  }

  static void streamStateChanged(void* data, pw_stream_state /*old*/, pw_stream_state state,
                                 const char* /*error*/) {
    auto* self = static_cast<PipeWireVideoSource*>(data);
    const bool streaming = state == PW_STREAM_STATE_STREAMING;
    self->streaming_.store(streaming);
    self->cycleInFlight_ = false;
    timespec first{0, 250'000'000}, every{0, 500'000'000};
    pw_loop_update_timer(pw_thread_loop_get_loop(self->loop_), self->keepAliveTimer_,
                         streaming ? &first : nullptr, streaming ? &every : nullptr, false);
    if (streaming && !self->latest_.rgba.empty()) {
      // A receiver that links later gets the current picture at once rather
      // than at the next change.
      self->pending_ = true;
      self->sendPending();
    }
  }

  static void streamParamChanged(void* data, uint32_t id, const spa_pod* param) {
    if (id == SPA_PARAM_Format) static_cast<PipeWireVideoSource*>(data)->negotiated(param);
  }

  static void streamProcess(void* data) { static_cast<PipeWireVideoSource*>(data)->fillNextBuffer(); }

  static void streamTriggerDone(void* data) { static_cast<PipeWireVideoSource*>(data)->cycleDone(); }

  static void streamAddBuffer(void* data, pw_buffer* /*buffer*/) {
    // New buffers follow a new format; once all are in, a waiting picture can go.
    auto* self = static_cast<PipeWireVideoSource*>(data);
    if (self->pending_) pw_loop_signal_event(pw_thread_loop_get_loop(self->loop_), self->wakeSource_);
  }
};

namespace {

const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.done = PipeWireVideoSourceEvents::coreDone;
  events.error = PipeWireVideoSourceEvents::coreError;
  return events;
}();

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = PipeWireVideoSourceEvents::streamStateChanged;
  events.param_changed = PipeWireVideoSourceEvents::streamParamChanged;
  events.process = PipeWireVideoSourceEvents::streamProcess;
  events.trigger_done = PipeWireVideoSourceEvents::streamTriggerDone;
  events.add_buffer = PipeWireVideoSourceEvents::streamAddBuffer;
  return events;
}();

}  // namespace

PipeWireVideoSource::PipeWireVideoSource(std::string nodeName)
    : nodeName_(std::move(nodeName)),
      coreListener_(std::make_unique<spa_hook>()),
      streamListener_(std::make_unique<spa_hook>()) {}

std::unique_ptr<PipeWireVideoSource> PipeWireVideoSource::connect(const std::string& nodeName) {
  pw_init(nullptr, nullptr);
  std::unique_ptr<PipeWireVideoSource> source(new PipeWireVideoSource(nodeName));
  source->loop_ = pw_thread_loop_new("glowmark-sharing", nullptr);
  if (!source->loop_) return nullptr;
  source->context_ = pw_context_new(pw_thread_loop_get_loop(source->loop_), nullptr, 0);
  if (!source->context_ || pw_thread_loop_start(source->loop_) < 0) return nullptr;
  if (!source->waitForDaemon()) return nullptr;
  return source;
}

bool PipeWireVideoSource::waitForDaemon() {
  LoopLock lock(loop_);
  wakeSource_ = pw_loop_add_event(pw_thread_loop_get_loop(loop_), PipeWireVideoSourceEvents::wake, this);
  keepAliveTimer_ =
      pw_loop_add_timer(pw_thread_loop_get_loop(loop_), PipeWireVideoSourceEvents::keepAlive, this);
  if (!wakeSource_ || !keepAliveTimer_) return false;
  core_ = pw_context_connect(context_, pw_properties_new(PW_KEY_APP_NAME, "Glowmark", nullptr), 0);
  if (!core_) return false;
  pw_core_add_listener(core_, coreListener_.get(), &kCoreEvents, this);
  // A socket can exist without a daemon behind it: only an answer counts.
  syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, kDaemonAnswerTimeoutNs);
  while (!synced_ && !broken_) {
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT) break;
  }
  return synced_ && !broken_;
}

PipeWireVideoSource::~PipeWireVideoSource() {
  if (loop_) {
    {
      LoopLock lock(loop_);
      withdrawn_ = true;
      destroyStream();
      if (core_) {
        spa_hook_remove(coreListener_.get());
        pw_core_disconnect(core_);
        core_ = nullptr;
      }
      if (wakeSource_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), wakeSource_);
      if (keepAliveTimer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), keepAliveTimer_);
      wakeSource_ = nullptr;
      keepAliveTimer_ = nullptr;
    }
    pw_thread_loop_stop(loop_);
  }
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
}

void PipeWireVideoSource::submit(SharedFrame frame) {
  if (frame.width == 0 || frame.height == 0 || frame.rgba.size() < size_t(frame.width) * frame.height * 4)
    return;
  LoopLock lock(loop_);
  if (withdrawn_ || broken_) return;
  latest_ = std::move(frame);
  pending_ = true;
  // Stream calls that start a cycle belong on PipeWire's own thread: there the
  // picture is in its buffer before the cycle that carries it begins.
  pw_loop_signal_event(pw_thread_loop_get_loop(loop_), wakeSource_);
}

void PipeWireVideoSource::withdraw() {
  LoopLock lock(loop_);
  withdrawn_ = true;
  destroyStream();
  latest_ = {};
}

void PipeWireVideoSource::wake() {
  ++wakes_;
  pw_thread_loop_signal(loop_, false);
  if (withdrawn_ || broken_ || latest_.rgba.empty()) return;
  if (!stream_)
    connectStream();
  else if (latest_.width != streamWidth_ || latest_.height != streamHeight_)
    offerFormat();
  else
    sendPending();
}

void PipeWireVideoSource::sendPending() {
  if (withdrawn_ || !stream_ || !pending_ || !streaming_.load()) return;
  // Until the receivers have taken the picture's format, there is nothing to send.
  if (negotiatedFormat_ == 0 || latest_.width != negotiatedWidth_ || latest_.height != negotiatedHeight_)
    return;
  if (!pw_stream_is_driving(stream_)) {
    // Another node drives the graph: ask it for a cycle; process() fills it.
    pw_stream_trigger_process(stream_);
    return;
  }
  // One cycle at a time: a buffer queued while a cycle runs would reach the
  // receivers only with the next one, behind the picture it should replace.
  if (cycleInFlight_ && monotonicNs() - cycleStartedNs_ < kCycleTimeoutNs) return;
  armed_ = true;
  starved_ = false;
  cycleInFlight_ = true;
  cycleStartedNs_ = monotonicNs();
  pw_stream_trigger_process(stream_);  // calls process() at once, then runs the cycle
  armed_ = false;
}

void PipeWireVideoSource::keepAlive() {
  if (!stream_ || !streaming_.load() || latest_.rgba.empty()) return;
  if (!pending_ && monotonicNs() - lastSentNs_ < kResendAfterNs) return;
  pending_ = true;
  starved_ = false;
  sendPending();
}

void PipeWireVideoSource::cycleDone() {
  cycleInFlight_ = false;
  // A starved cycle is retried with the next picture, not in a busy loop.
  if (!starved_) sendPending();
}

void PipeWireVideoSource::destroyStream() {
  if (!stream_) return;
  quiesce();
  spa_hook_remove(streamListener_.get());
  pw_stream_disconnect(stream_);
  pw_stream_destroy(stream_);
  stream_ = nullptr;
  streaming_.store(false);
  cycleInFlight_ = false;
  negotiatedFormat_ = 0;
}

// Lets every piece of work that PipeWire has queued for the stream run before
// the stream goes: a cycle on the data thread, and what that cycle handed back
// to the loop thread. Called with the loop's lock held once, off the loop's
// thread, after withdrawn_ was set.
void PipeWireVideoSource::quiesce() {
  if (pw_thread_loop_in_thread(loop_)) return;
  // Without the lock while the data thread catches up, so that nothing it
  // waits for can wait for us; withdrawn_ keeps new cycles from starting.
  if (pw_data_loop* data = pw_context_get_data_loop(context_)) {
    pw_thread_loop_unlock(loop_);
    pw_loop_invoke(pw_data_loop_get_loop(data), nothing, 0, nullptr, 0, true, nullptr);
    pw_thread_loop_lock(loop_);
  }
  // The loop thread runs whole iterations with the lock held, so once it has
  // answered a wake-up and given the lock back, its queued work has run too.
  const uint64_t target = wakes_ + 1;
  pw_loop_signal_event(pw_thread_loop_get_loop(loop_), wakeSource_);
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, kCycleTimeoutNs);
  while (wakes_ < target) {
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT) break;
  }
}

void PipeWireVideoSource::connectStream() {
  const std::string& name = nodeName_;
  stream_ = pw_stream_new(
      core_, name.c_str(),
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME,
                        name.c_str(), PW_KEY_NODE_DESCRIPTION, name.c_str(), nullptr));
  if (!stream_) return;
  pw_stream_add_listener(stream_, streamListener_.get(), &kStreamEvents, this);
  streamWidth_ = latest_.width;
  streamHeight_ = latest_.height;

  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[1] = {formatOffer(&builder, streamWidth_, streamHeight_)};
  const auto flags = pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS);
  if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
    spa_hook_remove(streamListener_.get());
    pw_stream_destroy(stream_);
    stream_ = nullptr;
  }
}

void PipeWireVideoSource::offerFormat() {
  streamWidth_ = latest_.width;
  streamHeight_ = latest_.height;
  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[1] = {formatOffer(&builder, streamWidth_, streamHeight_)};
  pw_stream_update_params(stream_, params, 1);
}

void PipeWireVideoSource::negotiated(const spa_pod* format) {
  negotiatedFormat_ = 0;
  if (!format) return;
  spa_video_info_raw info{};
  uint32_t mediaType = 0, mediaSubtype = 0;
  if (spa_format_parse(format, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(format, &info) < 0)
    return;
  if (info.format != SPA_VIDEO_FORMAT_BGRA && info.format != SPA_VIDEO_FORMAT_RGBA) return;
  negotiatedFormat_ = info.format;
  negotiatedWidth_ = info.size.width;
  negotiatedHeight_ = info.size.height;

  const int32_t stride = int32_t(negotiatedWidth_ * 4);
  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const spa_pod* params[2];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
      SPA_POD_Int(stride * int32_t(negotiatedHeight_)), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  pw_stream_update_params(stream_, params, 2);
}

void PipeWireVideoSource::fillNextBuffer() {
  // While we drive, only our own cycles carry pictures; the stream's other
  // process calls (at start, say) would queue a buffer that no cycle sends.
  if (withdrawn_ || !stream_ || (pw_stream_is_driving(stream_) && !armed_)) return;
  if (!pending_ || negotiatedFormat_ == 0 || latest_.width != negotiatedWidth_ ||
      latest_.height != negotiatedHeight_)
    return;
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  if (!buffer) {
    starved_ = true;  // every buffer is with the receivers; the next picture tries again
    return;
  }
  spa_buffer* spa = buffer->buffer;
  spa_data& data = spa->datas[0];
  const uint32_t stride = latest_.width * 4;
  const uint32_t bytes = stride * latest_.height;
  if (!data.data || data.maxsize < bytes) {
    data.chunk->size = 0;
    pw_stream_queue_buffer(stream_, buffer);
    return;
  }
  auto* target = static_cast<uint8_t*>(data.data);
  for (uint32_t row = 0; row < latest_.height; ++row)
    convertPremultipliedRow(latest_.rgba.data() + size_t(row) * stride, target + size_t(row) * stride,
                            latest_.width, negotiatedFormat_);
  data.chunk->offset = 0;
  data.chunk->size = bytes;
  data.chunk->stride = int32_t(stride);
  data.chunk->flags = 0;
  if (auto* header = static_cast<spa_meta_header*>(
          spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
    header->flags = 0;
    header->pts = -1;
    header->dts_offset = 0;
    header->seq = sequence_++;
  }
  pw_stream_queue_buffer(stream_, buffer);
  pending_ = false;
  lastSentNs_ = monotonicNs();
}

}  // namespace glowmark::platform
