#pragma once

// An audience output and a follow engine that remember what Show, Take and
// Blackout asked of them, and a stage that builds a workspace over them on a
// fixed list of displays.

#include <QGuiApplication>
#include <QTemporaryDir>
#include <vector>

#include "FakePorts.h"
#include "platform/display/DisplayProvider.h"
#include "workspace/ports/DisplayProviderList.h"

namespace glowmark::test {

class ShowOutput : public FakeOutput {
 public:
  struct Shown {
    Scene scene;
    QScreen* screen = nullptr;
    bool isOperator = false;
    std::optional<ProgrammeWindowPresentation> presentation;
    bool present = false;
    FollowEnginePort* source = nullptr;  // set by the follow hand-over
  };
  std::vector<Shown> shown;
  std::vector<Scene> taken;
  std::vector<bool> guestReveals;
  std::optional<Scene> current;
  std::optional<double> rate;
  std::optional<QString> windowDisplay;  // what the window reports after a toggle
  bool fullScreen = false;
  int blackouts = 0, windowReveals = 0;

  ShowOutput() {
    ON_CALL(*this, close()).WillByDefault([this] {
      window = following = fullScreen = false;
      current.reset();
    });
  }

  void show(const Scene& scene, QScreen* screen, bool isOperator,
            std::optional<ProgrammeWindowPresentation> presentation, bool present) override {
    shown.push_back({scene, screen, isOperator, presentation, present, nullptr});
    window = true, following = false, current = scene;
    fullScreen = presentation == ProgrammeWindowPresentation::fillDisplay;
  }
  void showFollow(const Scene& scene, QScreen* screen, bool isOperator, FollowEnginePort& source,
                  std::optional<ProgrammeWindowPresentation> presentation, bool present) override {
    shown.push_back({scene, screen, isOperator, presentation, present, &source});
    window = following = true;
    Scene overlay = scene;
    overlay.videoPath.reset();
    current = overlay;
  }
  // Keeps the live media, takes the text; enough to tell the merge from the draft.
  std::optional<Scene> takeOverlay(const Scene& scene) override {
    taken.push_back(scene);
    if (!current) return std::nullopt;
    Scene merged = scene;
    merged.videoPath = current->videoPath;
    merged.isKaraoke = current->isKaraoke;
    current = merged;
    return merged;
  }
  void blackout() override { ++blackouts; }
  void revealWindow() override { ++windowReveals; }
  void revealGuest(bool present) override { guestReveals.push_back(present); }
  bool toggleFullScreen() override {
    if (!window) return false;
    fullScreen = !fullScreen;
    if (onPresentationChanged) onPresentationChanged(windowDisplay, fullScreen);
    return true;
  }
  std::optional<Scene> currentScene() const override { return current; }
  std::optional<double> playerRate() const override { return rate; }
  bool isFullScreen() const override { return window && fullScreen; }
};

class ShowFollow : public FakeFollow {
 public:
  bool showable = false, opens = true;
  Scene committed;
  Scene committedOverlay() const override { return committed; }
  bool canShow() const override { return showable; }
  bool canOpenProgramme() const override { return opens; }
  QString status() const override { return QStringLiteral("Waiting for Serato"); }
  QString accessStatus() const override { return QStringLiteral("No video folder granted"); }
};

inline platform::ScreenDescription display(const QString& connector, const QString& model,
                                           QScreen* screen = nullptr) {
  return {.connector = connector, .manufacturer = QStringLiteral("Maker"), .model = model, .screen = screen};
}

// The operator's panel (the offscreen platform's real screen) and two projectors.
inline QList<platform::ScreenDescription> threeDisplays() {
  return {display("eDP-1", "Panel", QGuiApplication::primaryScreen()), display("HDMI-1", "Projector"),
          display("DP-2", "Wall")};
}

// Work a Show prepares off the main thread, run when a test says so (or at once).
struct HeldWork {
  bool immediate = true;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> queued;

  std::function<void(std::function<void()>, std::function<void()>)> runner() {
    return [this](std::function<void()> work, std::function<void()> done) {
      if (immediate) {
        work();
        done();
        return;
      }
      queued.emplace_back(std::move(work), std::move(done));
    };
  }
  // Runs the work queued at `index` and delivers it.
  void finish(std::size_t index) {
    auto [work, done] = std::move(queued.at(index));
    queued.erase(queued.begin() + std::ptrdiff_t(index));
    work();
    done();
  }
};

struct Stage {
  FakePorts ports;
  HeldWork background;
  // Changes the components before the workspace takes them (another audience output, say).
  std::function<void(WorkspaceComponents&)> adjust;
  ShowOutput* output = new testing::NiceMock<ShowOutput>;
  ShowFollow* follow = new testing::NiceMock<ShowFollow>;
  platform::FixedDisplayProvider* provider = nullptr;
  QTemporaryDir folder;
  std::unique_ptr<Workspace> workspace;

  Stage() {
    delete ports.output;
    ports.output = output;
    delete ports.follow;
    ports.follow = follow;
  }
  // A persisting workspace keeps its file in the stage's folder and starts in
  // the standalone mode.
  Workspace& make(bool persist = false, QList<platform::ScreenDescription> screens = threeDisplays()) {
    ON_CALL(*follow, restorePermissions(testing::_, testing::_))
        .WillByDefault(testing::Return(std::optional<QString>("Standalone")));
    WorkspaceComponents components = ports.take();
    auto fixed = std::make_unique<platform::FixedDisplayProvider>(std::move(screens));
    provider = fixed.get();
    components.displays = std::make_unique<DisplayProviderList>(std::move(fixed));
    ports.displays = nullptr;  // replaced (and deleted) above
    components.backgroundWork = background.runner();
    if (adjust) adjust(components);
    workspace =
        std::make_unique<Workspace>(persist, std::move(components), folder.filePath("workspace.json"));
    return *workspace;
  }
  QString file(const QString& name) const { return folder.filePath(name); }
};

}  // namespace glowmark::test
