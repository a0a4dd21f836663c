#include "research/ResearchRunContext.h"
#include "scene/Scene.h"

namespace glowmark {

namespace {

// Until the live follow controller is part of this build, a run grants its files and then
// finds no source to connect to.
class UnavailableFollowEngine final : public ResearchFollowEngine {
 public:
  void authorizeSelections(const QList<QUrl>& urls) override {
    SeratoLocalMediaAccess copy = access_;
    for (const QUrl& url : urls) copy.allow(url);
    access_ = copy;
  }
  const SeratoLocalMediaAccess& access() const override { return access_; }
  void selectPrivatePreviewDeck(int) override {}
  void registerView(OutputView*) override {}
  void unregisterView(OutputView*) override {}
  void takeOverlay(const Scene&) override {}
  void connectSource() override {}
  bool connected() const override { return false; }
  QString status() const override {
    return QStringLiteral("Following the DJ software is not available in this build.");
  }
  std::optional<SeratoSnapshot> lastSnapshot() const override { return std::nullopt; }
  bool frameReady() const override { return false; }
  bool canShow() const override { return false; }
  std::optional<ResearchObservation> researchObservation(int, double) const override { return std::nullopt; }
  QString researchDiagnostics(int, double) const override {
    return QStringLiteral("follow-engine=unavailable");
  }
  std::optional<ResearchDecoder> decoder(int) const override { return std::nullopt; }
  void disconnect(bool) override {}

 private:
  SeratoLocalMediaAccess access_;
};

}  // namespace

std::unique_ptr<ResearchFollowEngine> makeLiveResearchFollowEngine(const SeratoFollowCalibration&) {
  return std::make_unique<UnavailableFollowEngine>();
}

}  // namespace glowmark
