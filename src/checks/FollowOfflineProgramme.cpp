// The owned two-deck programme, the offscreen audience output and the guest video layer over it.

#include <cmath>

#include "checks/CheckPictures.h"
#include "checks/FollowOfflineRun.h"
#include "checks/MainThreadWait.h"
#include "follow/SeratoDeckEngine.h"
#include "media/GuestVideoLoop.h"
#include "output/MediaSourceViews.h"
#include "scene/RizirazavError.h"
#include "serato/SeratoGuestMediaAccess.h"

namespace glowmark::follow_offline {

namespace {

using checks::shownBytes;
using checks::showsPicture;

bool everyDeck(const SeratoFollowController& controller,
               const std::function<bool(const SeratoDeckEngine&)>& test) {
  return test(controller.deck(0)) && test(controller.deck(1));
}

bool hasFrame(const SeratoDeckEngine& deck) {
  return !deck.frame().isNull();
}

// A deck without a player counts with the clock 0.
bool within(const SeratoDeckEngine& deck, double distance, double position) {
  // With a distance of 0.08 and a position of 3.0, a clock of 2.95 is within and 3.1 is not. A
  // deck without a player is therefore not within reach of 2.0 or 3.0.
  const double clock = deck.player() ? deck.player()->currentTime() : 0.0;
  return std::abs(clock - position) < distance;
}

// Asks for a frame as well as the clock, because a clock near the target does not show that the
// deck has a picture.
bool settledAt(const SeratoFollowController& controller, double position) {
  return everyDeck(controller, [position](const SeratoDeckEngine& deck) {
    return within(deck, 0.08, position) && hasFrame(deck);
  });
}

// Feeds the snapshot again before each test and gives up silently after the last attempt, so
// callers that depend on the outcome check it themselves.
void feedPausedUntil(Run& run, double position, const std::function<bool()>& done, int attempts) {
  checks::waitUntil(
      [&] {
        Run::feed(*run.twoDeck, run.both(position, 0.0, 0.0));
        return done();
      },
      attempts, 50);
}

bool sameDeckPlayers(const Run& run, const std::array<std::shared_ptr<FollowPlayer>, 2>& players) {
  // Missing players do not count as the same ones, though two null pointers would compare equal.
  return players[0] && players[1] && run.twoDeck->deck(0).player() == players[0] &&
         run.twoDeck->deck(1).player() == players[1];
}

}  // namespace

// Leaves the controller, the audience output and the prepared guest loop in the run. guestLayer
// goes on with them and dereferences them, so it must come afterwards.
void twoDeckProgramme(Run& run) {
  checks::CheckOutput& out = run.out;
  run.twoDeck = offlineController(run.synthetic);
  SeratoFollowController& controller = *run.twoDeck;
  controller.setScope(QStringLiteral("owned-offline-A"), {run.privateCache}, false);
  // Caught by hand, because the refusal and the unchanged grants together make one PASS line.
  bool refused = false;
  try {
    // The first entry alone would be acceptable. The count of 0 below shows that it was not kept
    // when the second was refused.
    controller.authorizeSelections({run.deckA, run.privateCache});
  } catch (const std::exception&) {
    refused = true;
  }
  if (!refused) out.fail(QStringLiteral("mixed invalid grants should fail"));
  out.check(controller.authorizedSelections() == 0,
            QStringLiteral("invalid multi-selection leaves authorization grants unchanged"));

  controller.authorizeSelections({run.deckA, run.deckB});
  run.fixtureScene = Scene();
  run.fixtureScene.name = QStringLiteral("OWNED FOLLOW FIXTURE");
  run.preview = std::make_unique<OutputView>(QRect(0, 0, 960, 540));
  // The preview and the audience are both attached before the first snapshot, so they receive the
  // same compositions.
  controller.registerView(run.preview.get(), false, std::nullopt);
  run.audience = std::make_unique<AudienceOutput>();
  run.audience->prepareFollowOffscreen(run.fixtureScene, controller);

  feedPausedUntil(
      run, 2.0, [&controller] { return everyDeck(controller, hasFrame); }, 100);
  // The wait ends as soon as both decks have a frame; this feed gives the controller one more pass
  // with both present.
  Run::feed(controller, run.both(2.0, 0.0, 0.0));
  out.check(
      everyDeck(controller, [](const SeratoDeckEngine& deck) { return deck.player() && hasFrame(deck); }),
      QStringLiteral("two actual owned video decoders supply frames under explicit synthetic transport"));
  out.check(everyDeck(controller,
                      [](const SeratoDeckEngine& deck) {
                        return muted(deck.player()) && deck.player()->rate() == 0;
                      }),
            QStringLiteral("both Follow fixture players remain paused and muted"));

  // The two feeds follow without a wait, so the seek to 12.0 is overtaken by the one to 3.0. A
  // deck that stayed with the older target would be 9 seconds off and fail the 0.08 limit.
  Run::feed(controller, run.both(12.0, 0.0, 0.0));
  Run::feed(controller, run.both(3.0, 0.0, 0.0));
  feedPausedUntil(
      run, 3.0, [&controller] { return settledAt(controller, 3.0); }, 80);
  out.check(settledAt(controller, 3.0),
            QStringLiteral(
                "two rapid same-media seeks reconcile the newest target before exposing decoded frames"));
  // Back to 2.0, the position of all later snapshots, so that the pictures compared from here on
  // differ only by the mix.
  Run::feed(controller, run.both(2.0, 0.0, 0.0));
  feedPausedUntil(
      run, 2.0, [&controller] { return settledAt(controller, 2.0); }, 50);

  out.check(!controller.connected() && !controller.canShow() &&
                controller.status().contains(QStringLiteral("OFFLINE FIXTURE")),
            QStringLiteral("offline fixtures cannot claim live Serato connection or arm output"));

  // Two views without a picture would compare equal below, so missing pixels stop the run here.
  if (!run.root() || !showsPicture(run.preview.get()) || !showsPicture(run.root()))
    throw RizirazavError::message(QStringLiteral("Both programme frame consumers must receive pixels"));
  const std::optional<QByteArray> atDeck0 = shownBytes(run.root());
  out.check(shownBytes(run.preview.get()) == atDeck0,
            QStringLiteral("preview and offscreen audience hold identical actual composed pixel buffers"));
  // Only the last argument, the crossfader, changes. The picture is read straight after the feed,
  // so this controller has to compose and show it before the call returns.
  Run::feed(controller, run.both(2.0, 0.0, 1.0));
  const std::optional<QByteArray> atDeck1 = shownBytes(run.root());
  out.check(atDeck1 && atDeck1 != atDeck0,
            QStringLiteral("source crossfader endpoints select different actual deck pictures"));

  run.guest = std::make_unique<GuestVideoLoop>(SeratoGuestMediaAccess::make);
  GuestVideoLoop& guest = *run.guest;
  guest.prepare(run.deckAPath(), {});
  checks::awaitCallback([&guest](std::function<void()> done) {
    // A preparation that has already ended sends no signal, so the wait must be finished here.
    if (!guest.preparing()) return done();
    QObject::connect(&guest, &GuestVideoLoop::preparingChanged, &guest, [&guest, done] {
      if (!guest.preparing()) done();
    });
  });
}

void guestLayer(Run& run) {
  checks::CheckOutput& out = run.out;
  SeratoFollowController& controller = *run.twoDeck;
  GuestVideoLoop& guest = *run.guest;
  // Holding the players keeps them alive, so a replacement cannot turn up at the same address and
  // pass for the old one.
  const std::array<std::shared_ptr<FollowPlayer>, 2> players{controller.deck(0).player(),
                                                             controller.deck(1).player()};
  const ProgrammeWindow* window = run.audience->window();

  // The check also starts the movie: start() is called only once the loop is ready, and the steps
  // below need it running.
  out.check(
      guest.ready() && guest.start(),
      QStringLiteral("owned guest movie prepares and starts independently of synthetic Serato transport"));
  // The run owns the feed because the audience gets only a plain pointer to it.
  run.guestFeed = std::make_unique<GuestLoopFeed>(guest);
  run.audience->setGuestLoop(run.guestFeed.get());
  Run::feed(controller, run.both(2.0, 0.0, 0.0));
  // The bytes come from the backdrop alone, so the moving guest picture above it cannot cause the
  // difference between the two mixes.
  const std::optional<QByteArray> picture0 = shownBytes(run.root());
  Run::feed(controller, run.both(2.0, 0.0, 1.0));
  const std::optional<QByteArray> picture1 = shownBytes(run.root());
  const OutputView* root = run.root();
  out.check(
      picture0 && picture1 && picture0 != picture1 && root && root->guestLayer() &&
          !root->guestLayer()->contents().isNull() && guest.active(),
      QStringLiteral("Serato mix continues following different deck pictures beneath the independent guest "
                     "layer"));

  // Detached before the loop is cleared, so the audience no longer refers to the feed when its
  // movie goes.
  run.audience->setGuestLoop(nullptr);
  guest.clear();
  // Nothing was fed since crossfader 1.0, so the backdrop must still hold that picture. The same
  // players and the same hidden window show that removing the guest rebuilt neither.
  out.check(run.root() && !run.root()->guestLayer() && shownBytes(run.root()) == picture1 &&
                sameDeckPlayers(run, players) && window && run.audience->window() == window &&
                !window->isVisible(),
            QStringLiteral("ejecting guest video reveals the latest source mix with unchanged decoder and "
                           "programme-window identities"));
}

}  // namespace glowmark::follow_offline
