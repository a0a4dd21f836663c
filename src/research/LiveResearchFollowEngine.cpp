/*
 * Adapts a follow controller to the small interface that research runs use. Most calls pass
 * straight through to the controller that the adapter owns; only the decoder lookup assembles
 * something of its own, from a deck engine and its player. The two factories at the end differ in
 * their input: one takes complete parameters, the other just a calibration, and the second is
 * built on the first.
 */
#include "follow/SeratoFollowController.h"
#include "research/ResearchRunContext.h"
#include "scene/Scene.h"

namespace glowmark {

namespace {

// A run's own follow controller, seen through what the runs use of it.
class ControllerResearchFollowEngine final : public ResearchFollowEngine {
 public:
  explicit ControllerResearchFollowEngine(SeratoFollowParameters parameters)
      : controller_(std::move(parameters)) {}

  void authorizeSelections(const QList<QUrl>& urls) override { controller_.authorizeSelections(urls); }
  const SeratoLocalMediaAccess& access() const override { return controller_.access(); }
  void selectPrivatePreviewDeck(int deck) override { controller_.selectPrivatePreviewDeck(deck); }
  // The fixed arguments keep a run from registering its viewer in any other role.
  void registerView(OutputView* view) override { controller_.registerView(view, false, std::nullopt); }
  void unregisterView(OutputView* view) override { controller_.unregister(view); }
  void takeOverlay(const Scene& scene) override { controller_.takeOverlay(scene); }
  void connectSource() override { controller_.connect(); }
  bool connected() const override { return controller_.connected(); }
  QString status() const override { return controller_.status(); }
  std::optional<SeratoSnapshot> lastSnapshot() const override { return controller_.lastSnapshot(); }
  bool frameReady() const override { return controller_.frameReady(); }
  bool canShow() const override { return controller_.canShow(); }
  std::optional<ResearchObservation> researchObservation(int deck, double now) const override {
    return controller_.researchObservation(deck, now);
  }
  QString researchDiagnostics(int deck, double now) const override {
    return controller_.researchDiagnostics(deck, now);
  }
  std::optional<ResearchDecoder> decoder(int deck) const override {
    // Other deck numbers are turned away before the controller is asked for a deck engine.
    if (deck < 0 || deck > 1) return std::nullopt;
    const SeratoDeckEngine& engine = controller_.deck(deck);
    const std::shared_ptr<FollowPlayer>& player = engine.player();
    if (!player) return std::nullopt;
    // The result holds its own share of the player, so the player outlives a later change in the
    // engine and a run can still compare identities. Both conditions must hold for muted: a muted
    // player that reads one sound track reports false.
    return ResearchDecoder{.player = player,
                           .item = engine.path(),
                           .itemToken = player->itemToken(),
                           .muted = player->muted() && player->soundTracksRead() == 0};
  }
  void disconnect(bool keepFrame) override { controller_.disconnect(keepFrame); }

 private:
  // Held by value, so the controller lives exactly as long as the run's engine.
  SeratoFollowController controller_;
};

}  // namespace

std::unique_ptr<ResearchFollowEngine> makeResearchFollowEngine(SeratoFollowParameters parameters) {
  return std::make_unique<ControllerResearchFollowEngine>(std::move(parameters));
}

std::unique_ptr<ResearchFollowEngine> makeLiveResearchFollowEngine(
    const SeratoFollowCalibration& calibration) {
  // Not an offline fixture, no reader factory, the default authority folder, the default
  // composition and a compositor of its own: the real shared state, composed off the main thread.
  return makeResearchFollowEngine(SeratoFollowParameters{.calibration = calibration});
}

}  // namespace glowmark
