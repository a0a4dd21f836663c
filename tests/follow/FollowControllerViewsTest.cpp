// The canvases the follow controller feeds: registration and what each kind of view shows, the
// overlay hand-over, the privately previewed deck, the operator's monitors, the research line
// and the scope change.

#include <gtest/gtest.h>

#include "FollowControllerRig.h"
#include "follow/SeratoFollowRules.h"
#include "follow/SeratoProgrammePreview.h"
#include "output/AudienceOutput.h"
#include "output/OutputView.h"

using namespace glowmark;
using glowmark::test::FollowControllerRig;
using glowmark::test::seratoDeck;
using glowmark::test::seratoSnapshot;

namespace {

// Sets every media field the overlay test checks as dropped, next to the text and photo it checks
// as kept, so a field that slips through the hand-over turns up as set.
Scene karaokeScene() {
  Scene scene;
  scene.headline = "SING";
  scene.name = "Mia";
  scene.cdgPath = "/k/song.cdg";
  scene.karaokeAudioPath = "/k/song.mp3";
  scene.videoPath = "/k/song.mp4";
  scene.posterPNG = QByteArray("png");
  scene.backgroundImagePath = "/k/flyer.png";
  scene.isKaraoke = true;
  scene.karaokeAudio = true;
  scene.imagePath = "/k/photo.png";
  return scene;
}

// Switched on because the default logo is off: a view that shows it must have received these
// settings, and a reset to the default can be told from them.
LogoOverlaySettings logo() {
  LogoOverlaySettings settings;
  settings.enabled = true;
  settings.x = 0.2;
  return settings;
}

// One granted deck (deck 2) playing paused, on screen.
struct OneDeck : FollowControllerRig {
  // The movie is created and granted in the body, once the base rig and its controller exist. File
  // and feed names count decks from one while the controller counts from zero, so "deck2.mp4"
  // belongs to deck index 1.
  OneDeck()
      : FollowControllerRig(FollowControllerRig::Options{.calibration = follow_rules::localTestProfile()}) {
    movie = grantedMovie("deck2.mp4");
  }
  // Deck index 0 has nothing loaded. Deck index 1 holds the given file at position 3 with rate 0,
  // the numbers the research test finds again as source-pos=3.000000 and rate=0.000000. Passing
  // another path swaps the file and keeps the rest of the deck's state.
  SeratoSnapshot state(std::optional<QString> deck2) const {
    return seratoSnapshot(seratoDeck(0, std::nullopt), seratoDeck(1, std::move(deck2), 3, 0), {1, 1, 1});
  }
  // Delivers the same state twice with the pending work settled in between. The research test
  // relies on the count: it expects reads=2 afterwards.
  void start() {
    accept(state(movie));
    settle();
    next(state(movie));
  }
  QString movie;
};

TEST(FollowViews, EachKindOfViewGetsItsPictureOverlayLogoAndText) {
  OneDeck rig;
  SeratoFollowController& c = *rig.controller;
  // Overlay, logo and text visibility are set before any view is registered, so what the views
  // show before the deck starts has to come from registration itself and not from a later change
  // being passed on.
  c.takeOverlay(karaokeScene());
  c.setDJLogo(logo());
  c.setTextVisible(false);
  OutputView audience, programme, deck2, preview;
  c.registerView(&audience, true, SeratoPreviewFeed::deck2);  // an audience view stays one
  c.registerView(&programme, false, SeratoPreviewFeed::programme);
  c.registerView(&deck2, false, SeratoPreviewFeed::deck2);
  c.registerView(&preview, false, std::nullopt);
  // A feed is a number: -1 is the programme, 0 and up is a deck index, -2 is a view without a
  // feed. The audience view asked for deck 2 and still gets -1, while the monitor with the same
  // request gets 1.
  EXPECT_EQ(c.views().feed(&audience), -1);
  EXPECT_EQ(c.views().feed(&programme), -1);
  EXPECT_EQ(c.views().feed(&deck2), 1);
  EXPECT_EQ(c.views().feed(&preview), -2);

  // The overlay of a karaoke scene keeps its text and photo and drops its media.
  const Scene overlay = c.committedOverlay();
  EXPECT_EQ(overlay.headline, "SING");
  EXPECT_EQ(overlay.imagePath, std::optional<QString>("/k/photo.png"));
  EXPECT_FALSE(overlay.cdgPath || overlay.karaokeAudioPath || overlay.videoPath || overlay.posterPNG ||
               overlay.backgroundImagePath || overlay.isKaraoke || overlay.karaokeAudio);
  // Comparing whole scenes also covers fields not listed above, such as the name, and ties the
  // controller to the same reduction that the audience output uses.
  EXPECT_EQ(overlay, AudienceOutput::followOverlay(karaokeScene()));

  // The deck monitor is left out of this loop because it takes neither the chosen logo nor the
  // hidden text; the two checks after the loop expect the opposite of it.
  for (OutputView* view : {&audience, &programme, &preview}) {
    EXPECT_FALSE(view->logoLayer()->isHidden());
    EXPECT_TRUE(view->typographyLayer()->isHidden());
  }
  EXPECT_TRUE(deck2.logoLayer()->isHidden()) << "a deck monitor has the default logo, which is off";
  EXPECT_FALSE(deck2.typographyLayer()->isHidden());

  rig.start();
  EXPECT_FALSE(audience.backdropImage().isNull());
  // Equal cache keys mean that the views share one image. Views that each held a picture of their
  // own would fail here even if the pictures looked alike.
  EXPECT_EQ(audience.backdropImage().cacheKey(), programme.backdropImage().cacheKey());
  EXPECT_EQ(preview.backdropImage().cacheKey(), audience.backdropImage().cacheKey())
      << "no deck previewed privately: the programme";
  ASSERT_TRUE(deck2.deckPreviewLayer()) << "deck 2 plays its own movie: the live player";
  // The monitor has to draw from the deck player's own frame source, so it follows the player
  // directly and not through a picture passed on by the programme.
  EXPECT_EQ(deck2.deckPreviewLayer()->source(), c.deck(1).player()->frameSource());
  EXPECT_FALSE(deck2.deckPreviewLayer()->isHidden());

  // Text and overlay reach every view but the deck monitor.
  c.setTextVisible(true);
  EXPECT_FALSE(audience.typographyLayer()->isHidden());
  // The count is taken after the text change and before the new overlay. If the overlay reached
  // the deck monitor, its typography would be drawn again and the number would rise.
  const int deckTypography = deck2.redrawCounts().typography;
  Scene taken;
  taken.headline = "TAKEN";
  c.takeOverlay(taken);
  EXPECT_EQ(c.committedOverlay().headline, "TAKEN");
  EXPECT_EQ(deck2.redrawCounts().typography, deckTypography);

  // A file other than the authorized one turns the deck monitor black.
  const QString other = rig.file("other.mp4");
  rig.next(rig.state(other));
  EXPECT_FALSE(deck2.deckPreviewLayer());
  EXPECT_TRUE(deck2.backdropImage().isNull());

  c.unregister(&programme);
  EXPECT_FALSE(c.views().contains(&programme));
  {
    // The view is destroyed at the end of this block without a call to unregister. Four views were
    // registered before it and the programme was removed, so 3 remain; a stale entry would make it
    // 4.
    OutputView gone;
    c.registerView(&gone, false, SeratoPreviewFeed::deck1);
  }
  EXPECT_EQ(c.views().views().size(), 3) << "a view that went away left by itself";
}

TEST(FollowViews, TheBlackoutAndTheLogoReachSuspendedViewsButTheTextDoesNot) {
  FollowControllerRig rig(FollowControllerRig::Options{.calibration = follow_rules::localTestProfile()});
  SeratoFollowController& c = *rig.controller;
  OutputView audience;
  c.registerView(&audience, true, std::nullopt);
  // Disconnecting in this way leaves the audience view registered but suspended, the state in
  // which the next three setters are tried.
  c.disconnect(true);
  ASSERT_TRUE(c.views().isSuspended(&audience));
  c.setBlackout(true);
  EXPECT_FALSE(audience.blackLayer()->isHidden());
  c.setDJLogo(logo());
  EXPECT_FALSE(audience.logoLayer()->isHidden());
  c.setTextVisible(false);
  EXPECT_FALSE(audience.typographyLayer()->isHidden()) << "suspended";
  // Registering the same view again ends the suspension and applies the current text setting. The
  // text hidden during the suspension therefore disappears only now.
  c.registerView(&audience, true, std::nullopt);
  EXPECT_TRUE(audience.typographyLayer()->isHidden());
  EXPECT_FALSE(c.views().isSuspended(&audience));
  c.setBlackout(false);
  EXPECT_TRUE(audience.blackLayer()->isHidden());
  OutputView later;
  // The order matters: the blackout is set before the new view is registered. It reaches only the
  // views registered at that moment, so a view that joins later starts without it.
  c.setBlackout(true);
  c.registerView(&later, true, std::nullopt);
  EXPECT_TRUE(later.blackLayer()->isHidden()) << "the controller keeps no blackout";
}

TEST(FollowViews, ThePrivatelyPreviewedDeckIsShownToViewsWithoutAFeed) {
  OneDeck rig;
  SeratoFollowController& c = *rig.controller;
  OutputView preview;
  c.registerView(&preview, false, std::nullopt);
  rig.start();
  // Valid values are the deck indices 0 and 1, with -1 for no private preview. An index of 2
  // leaves the selection as it was, here still -1.
  c.selectPrivatePreviewDeck(2);
  EXPECT_EQ(c.privatePreviewDeck(), -1) << "out of range: ignored";
  c.selectPrivatePreviewDeck(1);
  EXPECT_EQ(c.privatePreviewDeck(), 1);
  ASSERT_FALSE(c.privateFrame().isNull());
  EXPECT_EQ(c.privateFrame().size(), QSize(1280, 720));
  EXPECT_EQ(preview.backdropImage().cacheKey(), c.privateFrame().cacheKey());
  // Index 0 is the deck that the fixture leaves empty, so selecting it has to clear the private
  // frame and not keep the one from deck index 1.
  c.selectPrivatePreviewDeck(0);
  EXPECT_TRUE(c.privateFrame().isNull()) << "deck 1 has no picture";
  // With the selection cleared, a view without a feed falls back to the programme picture, shared
  // by cache key.
  c.selectPrivatePreviewDeck(-1);
  EXPECT_EQ(preview.backdropImage().cacheKey(), c.programmeImage().cacheKey());
}

// A monitor keeps its canvas registered with one controller under one feed.
TEST(FollowViews, AProgrammeMonitorFollowsItsFeedAndItsController) {
  OneDeck rig;
  SeratoFollowController& c = *rig.controller;
  c.setDJLogo(logo());
  // The logo is set and the deck is running before the monitor exists, so its canvas must get the
  // picture and logo on registration, without waiting for another read.
  rig.start();
  int configured = 0;
  auto monitor = std::make_unique<SeratoProgrammePreview>(c, SeratoPreviewFeed::programme,
                                                          [&](OutputView&) { ++configured; });
  OutputView* canvas = monitor->view();
  EXPECT_EQ(configured, 1);
  EXPECT_EQ(c.views().feed(canvas), -1);
  EXPECT_FALSE(c.views().isAudience(canvas));
  EXPECT_EQ(canvas->backdropImage().cacheKey(), c.programmeImage().cacheKey());
  EXPECT_FALSE(canvas->logoLayer()->isHidden());

  // Changing the feed registers the same canvas again under the new feed, so the configure
  // callback runs a second time and the deck rules replace the programme's logo and picture.
  monitor->setFeed(SeratoPreviewFeed::deck2);
  EXPECT_EQ(configured, 2) << "after every registration";
  EXPECT_EQ(c.views().feed(canvas), 1);
  EXPECT_TRUE(canvas->logoLayer()->isHidden()) << "a deck monitor has the default logo";
  EXPECT_TRUE(canvas->deckPreviewLayer());

  FollowControllerRig other;
  // The canvas has to leave the old controller as it joins the new one; otherwise both would feed
  // it. The new rig has no deck loaded, so the live layer must go as well.
  monitor->setSource(*other.controller);
  EXPECT_FALSE(c.views().contains(canvas));
  EXPECT_TRUE(other.controller->views().contains(canvas));
  EXPECT_FALSE(canvas->deckPreviewLayer());
  // Destroying the monitor takes its canvas out of the controller's list. It is ended here by hand
  // because `other` is declared later and would otherwise be destroyed first, while the monitor
  // still used its controller.
  monitor.reset();
  EXPECT_TRUE(other.controller->views().views().isEmpty());

  using Size = QSizeF;
  // The size keeps 16:9 and derives the missing side: 360 high gives 360 * 16 / 9 = 640 wide. With
  // neither side given it is 960 by 540. A negative width becomes 0 and leaves the given height
  // alone, and a NaN width counts as not given, so 90 high gives 160.
  EXPECT_EQ(SeratoProgrammePreview::previewSize(1280, std::nullopt), Size(1280, 720));
  EXPECT_EQ(SeratoProgrammePreview::previewSize(std::nullopt, 360), Size(640, 360));
  EXPECT_EQ(SeratoProgrammePreview::previewSize(std::nullopt, std::nullopt), Size(960, 540));
  EXPECT_EQ(SeratoProgrammePreview::previewSize(-10, 200), Size(0, 200));
  EXPECT_EQ(SeratoProgrammePreview::previewSize(std::nan(""), 90), Size(160, 90));
}

TEST(FollowResearch, TheDiagnosticLineAndTheObservation) {
  OneDeck rig;
  SeratoFollowController& c = *rig.controller;
  EXPECT_EQ(c.researchDiagnostics(2, 5), "invalid diagnostic deck");
  EXPECT_EQ(c.researchDiagnostics(-1, 5), "invalid diagnostic deck");
  // Nothing has been read yet: the receipt time is 0, so at time 5 the read age is 5 - 0 = 5.000.
  // Unknown position and rate print as nan, and an unknown progress age as -1.
  const QString before = c.researchDiagnostics(0, 5);
  EXPECT_TRUE(
      before.startsWith("now=5.000000 receipt=0.000000 read-age=5.000 deck=0 source-pos=nan rate=nan "
                        "progress-age=-1.000 stalled-deck=-1 stalled-decks= reads=0 retries=0 "))
      << before.toStdString();
  EXPECT_FALSE(c.researchObservation(0, 5));

  rig.start();
  // The time is handed in, not read by the call. Asking 0.25 s after the controller's present time
  // makes both the progress age and the read age exactly 0.25, as no further read comes in
  // between.
  const double now = c.now() + 0.25;
  const QString line = c.researchDiagnostics(1, now);
  EXPECT_TRUE(line.contains(" deck=1 source-pos=3.000000 rate=0.000000 progress-age=0.250 "))
      << line.toStdString();
  EXPECT_TRUE(line.contains(" reads=2 ")) << line.toStdString();
  EXPECT_FALSE(line.contains(rig.folder)) << "no path in the controller's part";
  const auto observation = c.researchObservation(1, now);
  ASSERT_TRUE(observation);
  EXPECT_EQ(observation->state.position, 3);
  EXPECT_DOUBLE_EQ(observation->readAge, 0.25);
  EXPECT_TRUE(observation->frameUsable);
  EXPECT_FALSE(observation->stalled);
  EXPECT_FALSE(c.realtimeActivityActive());
}

TEST(FollowScope, ANewScopeStartsWithoutGrantsAndWithTheDefaultLook) {
  OneDeck rig;
  SeratoFollowController& c = *rig.controller;
  // One audience view and one programme monitor, because the scope change treats them differently:
  // the audience keeps its last picture and the monitor is cleared.
  OutputView audience, monitor;
  c.registerView(&audience, true, std::nullopt);
  c.registerView(&monitor, false, SeratoPreviewFeed::programme);
  c.setDJLogo(logo());
  c.setTextVisible(false);
  c.takeOverlay(karaokeScene());
  // Logo, text, overlay, transition and mode are all moved away from their defaults first, so that
  // each reset below is a visible change.
  c.configureTransitions(DeckTransitionSettings{.effect = DeckTransitionEffect::zoom});
  rig.start();
  ASSERT_FALSE(audience.backdropImage().isNull());
  c.rememberMode("Karaoke");

  c.setScope("owned-local-workspace", {}, true);
  EXPECT_EQ(c.scopeID(), "owned-local-workspace");
  EXPECT_EQ(c.authorizedSelections(), 0);
  // The deck played this very file a moment ago, so a failing lookup shows that the grant itself
  // went with the old scope, not just the count.
  EXPECT_FALSE(c.access().resolve(rig.movie));
  EXPECT_EQ(c.accessStatus(), "Choose your video folder once · source can connect before access");
  EXPECT_EQ(c.brandLogo(), LogoOverlaySettings{});
  EXPECT_TRUE(c.textVisible());
  EXPECT_EQ(c.transitionSettings(), DeckTransitionSettings{});
  EXPECT_TRUE(c.committedOverlay().headline.isEmpty());
  EXPECT_TRUE(c.programmeImage().isNull());
  EXPECT_FALSE(c.preferredMode());
  EXPECT_FALSE(audience.backdropImage().isNull()) << "kept for the audience";
  EXPECT_TRUE(monitor.backdropImage().isNull()) << "previews are cleared";
  EXPECT_EQ(c.restorePermissions(rig.folder + "/serato-access.json", true), std::nullopt);
  EXPECT_EQ(c.permissionStore(), rig.folder + "/serato-access.json");
}

TEST(FollowScope, GrantsAreMadeAsOneBatchOrNotAtAll) {
  FollowControllerRig rig;
  SeratoFollowController& c = *rig.controller;
  // The acceptable file comes first in the batch. If grants were made one by one, it would already
  // be stored when the text file is refused, so both the count and the lookup are checked after
  // the throw.
  const QUrl good = QUrl::fromLocalFile(rig.file("good.mp4"));
  const QUrl text = QUrl::fromLocalFile(rig.file("notes.txt"));
  EXPECT_THROW(c.authorizeSelections({good, text}), RizirazavError);
  EXPECT_EQ(c.authorizedSelections(), 0);
  EXPECT_FALSE(c.access().resolve(good.toLocalFile()));
  c.authorizeSelections({good});
  EXPECT_EQ(c.authorizedSelections(), 1);
  EXPECT_EQ(c.accessStatus(),
            "1 saved video access selections · matching loaded videos resolve automatically");
  // The failure line is reached only if the text file is accepted. After the refusal the label
  // must still say that nothing is selected.
  try {
    c.setFallbackVideo(text);
    ADD_FAILURE() << "a text file is no loop";
  } catch (const RizirazavError&) {
  }
  EXPECT_EQ(c.fallbackLabel(), "No fallback video selected");
}

}  // namespace
