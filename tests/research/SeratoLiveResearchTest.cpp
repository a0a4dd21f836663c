/*
 * Builds complete command lines for three kinds of research run and checks what their parsers
 * accept. Three helpers return well-formed lists with the program path at index 0, and the tests
 * bend a value, the order or the length, so that a refusal can be put down to that change. The
 * last test covers a separate, looser check that only looks for argument prefixes.
 */
#include <gtest/gtest.h>

#include "research/SeratoLiveResearch.h"

namespace glowmark::SeratoLiveResearch {
namespace {

const QString kProgram = "/usr/bin/glowmark";

// Seven entries, with the path at index 3 and the deck at index 6. The deck stays text so that
// malformed numbers can be passed too.
QStringList live(const QString& path, const QString& deck) {
  return {kProgram,
          "--serato-live-offscreen-research",
          "--authorize-live-read-and-exact-muted-file",
          path,
          "--qualified-seconds-origin-and-rates-zero-one",
          "--deck",
          deck};
}

// Six entries, of which the last selects the mixer mapping.
QStringList mixed(const QString& last, const QString& deck0 = "/a.mp4", const QString& deck1 = "/b.mp4") {
  return {kProgram,
          "--serato-mixed-offscreen-research",
          "--authorize-live-read-and-two-exact-muted-files",
          deck0,
          deck1,
          last};
}

// The two-file layout under another mode flag, with a seventh entry behind the mixer flag.
QStringList privatePreview(const QString& fifth, const QString& sixth) {
  return {kProgram,
          "--serato-private-preview-research",
          "--authorize-live-read-and-two-exact-muted-files",
          "/a.mp4",
          "/b.mp4",
          fifth,
          sixth};
}

// The deck is read as a whole number: a plus sign, a leading zero and minus zero pass, while
// spaces, a fraction or a value too large for 64 bits do not. mid(0, 6) cuts the value off after
// --deck, and the last row swaps indexes 1 and 2.
TEST(ResearchArguments, TheSingleDeckGrammarIsExact) {
  struct Case {
    QStringList arguments;
    // Empty means that the parser must refuse the list.
    std::optional<qint64> deck;
  } cases[] = {
      {live("/v.mp4", "0"), 0},
      {live("/v.mp4", "1"), 1},
      {live("/v.mp4", "+1"), 1},
      {live("/v.mp4", "01"), 1},
      {live("/v.mp4", "-0"), 0},
      {live("/v.mp4", "2"), std::nullopt},
      {live("/v.mp4", "-1"), std::nullopt},
      {live("/v.mp4", " 1"), std::nullopt},
      {live("/v.mp4", "1 "), std::nullopt},
      {live("/v.mp4", ""), std::nullopt},
      {live("/v.mp4", "+"), std::nullopt},
      {live("/v.mp4", "1.0"), std::nullopt},
      {live("/v.mp4", "99999999999999999999"), std::nullopt},
      {live("v.mp4", "0"), std::nullopt},
      {live("~/v.mp4", "0"), std::nullopt},
      {live("/v.mp4", "0") << "extra", std::nullopt},
      {live("/v.mp4", "0").mid(0, 6), std::nullopt},
      {QStringList{kProgram, "--authorize-live-read-and-exact-muted-file", "--serato-live-offscreen-research",
                   "/v.mp4", "--qualified-seconds-origin-and-rates-zero-one", "--deck", "0"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto request = Request::parse(c.arguments);
    // A mismatch ends the test here, so below this line a parsed request implies that c.deck holds
    // a value to dereference.
    ASSERT_EQ(request.has_value(), c.deck.has_value()) << c.arguments.join(' ').toStdString();
    if (request) {
      EXPECT_EQ(request->deck, *c.deck);
      EXPECT_EQ(request->file, "/v.mp4");
    }
  }
}

TEST(ResearchArguments, TheTwoDeckGrammarTakesOneOfTwoFlags) {
  const auto unit = MixedRequest::parse(mixed("--research-unit-interval-mixer"));
  ASSERT_TRUE(unit);
  EXPECT_TRUE(unit->researchUnitInterval);
  EXPECT_EQ(unit->files, (QStringList{"/a.mp4", "/b.mp4"}));
  EXPECT_EQ(unit->mixerDescription(),
            "EXPERIMENTAL unit-interval mapping; continuous mixer response remains unqualified");

  const auto endpoints =
      MixedRequest::parse(mixed("--qualified-seconds-origin-rates-zero-one-and-mixer-endpoints"));
  ASSERT_TRUE(endpoints);
  EXPECT_FALSE(endpoints->researchUnitInterval);
  EXPECT_EQ(endpoints->mixerDescription(), "observed mixer endpoints only");

  EXPECT_FALSE(MixedRequest::parse(mixed("--qualified-continuous-mixer")));
  EXPECT_FALSE(MixedRequest::parse(mixed("--research-unit-interval-mixer") << "extra"));
  EXPECT_FALSE(MixedRequest::parse(mixed("--research-unit-interval-mixer", "a.mp4")));
  // The two decks may name the same file.
  EXPECT_TRUE(MixedRequest::parse(mixed("--research-unit-interval-mixer", "/same.mp4", "/same.mp4")));
  QStringList moved = mixed("--research-unit-interval-mixer");
  // The same six strings remain, but the mode flag and the first path trade places.
  moved.swapItemsAt(1, 3);
  EXPECT_FALSE(MixedRequest::parse(moved));
}

TEST(ResearchArguments, ThePrivateWindowAcceptsOnlyTheUnitIntervalForm) {
  const auto request = PrivatePreviewRequest::parse(
      privatePreview("--research-unit-interval-mixer", "--authorize-one-private-primary-window"));
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->mixed.researchUnitInterval);
  EXPECT_EQ(request->mixed.files, (QStringList{"/a.mp4", "/b.mp4"}));

  EXPECT_FALSE(PrivatePreviewRequest::parse(
      privatePreview("--qualified-seconds-origin-rates-zero-one-and-mixer-endpoints",
                     "--authorize-one-private-primary-window")));
  EXPECT_FALSE(PrivatePreviewRequest::parse(privatePreview("--research-unit-interval-mixer", "--other")));
  QStringList wrongAuthority =
      privatePreview("--research-unit-interval-mixer", "--authorize-one-private-primary-window");
  // Index 2 holds the authorization, and the one for a single file does not cover two.
  wrongAuthority[2] = "--authorize-live-read-and-exact-muted-file";
  EXPECT_FALSE(PrivatePreviewRequest::parse(wrongAuthority));
}

TEST(ResearchArguments, ResearchLookingArgumentsAreFoundAfterTheProgram) {
  // The only entry is the program's own name, which the search leaves out.
  EXPECT_FALSE(containsResearchArguments({"--serato-program"}));
  // A match needs two dashes and lower case.
  EXPECT_FALSE(containsResearchArguments({kProgram, "--self-test", "-serato-", "--Serato-x"}));
  for (const char* argument :
       {"--serato-", "--serato-anything", "--authorize-x", "--research-", "--qualified-seconds-origin"})
    EXPECT_TRUE(containsResearchArguments({kProgram, "--self-test", argument})) << argument;
}

}  // namespace
}  // namespace glowmark::SeratoLiveResearch
