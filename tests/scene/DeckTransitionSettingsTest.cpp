#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

#include "scene/DeckTransitionCycle.h"
#include "scene/DeckTransitionEffect.h"
#include "scene/DeckTransitionSettings.h"

using namespace glowmark;
using Effect = DeckTransitionEffect;

namespace {

QJsonValue parse(const char* text) {
  // Wrapped in an array so that scalar texts ("3", "null") parse too.
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
  EXPECT_TRUE(document.isArray()) << text;
  return document.array().at(0);
}

DeckTransitionSettings settings(Effect effect, bool rotate, QList<Effect> favorites) {
  return {.effect = effect, .rotate = rotate, .favorites = std::move(favorites)};
}

const QList<Effect> kDefaultFavorites{Effect::dissolve, Effect::wipeLeft, Effect::dipBlack};

}  // namespace

TEST(DeckTransitionEffect, NamesTitlesAndOrderAreFixed) {
  struct Row {
    Effect effect;
    const char* raw;
    const char* title;
  };
  const Row rows[] = {
      {Effect::dissolve, "dissolve", "Dissolve"},      {Effect::wipeLeft, "wipe-left", "Wipe left"},
      {Effect::wipeRight, "wipe-right", "Wipe right"}, {Effect::pushLeft, "push-left", "Push left"},
      {Effect::pushUp, "push-up", "Push up"},          {Effect::zoom, "zoom", "Zoom dissolve"},
      {Effect::dipBlack, "dip-black", "Dip to black"}, {Effect::dipWhite, "dip-white", "Dip to white"},
  };
  ASSERT_EQ(allDeckTransitionEffects.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(allDeckTransitionEffects[i], rows[i].effect);
    EXPECT_EQ(ordinal(rows[i].effect), static_cast<int>(i));
    EXPECT_EQ(rawValue(rows[i].effect), QString::fromLatin1(rows[i].raw));
    EXPECT_EQ(title(rows[i].effect), QString::fromLatin1(rows[i].title));
    EXPECT_EQ(deckTransitionEffectFromRawValue(QString::fromLatin1(rows[i].raw)), rows[i].effect);
  }
}

TEST(DeckTransitionEffect, OnlyTheExactStoredNamesAreRecognised) {
  for (const char* text : {"Dissolve", "wipe_left", "wipeLeft", " zoom", "zoom ", "", "Zoom dissolve", "dip"})
    EXPECT_FALSE(deckTransitionEffectFromRawValue(QString::fromLatin1(text)).has_value()) << text;
}

TEST(DeckTransitionSettings, DefaultsAreDissolveWithoutRotation) {
  const DeckTransitionSettings defaults;
  EXPECT_EQ(defaults, settings(Effect::dissolve, false, kDefaultFavorites));
  // Designated initialisers leave out what the caller does not name.
  const DeckTransitionSettings rotating{.rotate = true};
  EXPECT_EQ(rotating.effect, Effect::dissolve);
  EXPECT_EQ(rotating.favorites, kDefaultFavorites);
}

TEST(DeckTransitionSettings, ReadingIsTolerant) {
  struct Case {
    const char* json;
    DeckTransitionSettings expected;
  };
  const DeckTransitionSettings defaults;
  const Case cases[] = {
      {"{}", defaults},
      // An unknown effect falls back; three default favourites keep rotation on.
      {R"({"effect":"sparkle","rotate":true})", settings(Effect::dissolve, true, kDefaultFavorites)},
      {R"({"rotate":true,"favorites":["zoom","zoom","sparkle","push-up","dip-white","wipe-left"]})",
       settings(Effect::dissolve, true, {Effect::zoom, Effect::pushUp, Effect::dipWhite})},
      // Fewer than two favourites end the rotation; the list stays as read.
      {R"({"rotate":true,"favorites":["zoom"]})", settings(Effect::dissolve, false, {Effect::zoom})},
      {R"({"rotate":true,"favorites":[]})", settings(Effect::dissolve, false, {})},
      {R"({"rotate":true,"favorites":["zoom","zoom"]})", settings(Effect::dissolve, false, {Effect::zoom})},
      // A favourites value that is not an array of strings is unusable as a whole.
      {R"({"rotate":true,"favorites":"zoom"})", settings(Effect::dissolve, true, kDefaultFavorites)},
      {R"({"favorites":["zoom",3]})", defaults},
      {R"({"favorites":["zoom",null,"dip-white"]})", defaults},
      {R"({"favorites":{"0":"zoom"}})", defaults},
      {R"({"favorites":null})", defaults},
      // Wrong types and letter case.
      {R"({"effect":3})", defaults},
      {R"({"effect":"Push-Left"})", defaults},
      {R"({"effect":null,"rotate":null})", defaults},
      {R"({"rotate":"true"})", defaults},
      {R"({"rotate":1})", defaults},
      // The effect stays as read, also when it is not a favourite.
      {R"({"effect":"zoom","rotate":true,"favorites":["dip-black","wipe-right"],"extra":[1,2]})",
       settings(Effect::zoom, true, {Effect::dipBlack, Effect::wipeRight})},
      {R"({"effect":"push-left","rotate":false,"favorites":["zoom","dip-white"]})",
       settings(Effect::pushLeft, false, {Effect::zoom, Effect::dipWhite})},
      // Values that are not an object give the defaults.
      {"3", defaults},
      {R"("dip-white")", defaults},
      {R"(["zoom"])", defaults},
      {"null", defaults},
      {"true", defaults},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeckTransitionSettings::fromJson(parse(c.json)), c.expected) << c.json;
  }
  EXPECT_EQ(DeckTransitionSettings::fromJson(QJsonValue(QJsonValue::Undefined)), defaults);
}

TEST(DeckTransitionSettings, WritingKeepsTheValueAsHeld) {
  const DeckTransitionSettings held =
      settings(Effect::dipWhite, true, {Effect::zoom, Effect::zoom, Effect::pushUp, Effect::wipeRight});
  const QJsonObject object = held.toJson();
  EXPECT_EQ(object.size(), 3);
  EXPECT_EQ(object.value("effect"), QJsonValue("dip-white"));
  EXPECT_EQ(object.value("rotate"), QJsonValue(true));
  EXPECT_EQ(object.value("favorites").toArray(), (QJsonArray{"zoom", "zoom", "push-up", "wipe-right"}));

  // All three keys also for the defaults and for an empty list.
  const QJsonObject empty = settings(Effect::dissolve, false, {}).toJson();
  EXPECT_EQ(empty.value("rotate"), QJsonValue(false));
  EXPECT_TRUE(empty.value("favorites").isArray());
  EXPECT_TRUE(empty.value("favorites").toArray().isEmpty());

  // What was written reads back as its normalised form.
  EXPECT_EQ(DeckTransitionSettings::fromJson(held.toJson()), held.normalized());
  const DeckTransitionSettings normal = settings(Effect::wipeLeft, true, {Effect::dipBlack, Effect::zoom});
  EXPECT_EQ(DeckTransitionSettings::fromJson(normal.toJson()), normal);
}

TEST(DeckTransitionSettings, NormalisingDropsRepeatsKeepsThreeAndNeverTouchesTheEffect) {
  struct Case {
    DeckTransitionSettings input;
    DeckTransitionSettings expected;
  };
  const Case cases[] = {
      {settings(Effect::pushUp, true,
                {Effect::zoom, Effect::dipBlack, Effect::zoom, Effect::wipeLeft, Effect::dissolve}),
       settings(Effect::pushUp, true, {Effect::zoom, Effect::dipBlack, Effect::wipeLeft})},
      {settings(Effect::zoom, true, {Effect::dipWhite, Effect::dipWhite}),
       settings(Effect::zoom, false, {Effect::dipWhite})},
      {settings(Effect::zoom, false, {Effect::dipWhite, Effect::pushLeft}),
       settings(Effect::zoom, false, {Effect::dipWhite, Effect::pushLeft})},
      {settings(Effect::dipBlack, true, {}), settings(Effect::dipBlack, false, {})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.input.normalized(), c.expected);
    EXPECT_EQ(c.input.normalized().normalized(), c.expected);
  }
}

TEST(DeckTransitionSettings, EqualityGoesFieldByFieldWithFavouritesInOrder) {
  const auto base = settings(Effect::zoom, true, {Effect::dipBlack, Effect::wipeLeft});
  EXPECT_EQ(base, settings(Effect::zoom, true, {Effect::dipBlack, Effect::wipeLeft}));
  EXPECT_NE(base, settings(Effect::zoom, true, {Effect::wipeLeft, Effect::dipBlack}));
  EXPECT_NE(base, settings(Effect::dissolve, true, {Effect::dipBlack, Effect::wipeLeft}));
  EXPECT_NE(base, settings(Effect::zoom, false, {Effect::dipBlack, Effect::wipeLeft}));
}

// --- the cycle ---------------------------------------------------------------

namespace {

const DeckTransitionSettings kRotation =
    settings(Effect::dissolve, true, {Effect::wipeLeft, Effect::dipBlack, Effect::pushUp});

// Feeds the positions and collects the answers.
QList<Effect> drive(DeckTransitionCycle& cycle, std::initializer_list<double> positions) {
  QList<Effect> answers;
  for (double position : positions) answers.append(cycle.effect(position));
  return answers;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(DeckTransitionCycle, RotatesOncePerCompletedFade) {
  DeckTransitionCycle cycle;
  cycle.configure(kRotation);
  EXPECT_EQ(drive(cycle, {0.0, 0.4, 1.0, 0.6}),
            (QList<Effect>{Effect::wipeLeft, Effect::wipeLeft, Effect::dipBlack, Effect::dipBlack}));
  EXPECT_EQ(cycle.effect(0.0), Effect::pushUp);
  // A further complete fade wraps round to the first favourite.
  EXPECT_EQ(drive(cycle, {0.5, 1.0}), (QList<Effect>{Effect::pushUp, Effect::wipeLeft}));
  // Resting at an end, or touching it again, completes nothing.
  EXPECT_EQ(drive(cycle, {1.0, 0.9995, 2.0}),
            (QList<Effect>{Effect::wipeLeft, Effect::wipeLeft, Effect::wipeLeft}));
}

TEST(DeckTransitionCycle, AFadeAbandonedAtItsOwnEndDoesNotAdvance) {
  DeckTransitionCycle cycle;
  cycle.configure(kRotation);
  EXPECT_EQ(drive(cycle, {0.0, 0.4, 0.0005}),
            (QList<Effect>{Effect::wipeLeft, Effect::wipeLeft, Effect::wipeLeft}));
  EXPECT_EQ(drive(cycle, {0.5, 1.0}), (QList<Effect>{Effect::wipeLeft, Effect::dipBlack}));
}

TEST(DeckTransitionCycle, TheEndsAreAtOneThousandth) {
  DeckTransitionCycle cycle;
  cycle.configure(settings(Effect::zoom, false, {}));
  // 0.0011 and 0.9989 lie between the ends: nothing has been reached yet.
  EXPECT_EQ(drive(cycle, {0.0011, 0.9989, 0.5}),
            (QList<Effect>{Effect::dissolve, Effect::dissolve, Effect::dissolve}));
  EXPECT_EQ(cycle.effect(0.001), Effect::zoom);
  EXPECT_EQ(cycle.endpoint, 0);

  DeckTransitionCycle right;
  right.configure(settings(Effect::zoom, false, {}));
  EXPECT_EQ(right.effect(0.999), Effect::zoom);
  EXPECT_EQ(right.endpoint, 1);
  EXPECT_EQ(right.effect(-3.0), Effect::zoom);  // beyond the ends counts as the end
  EXPECT_EQ(right.endpoint, 0);
}

TEST(DeckTransitionCycle, AConfigurationWaitsForTheNextEndAndRestartsTheRotation) {
  DeckTransitionCycle cycle;
  cycle.configure(kRotation);
  drive(cycle, {0.0, 0.5, 1.0, 0.5});  // now on the second favourite, mid-fade
  ASSERT_EQ(cycle.active, Effect::dipBlack);
  cycle.configure(settings(Effect::dissolve, true, {Effect::zoom, Effect::dipWhite, Effect::zoom}));
  EXPECT_EQ(cycle.pending.favorites, (QList<Effect>{Effect::zoom, Effect::dipWhite}));  // normalised
  EXPECT_EQ(drive(cycle, {0.3, 0.7}), (QList<Effect>{Effect::dipBlack, Effect::dipBlack}));
  // The completed fade counts for the old settings; adopting the new ones restarts at the first.
  EXPECT_EQ(cycle.effect(0.0), Effect::zoom);
  EXPECT_EQ(cycle.cursor, 0);
  EXPECT_EQ(drive(cycle, {0.5, 1.0}), (QList<Effect>{Effect::zoom, Effect::dipWhite}));

  // Leaving an end is an endpoint event too. Rotation off: the single effect, whatever the favourites.
  cycle.configure(settings(Effect::pushLeft, false, {Effect::zoom, Effect::dipWhite}));
  EXPECT_EQ(drive(cycle, {0.5, 0.0, 0.5, 1.0}),
            (QList<Effect>{Effect::pushLeft, Effect::pushLeft, Effect::pushLeft, Effect::pushLeft}));
}

TEST(DeckTransitionCycle, ANewCycleBetweenTheEndsStaysOnDissolve) {
  DeckTransitionCycle cycle;
  cycle.configure(settings(Effect::dipWhite, true, {Effect::zoom, Effect::pushUp}));
  EXPECT_EQ(drive(cycle, {0.5, 0.002, 0.998, kNaN, 0.3}),
            (QList<Effect>{Effect::dissolve, Effect::dissolve, Effect::dissolve, Effect::dissolve,
                           Effect::dissolve}));
  EXPECT_FALSE(cycle.endpoint.has_value());
  EXPECT_EQ(cycle.current, DeckTransitionSettings{});
}

TEST(DeckTransitionCycle, NotANumberCountsAsBetweenTheEnds) {
  DeckTransitionCycle cycle;
  cycle.configure(kRotation);
  EXPECT_EQ(cycle.effect(0.0), Effect::wipeLeft);
  // Right after an end it starts the fade, as 0.5 would, so reaching the other end completes it.
  EXPECT_EQ(cycle.effect(kNaN), Effect::wipeLeft);
  EXPECT_EQ(cycle.origin, 0);
  EXPECT_EQ(cycle.effect(1.0), Effect::dipBlack);
  // Otherwise it answers the active effect and changes nothing.
  cycle.effect(0.5);
  cycle.configure(settings(Effect::zoom, false, {}));
  EXPECT_EQ(cycle.effect(kNaN), Effect::dipBlack);
  EXPECT_EQ(cycle.origin, 1);
  EXPECT_EQ(cycle.current, kRotation);
}
