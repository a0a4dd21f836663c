// Transition effects, favourite rotation, composition timing and overlay Takes.

#include <algorithm>

#include "checks/CheckPictures.h"
#include "checks/FollowOfflineRun.h"
#include "follow/SeratoDeckEngine.h"
#include "scene/DeckTransitionEffect.h"

namespace glowmark::follow_offline {

namespace {

// Returns shared pointers rather than raw addresses, so a recorded pair keeps its players alive. A
// later comparison therefore cannot match a new player that happens to occupy a freed address.
std::array<std::shared_ptr<FollowPlayer>, 2> deckPlayers(const SeratoFollowController& controller) {
  return {controller.deck(0).player(), controller.deck(1).player()};
}

// Compares object identity, not equal content. Both recorded players must exist, because two empty
// pairs would otherwise count as a match.
bool same(const std::array<std::shared_ptr<FollowPlayer>, 2>& players,
          const SeratoFollowController& controller) {
  return players[0] && players[1] && deckPlayers(controller) == players;
}

// The item each player holds: a token of its load.
std::array<quint64, 2> itemsOf(const std::array<std::shared_ptr<FollowPlayer>, 2>& players) {
  // A missing player gives 0, so losing a player also changes the pair that is compared after the
  // Takes.
  return {players[0] ? players[0]->itemToken() : 0, players[1] ? players[1]->itemToken() : 0};
}

bool hiddenWindow(const Run& run, const ProgrammeWindow* window) {
  // The window must be the very object recorded earlier. A window that was closed and rebuilt
  // fails here even if the new one is hidden too.
  return window && run.audience->window() == window && !window->isVisible();
}

std::optional<QColor> rootSample(const Run& run) {
  return checks::colourAt(run.root(), 100, 100);
}

bool darkerThan(const std::optional<QColor>& colour, double limit) {
  // Testing the largest channel bounds all three at once: with a limit of 0.01, a colour of (0, 0,
  // 0.2) is not dark. A missing sample fails.
  return colour && std::max({colour->redF(), colour->greenF(), colour->blueF()}) < limit;
}

bool lighterThan(const std::optional<QColor>& colour, double limit) {
  // The mirror of darkerThan: the smallest channel must pass the limit, so a tinted colour such as
  // (1, 1, 0.9) fails at 0.98.
  return colour && std::min({colour->redF(), colour->greenF(), colour->blueF()}) > limit;
}

}  // namespace

void transitions(Run& run) {
  checks::CheckOutput& out = run.out;
  SeratoFollowController& controller = *run.twoDeck;
  const auto players = deckPlayers(controller);
  const ProgrammeWindow* window = run.audience->window();
  for (const DeckTransitionEffect effect : allDeckTransitionEffects) {
    controller.configureTransitions({.effect = effect, .rotate = false});
    // The fader first returns to 0.0 and then goes to the middle, so each effect is entered from
    // the same end and not from the previous effect's midpoint. Position 2.0 and rate 0.0 hold
    // both decks still.
    Run::feed(controller, run.both(2.0, 0.0, 0.0));
    Run::feed(controller, run.both(2.0, 0.0, 0.5));
    const std::optional<QColor> sample = rootSample(run);
    // Only the two dips have a midpoint of one plain colour that a single sample can prove. The
    // other effects pass this part and are judged by the remaining conditions alone.
    const bool picture = effect == DeckTransitionEffect::dipBlack   ? darkerThan(sample, 0.01)
                         : effect == DeckTransitionEffect::dipWhite ? lighterThan(sample, 0.98)
                                                                    : true;
    out.check(controller.activeTransition() == effect && controller.frameReady() && picture &&
                  same(players, controller) && hiddenWindow(run, window),
              title(effect) +
                  QStringLiteral(
                      " reaches the real Follow programme without replacing decoders or opening output"));
  }

  controller.configureTransitions(
      {.effect = DeckTransitionEffect::dissolve,
       .rotate = true,
       .favorites = {DeckTransitionEffect::wipeLeft, DeckTransitionEffect::dipBlack,
                     DeckTransitionEffect::pushUp}});
  // The rotation is traced through the fader: 0.0 to 0.4 begins the first fade with wipeLeft, 1.0
  // completes it, and moving back to 0.6 begins the second fade, which must use dipBlack. The
  // active effect has to be read at 0.4, before the fade is completed.
  Run::feed(controller, run.both(2.0, 0.0, 0.0));
  Run::feed(controller, run.both(2.0, 0.0, 0.4));
  const DeckTransitionEffect firstFade = controller.activeTransition();
  Run::feed(controller, run.both(2.0, 0.0, 1.0));
  Run::feed(controller, run.both(2.0, 0.0, 0.6));
  out.check(firstFade == DeckTransitionEffect::wipeLeft &&
                controller.activeTransition() == DeckTransitionEffect::dipBlack,
            QStringLiteral("actual synthetic mixer updates rotate selected favourites on a completed fade"));

  controller.configureTransitions({.effect = DeckTransitionEffect::dissolve, .rotate = false});
  // This feed comes before the clock is read, so the first composition after the configuration
  // change stays out of the average.
  Run::feed(controller, run.both(2.0, 0.0, 0.0));
  const double start = now();
  for (int frame = 0; frame < 20; ++frame) {
    Run::feed(controller, run.both(2.0, 0.0, 0.5));
    const QImage shown = checks::shownPicture(run.preview.get());
    // The bytes are thrown away; asking for them makes the measured time include producing real
    // pixels, not just setting up the composition.
    if (!shown.isNull()) (void)checks::pixelBytes(shown);
  }
  // Seconds for 20 frames become milliseconds per frame, so 0.5 s in total gives 25 ms. The figure
  // is only noted, so a slow computer does not fail the run.
  const double milliseconds = (now() - start) * 1000 / 20;
  out.note(
      QString::asprintf("MEASURED: 20 warm two-deck1280\u00d7720 frame compositions with pixel "
                        "materialization averaged %.2f ms/frame on this computer; owned paused fixtures, not "
                        "sustained Serato performance",
                        milliseconds));

  // The last two arguments are the channel levels. With both at zero even a centred fader must
  // give black.
  Run::feed(controller, run.both(2.0, 0.0, 0.5, 0.0, 0.0));
  out.check(darkerThan(rootSample(run), 0.01),
            QStringLiteral("zero source channel levels produce a black programme rather than a guessed mix"));

  // Advancing and stalled transport checks read these recorded players, so this function has to
  // run before them.
  run.recorded = deckPlayers(controller);
  const std::array<quint64, 2> items = itemsOf(run.recorded);
  // The last feed had rate 0, so the clocks should stand still and can be compared exactly after
  // the Takes.
  const std::array<double, 2> clocks{run.recorded[0] ? run.recorded[0]->currentTime() : -1.0,
                                     run.recorded[1] ? run.recorded[1]->currentTime() : -1.0};
  const ProgrammeWindow* takeWindow = run.audience->window();
  for (int n = 0; n < 4; ++n) {
    // Each Take starts from a fresh copy of the fixture scene and gets its own name, so the four
    // overlays differ from one another.
    Scene take = run.fixtureScene;
    take.name = QStringLiteral("OWNED OVERLAY ") + QString::number(n);
    CelebrationStyle style = take.visualStyle();
    style.motion = QStringLiteral("Marquee");
    take.setVisualStyle(style);
    run.audience->takeOverlay(take);
  }
  out.check(same(run.recorded, controller) && itemsOf(deckPlayers(controller)) == items,
            QStringLiteral("Follow overlay Takes preserve both real player and item identities"));
  out.check(run.recorded[0]->currentTime() == clocks[0] && run.recorded[1]->currentTime() == clocks[1] &&
                hiddenWindow(run, takeWindow),
            QStringLiteral("Follow overlay Takes preserve paused deck clocks and invisible audience window"));
}

}  // namespace glowmark::follow_offline
