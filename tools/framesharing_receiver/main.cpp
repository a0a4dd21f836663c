// A small PipeWire video receiver for the frame-sharing tests. It waits for the
// source node of the given name, links its own capture stream to it (no session
// manager is needed) and prints, for every frame it receives, the frame's size
// and the straight RGBA values at the asked points:
//
//   glowmark_framesharing_receiver [--format RGBA|BGRA] NODE-NAME X,Y [X,Y ...]
//
//   format BGRA 64x32
//   frame 1 64x32
//   pixel 3 4 255 0 0 255
//   end
//
// It follows the node when the source makes it anew, and runs until its
// standard input closes, or until 60 s pass without a frame.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Point {
  uint32_t x = 0;
  uint32_t y = 0;
};

// One instance lives in main and goes to each callback as its data pointer. The stream is
// connected without real-time processing, so onProcess runs on the main loop like the other
// callbacks and the fields need no lock.
struct Receiver {
  pw_main_loop* loop = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  pw_stream* stream = nullptr;
  // Non-null from the link request until the source goes away; tryLink uses it to avoid linking
  // twice.
  pw_proxy* link = nullptr;
  spa_hook registryListener{};
  spa_hook streamListener{};
  spa_source* timer = nullptr;

  std::string nodeName;
  std::vector<uint32_t> formats;
  std::vector<Point> points;
  uint32_t sourceId = SPA_ID_INVALID;
  // Its size is zero until onParamChanged has parsed a format, and onProcess takes no frame while
  // the height is 0.
  spa_video_info_raw format{};
  int frames = 0;
  // Returned by main once the loop quits: 4 after a stream error, 3 after a timeout without a
  // single frame, otherwise 0.
  int exitCode = 0;
};

// Flushes each line because stdout to a pipe is block-buffered, and a reader there would otherwise
// wait for it.
void say(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The source's id and the stream's own node id arrive in either order, so both onGlobal and
// onStateChanged call this. It returns without effect until both are known, and again once a link
// exists.
void tryLink(Receiver& r) {
  const uint32_t own = r.stream ? pw_stream_get_node_id(r.stream) : SPA_ID_INVALID;
  if (r.link || r.sourceId == SPA_ID_INVALID || own == SPA_ID_INVALID) return;
  // Without lingering, the daemon drops the link when this client disconnects, even if the process
  // dies.
  pw_properties* props = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
  pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", r.sourceId);
  pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", own);
  r.link = static_cast<pw_proxy*>(pw_core_create_object(r.core, "link-factory", PW_TYPE_INTERFACE_Link,
                                                        PW_VERSION_LINK, &props->dict, 0));
  pw_properties_free(props);
  say(r.link ? "linked" : "error could not link");
}

// The registry reports the nodes that already exist and then each new one, so a source started
// before or after the receiver is found the same way.
void onGlobal(void* data, uint32_t id, uint32_t /*permissions*/, const char* type, uint32_t /*version*/,
              const spa_dict* props) {
  auto& r = *static_cast<Receiver*>(data);
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
  const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
  if (!name || r.nodeName != name) return;
  const uint32_t own = r.stream ? pw_stream_get_node_id(r.stream) : SPA_ID_INVALID;
  // The receiver's own stream is a node too, and must not be linked to itself if NODE-NAME happens
  // to be its name.
  if (id == own) return;
  r.sourceId = id;
  tryLink(r);
}

// A removal carries only the id, hence the comparison with the remembered one. Clearing both
// sourceId and link is what lets onGlobal link again when a node of that name reappears under a
// new id.
void onGlobalRemove(void* data, uint32_t id) {
  auto& r = *static_cast<Receiver*>(data);
  if (id != r.sourceId) return;
  r.sourceId = SPA_ID_INVALID;
  if (r.link) {
    pw_proxy_destroy(r.link);
    r.link = nullptr;
  }
  say("source gone");
}

void onStateChanged(void* data, pw_stream_state /*old*/, pw_stream_state state, const char* error) {
  auto& r = *static_cast<Receiver*>(data);
  if (state == PW_STREAM_STATE_ERROR) {
    std::printf("error stream %s\n", error ? error : "");
    std::fflush(stdout);
    r.exitCode = 4;
    pw_main_loop_quit(r.loop);
    return;
  }
  // By these states the stream has its node id. They can be entered many times; tryLink ignores
  // the repeats.
  if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) tryLink(r);
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto& r = *static_cast<Receiver*>(data);
  // A null param means the format was cleared; the last parsed one then stays in place.
  if (id != SPA_PARAM_Format || !param) return;
  if (spa_format_video_raw_parse(param, &r.format) < 0) return;
  const char* name = r.format.format == SPA_VIDEO_FORMAT_BGRA   ? "BGRA"
                     : r.format.format == SPA_VIDEO_FORMAT_RGBA ? "RGBA"
                                                                : "OTHER";
  std::printf("format %s %ux%u\n", name, r.format.size.width, r.format.size.height);
  std::fflush(stdout);
}

// Whatever happens to the frame, the dequeued buffer must be queued again at the end, or the
// stream runs out of buffers.
void onProcess(void* data) {
  auto& r = *static_cast<Receiver*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(r.stream);
  if (!buffer) return;
  const spa_data& d = buffer->buffer->datas[0];
  const uint32_t width = r.format.size.width, height = r.format.size.height;
  // A missing stride is taken as tightly packed rows of four bytes a pixel: 256 bytes for a width
  // of 64.
  const int32_t stride = d.chunk->stride > 0 ? d.chunk->stride : int32_t(width * 4);
  // Needs mapped memory and all rows present: 64x32 at stride 256 takes 8192 bytes. A shorter
  // chunk is neither printed nor counted, and does not put off the timeout.
  if (d.data && d.chunk->size >= uint32_t(stride) * height && height > 0) {
    const auto* bytes = static_cast<const uint8_t*>(d.data) + d.chunk->offset;
    std::printf("frame %d %ux%u\n", ++r.frames, width, height);
    const bool bgra = r.format.format == SPA_VIDEO_FORMAT_BGRA;
    for (const Point& p : r.points) {
      // A point outside still gets its line, so each frame prints one line per asked point.
      if (p.x >= width || p.y >= height) {
        std::printf("pixel %u %u outside\n", p.x, p.y);
        continue;
      }
      // With stride 256, point 3,4 starts at byte 4 * 256 + 3 * 4 = 1036.
      const uint8_t* px = bytes + size_t(p.y) * size_t(stride) + size_t(p.x) * 4;
      // BGRA keeps blue first in memory, so bytes 0 and 2 trade places: 0 0 255 255 prints as 255
      // 0 0 255.
      std::printf("pixel %u %u %u %u %u %u\n", p.x, p.y, bgra ? px[2] : px[0], px[1], bgra ? px[0] : px[2],
                  px[3]);
    }
    say("end");
    timespec timeout{60, 0};
    // Sets the one-shot timer (no interval) to 60 s from now, so it fires only after that long
    // without a complete frame.
    pw_loop_update_timer(pw_main_loop_get_loop(r.loop), r.timer, &timeout, nullptr, false);
  }
  pw_stream_queue_buffer(r.stream, buffer);
}

void onInput(void* data, int fd, uint32_t mask) {
  auto& r = *static_cast<Receiver*>(data);
  char scratch[256];
  // What is read is thrown away, but reading matters: unread input would wake the loop again and
  // again. A result of 0 is end of file.
  if ((mask & (SPA_IO_HUP | SPA_IO_ERR)) || read(fd, scratch, sizeof scratch) <= 0) pw_main_loop_quit(r.loop);
}

void onTimeout(void* data, uint64_t /*expirations*/) {
  auto& r = *static_cast<Receiver*>(data);
  say("timeout");
  r.exitCode = r.frames > 0 ? 0 : 3;
  pw_main_loop_quit(r.loop);
}

}  // namespace

int main(int argc, char** argv) {
  Receiver r;
  int arg = 1;
  r.formats = {SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA};
  if (arg + 1 < argc && std::strcmp(argv[arg], "--format") == 0) {
    r.formats = {std::strcmp(argv[arg + 1], "RGBA") == 0 ? uint32_t(SPA_VIDEO_FORMAT_RGBA)
                                                         : uint32_t(SPA_VIDEO_FORMAT_BGRA)};
    arg += 2;
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: %s [--format RGBA|BGRA] NODE-NAME X,Y ...\n", argv[0]);
    return 2;
  }
  r.nodeName = argv[arg++];
  for (; arg < argc; ++arg) {
    Point p;
    if (std::sscanf(argv[arg], "%u,%u", &p.x, &p.y) != 2) {
      std::fprintf(stderr, "bad point %s\n", argv[arg]);
      return 2;
    }
    r.points.push_back(p);
  }

  pw_init(&argc, &argv);
  r.loop = pw_main_loop_new(nullptr);
  pw_loop* loop = pw_main_loop_get_loop(r.loop);
  pw_context* context = pw_context_new(loop, nullptr, 0);
  r.core = pw_context_connect(context, nullptr, 0);
  if (!r.core) {
    say("error no PipeWire daemon");
    return 2;
  }

  // The listeners keep a pointer to these tables, so they are static. Zero-initialising leaves the
  // unused callbacks null.
  static const pw_registry_events registryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = onGlobal;
    e.global_remove = onGlobalRemove;
    return e;
  }();
  static const pw_stream_events streamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStateChanged;
    e.param_changed = onParamChanged;
    e.process = onProcess;
    return e;
  }();

  r.stream = pw_stream_new(r.core, "glowmark-framesharing-receiver",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_NODE_NAME, "glowmark-framesharing-receiver", nullptr));
  pw_stream_add_listener(r.stream, &r.streamListener, &streamEvents, &r);

  // The format pod is built inside this array, which must stay alive until pw_stream_connect has
  // taken the params.
  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  spa_rectangle defSize = SPA_RECTANGLE(320, 240), minSize = SPA_RECTANGLE(1, 1),
                maxSize = SPA_RECTANGLE(8192, 8192);
  spa_fraction defRate = SPA_FRACTION(0, 1), minRate = SPA_FRACTION(0, 1), maxRate = SPA_FRACTION(240, 1);
  spa_pod_frame frame;
  spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
  spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
  spa_pod_frame choice;
  // In an enum choice the first value is the default and the alternatives follow, so the preferred
  // format is written twice: BGRA, BGRA, RGBA without --format.
  spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
  spa_pod_builder_id(&builder, r.formats[0]);
  for (uint32_t f : r.formats) spa_pod_builder_id(&builder, f);
  spa_pod_builder_pop(&builder, &choice);
  spa_pod_builder_add(
      &builder, SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate), 0);
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame))};
  // No autoconnect flag is given, so the link comes from tryLink. Mapping the buffers is what
  // gives onProcess a readable data pointer.
  pw_stream_connect(r.stream, PW_DIRECTION_INPUT, PW_ID_ANY, PW_STREAM_FLAG_MAP_BUFFERS, params, 1);

  r.registry = pw_core_get_registry(r.core, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(r.registry, &r.registryListener, &registryEvents, &r);

  // The false leaves standard input open when the source is destroyed.
  pw_loop_add_io(loop, STDIN_FILENO, SPA_IO_IN | SPA_IO_HUP | SPA_IO_ERR, false, onInput, &r);
  r.timer = pw_loop_add_timer(loop, onTimeout, &r);
  timespec timeout{60, 0};
  pw_loop_update_timer(loop, r.timer, &timeout, nullptr, false);

  pw_main_loop_run(r.loop);

  // Proxies and the stream go before the core they belong to, then the context, and last the loop
  // it runs on.
  if (r.link) pw_proxy_destroy(r.link);
  pw_stream_destroy(r.stream);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(r.registry));
  pw_core_disconnect(r.core);
  pw_context_destroy(context);
  pw_main_loop_destroy(r.loop);
  pw_deinit();
  return r.exitCode;
}
