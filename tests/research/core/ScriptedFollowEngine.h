#pragma once

// A follow engine whose source the test scripts: every wait of the run moves the test clock on
// and lets the script change the decks, the mixer, the pictures and the connection. The run
// under test sees only what the script set.

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "follow/FollowFakes.h"
#include "output/OutputView.h"
#include "platform/files/FileError.h"
#include "research/ResearchRunContext.h"
#include "research/ResearchText.h"
#include "scene/RizirazavError.h"
#include "scene/Scene.h"

namespace glowmark::test {

class ScriptedFollowEngine final : public ResearchFollowEngine {
 public:
  struct Deck {
    bool present = true;  // the snapshot holds this deck
    std::optional<QString> videoPath;
    std::optional<QString> audioPath;
    double position = 2.0;
    double velocity = 0.0;
    bool stalled = false;
    bool movingProgressObserved = false;
    bool frameUsable = true;
    std::shared_ptr<FakeFollowPlayer> player;
    std::optional<QUrl> item;
    quint64 itemToken = 1;  // the load of `item`
    bool muted = true;
  };

  explicit ScriptedFollowEngine(FakeClock clock) : clock_(std::move(clock)) {}

  // --- what the script sets --------------------------------------------------
  std::array<Deck, 2> decks;
  SeratoMixState mix{0.0, 1.0, 1.0};
  bool connects = true;
  QString statusText = QStringLiteral("Serato connected · checking loaded media");
  // Each wait brings a new snapshot received at the end of the wait.
  bool delivering = true;
  bool ready = true;
  bool showable = false;
  // Put into the canvas on every delivery; a null picture leaves the canvas as it is.
  QImage picture = solid(Qt::darkCyan);
  std::optional<QString> authorizeRefusal;
  // Extra grants the engine claims beyond what it was asked for.
  QList<QUrl> extraGrantedFiles;
  // Called at each observation the run asks for, with its number in the current pass (1, 2 …).
  std::function<void(int call)> onObservation;
  // Called when the run checks the programme's readiness before copying it.
  std::function<void()> onFrameReadyQuery;
  // Called when the run hands over an overlay.
  std::function<void(const Scene&)> onTakeOverlay;
  // Called after every wait, with the seconds since the first connection.
  std::function<void(ScriptedFollowEngine&, double elapsed)> script;

  // --- what the run did -------------------------------------------------------
  QList<QUrl> authorizedRequests;
  QList<Scene> overlays;
  QList<int> previewDecks;
  QPointer<OutputView> view;
  int registrations = 0;
  int unregistrations = 0;
  int connectAttempts = 0;
  QList<bool> disconnects;

  static QImage solid(const QColor& color) {
    QImage image(64, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
  }

  // The run's context over this engine and its clock.
  ResearchRunContext context(std::FILE* out, std::FILE* err) {
    ResearchRunContext c;
    c.makeEngine = [this](const SeratoFollowCalibration& calibration) {
      calibrations.append(calibration);
      return std::unique_ptr<ResearchFollowEngine>(new Handle(this));
    };
    c.clock = clock_.function();
    c.wait = [this](double seconds) {
      clock_.advance(seconds);
      step();
    };
    c.out = out;
    c.err = err;
    return c;
  }
  QList<SeratoFollowCalibration> calibrations;

  // A player at `time` running at `rate` on the test clock.
  std::shared_ptr<FakeFollowPlayer> playerAt(double time, float rate = 0) {
    auto player = std::make_shared<FakeFollowPlayer>(clock_);
    player->setTime(time);
    if (rate != 0) player->play(rate);
    return player;
  }

  // --- the engine ------------------------------------------------------------
  void authorizeSelections(const QList<QUrl>& urls) override {
    authorizedRequests = urls;
    if (authorizeRefusal) throw RizirazavError::message(*authorizeRefusal);
    SeratoLocalMediaAccess copy = access_;
    for (const QUrl& url : urls + extraGrantedFiles) copy.allow(url);
    access_ = copy;
  }
  const SeratoLocalMediaAccess& access() const override { return access_; }
  void selectPrivatePreviewDeck(int deck) override { previewDecks.append(deck); }
  void registerView(OutputView* v) override {
    view = v;
    ++registrations;
  }
  void unregisterView(OutputView* v) override {
    if (v == view) view = nullptr;
    ++unregistrations;
  }
  void takeOverlay(const Scene& scene) override {
    overlays.append(scene);
    if (onTakeOverlay) onTakeOverlay(scene);
  }
  void connectSource() override {
    ++connectAttempts;
    connected_ = connects;
    if (!connected_) {
      statusText =
          QStringLiteral("Waiting for Serato · automatic retry · Supported Serato source unavailable");
      return;
    }
    startedAt_ = clock_.now();
    if (delivering) deliver();
  }
  bool connected() const override { return connected_; }
  QString status() const override { return statusText; }
  std::optional<SeratoSnapshot> lastSnapshot() const override { return snapshot_; }
  bool frameReady() const override {
    if (onFrameReadyQuery) onFrameReadyQuery();
    return ready;
  }
  bool canShow() const override { return showable; }
  std::optional<ResearchObservation> researchObservation(int deck, double now) const override {
    if (onObservation) onObservation(++observationCalls_);
    if (!snapshot_ || deck < 0 || deck > 1) return std::nullopt;
    for (const SeratoDeckState& state : snapshot_->decks) {
      if (state.index != deck) continue;
      const Deck& d = decks[std::size_t(deck)];
      return ResearchObservation{.state = state,
                                 .receipt = receipt_,
                                 .readAge = now - receipt_,
                                 .stalled = d.stalled,
                                 .movingProgressObserved = d.movingProgressObserved,
                                 .frameUsable = d.frameUsable};
    }
    return std::nullopt;
  }
  QString researchDiagnostics(int deck, double now) const override {
    return research_text::formatted("diagnostics deck=%d now=%.3f", deck, now);
  }
  std::optional<ResearchDecoder> decoder(int deck) const override {
    const Deck& d = decks[std::size_t(deck)];
    if (!d.player) return std::nullopt;
    return ResearchDecoder{.player = d.player, .item = d.item, .itemToken = d.itemToken, .muted = d.muted};
  }
  void disconnect(bool keepFrame) override {
    disconnects.append(keepFrame);
    connected_ = false;
  }

  // A new snapshot received now, and the picture into the canvas.
  void deliver() {
    SeratoSnapshot snapshot;
    for (int i = 0; i < 2; ++i) {
      const Deck& d = decks[std::size_t(i)];
      if (!d.present) continue;
      snapshot.decks.push_back(SeratoDeckState{.index = i,
                                               .audioPath = d.audioPath,
                                               .videoPath = d.videoPath,
                                               .position = d.position,
                                               .velocity = d.velocity});
    }
    snapshot.mix = mix;
    snapshot.usedBytes = 16;
    snapshot_ = snapshot;
    receipt_ = clock_.now();
    if (view && !picture.isNull()) view->setFollowFrame(picture);
  }
  void loseConnection(const QString& status) {
    connected_ = false;
    statusText = status;
  }
  double receipt() const { return receipt_; }
  // The engine's clock (a copy shares the time).
  FakeClock clock() const { return clock_; }

 private:
  // What the run owns: a handle, so that the test keeps the engine it inspects.
  class Handle final : public ResearchFollowEngine {
   public:
    explicit Handle(ScriptedFollowEngine* engine) : e_(engine) {}
    void authorizeSelections(const QList<QUrl>& urls) override { e_->authorizeSelections(urls); }
    const SeratoLocalMediaAccess& access() const override { return e_->access(); }
    void selectPrivatePreviewDeck(int deck) override { e_->selectPrivatePreviewDeck(deck); }
    void registerView(OutputView* view) override { e_->registerView(view); }
    void unregisterView(OutputView* view) override { e_->unregisterView(view); }
    void takeOverlay(const Scene& scene) override { e_->takeOverlay(scene); }
    void connectSource() override { e_->connectSource(); }
    bool connected() const override { return e_->connected(); }
    QString status() const override { return e_->status(); }
    std::optional<SeratoSnapshot> lastSnapshot() const override { return e_->lastSnapshot(); }
    bool frameReady() const override { return e_->frameReady(); }
    bool canShow() const override { return e_->canShow(); }
    std::optional<ResearchObservation> researchObservation(int deck, double now) const override {
      return e_->researchObservation(deck, now);
    }
    QString researchDiagnostics(int deck, double now) const override {
      return e_->researchDiagnostics(deck, now);
    }
    std::optional<ResearchDecoder> decoder(int deck) const override { return e_->decoder(deck); }
    void disconnect(bool keepFrame) override { e_->disconnect(keepFrame); }

   private:
    ScriptedFollowEngine* e_;
  };

  void step() {
    // Posted work (timers due at once, display notifications, window closes) runs in a wait.
    QCoreApplication::processEvents();
    observationCalls_ = 0;
    if (!connected_) return;
    const double elapsed = clock_.now() - startedAt_;
    for (Deck& d : decks) d.position += d.velocity * 0.25;
    if (script) script(*this, elapsed);
    if (connected_ && delivering) deliver();
  }

  FakeClock clock_;
  SeratoLocalMediaAccess access_;
  bool connected_ = false;
  double startedAt_ = 0;
  std::optional<SeratoSnapshot> snapshot_;
  double receipt_ = 0;
  mutable int observationCalls_ = 0;
};

// Captures what a run writes to one of its streams.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() {
    if (file_) std::fclose(file_);
  }
  std::FILE* file() const { return file_; }
  QString text() const {
    std::fflush(file_);
    std::rewind(file_);
    QByteArray bytes;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file_))
      bytes.append(buffer, qsizetype(n));
    std::fseek(file_, 0, SEEK_END);
    return QString::fromUtf8(bytes);
  }
  QStringList lines() const { return text().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

 private:
  std::FILE* file_;
};

// The message of the RizirazavError or file error that `operation` throws, or empty when it
// throws none.
inline QString refusalOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RizirazavError& error) {
    return error.errorDescription();
  } catch (const platform::FileError& error) {
    return error.localizedDescription();
  }
  return {};
}

// One run's engine, clock and captured streams.
struct ScriptedRun {
  FakeClock clock;
  ScriptedFollowEngine engine{clock};
  CapturedStream out, err;

  ResearchRunContext context() { return engine.context(out.file(), err.file()); }
};

}  // namespace glowmark::test
