// From exec of the application to its console mapped on the screen, with an empty workspace
// and with 50 and 200 saved designs, on a private X server. Each run has a private home with
// its own workspace file; the application is ended after its console appears. Goal: at most
// 0.15 s empty and 0.3 s whatever the library's size.
//
// Without Xvfb the figures are skipped.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "scene/SavedWorkspace.h"
#include "support/PrivateXServer.h"

using namespace glowmark;

namespace {

// The server sits in a function-local static because a benchmark function receives nothing but its
// state. It stays empty until main fills it, and an empty value makes the benchmark skip.
std::optional<bench::PrivateXServer>& xServer() {
  static std::optional<bench::PrivateXServer> server;
  return server;
}

const QStringList kBackgrounds{"Midnight", "Warm amber", "Black"};
const QStringList kMotions{"Still", "Float", "Pulse", "Marquee"};

// The content depends on the index alone, so runs compare like with like. Design 13, for example,
// gets background 13 % 3 = 1, "Warm amber", motion 13 % 4 = 1, "Float", and table 13 % 12 = 1.
// Zero designs encode an empty library.
QByteArray workspaceWith(int designs) {
  SavedWorkspace record;
  std::vector<SavedCelebration> library;
  for (int i = 0; i < designs; ++i) {
    SavedCelebration design{.title = QStringLiteral("Design %1").arg(i)};
    design.scene.name = QStringLiteral("Guest number %1").arg(i);
    design.scene.headline = QStringLiteral("HAPPY BIRTHDAY");
    design.scene.subtitle = QStringLiteral("Table %1 says hello").arg(i % 12);
    design.scene.background = kBackgrounds[i % kBackgrounds.size()];
    CelebrationStyle style = design.scene.visualStyle();
    style.motion = kMotions[i % kMotions.size()];
    design.scene.setVisualStyle(style);
    library.push_back(design);
  }
  record.library = library;
  return record.encode();
}

// The first top-level window that the process `pid` maps, watched on the root window.
class MapWatcher {
 public:
  explicit MapWatcher(const QByteArray& display) : connection_(xcb_connect(display.constData(), nullptr)) {
    // Leaving here keeps pidAtom_ at XCB_NONE, and usable() then answers false. The destructor
    // still disconnects, which xcb requires even for a connection in error.
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    const char* name = "_NET_WM_PID";
    // Waiting for this reply also proves that the event mask above is in force, since the server
    // handles one connection's requests in order. A process forked after construction cannot map
    // its window unnoticed.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr);
    if (atom) pidAtom_ = atom->atom, free(atom);
    xcb_flush(connection_);
  }
  ~MapWatcher() { xcb_disconnect(connection_); }
  bool usable() const { return !xcb_connection_has_error(connection_) && pidAtom_ != XCB_NONE; }

  // Waits until a window of `pid` is mapped; false after `seconds`.
  bool waitForMap(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      // Polling keeps the deadline in force, as xcb_wait_for_event has no timeout. The 200 µs
      // sleep below adds little to a goal of 150 ms.
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (!event) {
        if (xcb_connection_has_error(connection_)) return false;
        usleep(200);
        continue;
      }
      // The top bit only marks an event sent by another client, so it is masked off before the
      // type is compared.
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
      const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
      free(event);
      if (mapped && pidOf(window) == pid) return true;
    }
    return false;
  }

 private:
  // Asks for one 32-bit item, hence the check for 4 bytes. A window without the property, or one
  // already destroyed, gives 0, which matches no child process.
  pid_t pidOf(xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    pid_t pid = 0;
    if (reply && xcb_get_property_value_length(reply) == 4)
      pid = pid_t(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
    free(reply);
    return pid;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_atom_t pidAtom_ = XCB_NONE;
};

void BM_StartToConsoleMapped(benchmark::State& state) {
  if (!xServer()) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  const int designs = int(state.range(0));
  QTemporaryDir home;
  const QString data = home.filePath("data");
  const QByteArray workspace = workspaceWith(designs);
  const std::string app = GLOWMARK_APP_PATH;
  const std::string resources = GLOWMARK_RESOURCES_PATH;
  // Connected before the first fork and kept for all runs. Map events left from an earlier run are
  // passed over because their process id differs.
  MapWatcher watcher(xServer()->display());
  if (!watcher.usable()) {
    state.SkipWithError("the X server cannot be watched");
    return;
  }
  for (auto _ : state) {
    // A fresh copy each run: the application saves its workspace when it ends.
    QDir().mkpath(data + "/Parlovane");
    QFile file(data + "/Parlovane/workspace.json");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(workspace) != workspace.size()) {
      state.SkipWithError("the workspace file could not be written");
      return;
    }
    file.close();
    // The clock starts before fork, so process creation and exec count towards the figure.
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("HOME", home.path().toUtf8().constData(), 1);
      setenv("XDG_DATA_HOME", data.toUtf8().constData(), 1);
      setenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8().constData(), 1);
      setenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8().constData(), 1);
      setenv("DISPLAY", xServer()->display().constData(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      setenv("GLOWMARK_RESOURCES", resources.c_str(), 1);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      execl(app.c_str(), "glowmark", static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit skips the exit handlers and static destructors copied
      // from the parent, among them the one for the shared X server.
      _exit(127);
    }
    const bool mapped = watcher.waitForMap(pid, 30);
    // Taken before the signal, so the application's shutdown is not measured.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    kill(pid, SIGTERM);
    int status = 0;
    // Reaps the child and holds back the next run until this one can no longer write the workspace
    // file.
    waitpid(pid, &status, 0);
    if (!mapped) {
      state.SkipWithError("the console was not mapped within 30 s");
      return;
    }
    // UseManualTime reports this value alone: 0.15 s here shows as 150 ms.
    state.SetIterationTime(seconds);
  }
  state.counters["designs"] = designs;
}
BENCHMARK(BM_StartToConsoleMapped)
    ->ArgName("designs")
    ->Arg(0)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Must precede the benchmarks. If the start fails, the optional stays empty and they are
  // reported as skipped.
  if (auto server = bench::PrivateXServer::start(1)) xServer().emplace(std::move(*server));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
