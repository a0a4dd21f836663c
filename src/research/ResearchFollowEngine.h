#pragma once

// What a research run uses of its follow engine: a new live follow controller of its own,
// reached through this small interface so that a run can also be driven by a scripted engine
// in tests. Main thread only.

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "follow/FollowPlayer.h"
#include "follow/SeratoFollowController.h"
#include "serato/SeratoLocalMediaAccess.h"
#include "serato/SeratoSnapshot.h"

namespace glowmark {

class OutputView;
struct Scene;

// One deck as the follow engine last saw it, at a given moment.
using ResearchObservation = SeratoFollowController::ResearchObservation;

// A deck engine's decoder: its player (the identity a run compares), the movie loaded into it
// and the token of that load (its current item: the same movie loaded again is another item).
struct ResearchDecoder {
  std::shared_ptr<FollowPlayer> player;
  std::optional<QUrl> item;
  quint64 itemToken = 0;
  // The player is muted and reads no sound at all.
  bool muted = false;
};

class ResearchFollowEngine {
 public:
  virtual ~ResearchFollowEngine() = default;

  // Grants all of the files or none; throws the first refusal unchanged.
  virtual void authorizeSelections(const QList<QUrl>& urls) = 0;
  virtual const SeratoLocalMediaAccess& access() const = 0;
  // −1 (the programme), 0 or 1: what a private viewer shows.
  virtual void selectPrivatePreviewDeck(int deck) = 0;
  // A private viewer: not an audience view, without a feed. The engine holds it weakly.
  virtual void registerView(OutputView* view) = 0;
  virtual void unregisterView(OutputView* view) = 0;
  virtual void takeOverlay(const Scene& scene) = 0;

  // A manual connection to the live source, without automatic following.
  virtual void connectSource() = 0;
  virtual bool connected() const = 0;
  virtual QString status() const = 0;
  virtual std::optional<SeratoSnapshot> lastSnapshot() const = 0;
  virtual bool frameReady() const = 0;
  // Whether the followed programme could be shown to an audience.
  virtual bool canShow() const = 0;

  virtual std::optional<ResearchObservation> researchObservation(int deck, double now) const = 0;
  // One line of key=value pairs without a line feed; no file paths.
  virtual QString researchDiagnostics(int deck, double now) const = 0;
  // Deck 0 or 1; none while the deck engine has no player.
  virtual std::optional<ResearchDecoder> decoder(int deck) const = 0;

  // Turns automatic following off and stops the connection.
  virtual void disconnect(bool keepFrame) = 0;
};

}  // namespace glowmark
