/*
 * Checks how a command line becomes permission to read exact movie files, and what the private
 * overlays show. Small helpers build complete argument lists; the parse tests vary them and expect
 * either a request or nothing. The grant tests skip parsing, fill in requests directly and turn
 * them into canonical file URLs or a refusal text, using real files made afresh for each test. The
 * overlay tests need neither arguments nor files: they pin the due times and the scene for each
 * index.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "ScriptedFollowEngine.h"
#include "platform/files/FileIdentity.h"
#include "research/SeratoLiveResearch.h"
#include "scene/RizirazavError.h"
#include "support/FixtureMedia.h"

namespace glowmark::SeratoLiveResearch {
namespace {

const QString kProgram = "/usr/bin/glowmark";

// Builds the seven-entry single-deck form. The deck stays text, so that a test can pass spellings
// that are not plain numbers.
QStringList live(const QString& path, const QString& deck) {
  return {kProgram,
          "--serato-live-offscreen-research",
          "--authorize-live-read-and-exact-muted-file",
          path,
          "--qualified-seconds-origin-and-rates-zero-one",
          "--deck",
          deck};
}

// Builds the six-entry two-deck form. The mixer flag comes last in the command but first in the
// parameters, since it is what tests vary most.
QStringList mixed(const QString& last, const QString& deck0 = "/a.mp4", const QString& deck1 = "/b.mp4") {
  return {kProgram,
          "--serato-mixed-offscreen-research",
          "--authorize-live-read-and-two-exact-muted-files",
          deck0,
          deck1,
          last};
}

QStringList privatePreview(const QString& fifth, const QString& sixth) {
  return {kProgram,
          "--serato-private-preview-research",
          "--authorize-live-read-and-two-exact-muted-files",
          "/a.mp4",
          "/b.mp4",
          fifth,
          sixth};
}

TEST(ResearchArguments, TheSingleDeckGrammarIsExact) {
  // The deck is read as a whole integer: a sign and leading zeros pass, so "01" gives 1 and "-0"
  // gives 0, while spaces, "1.0", an overflowing number and values other than 0 and 1 give no
  // request. The path must be absolute, and "~" is not expanded. The last rows add an entry, drop
  // the deck value and swap the first two flags.
  struct Case {
    QStringList arguments;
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
    // Stops the test on a mismatch, which also makes it valid to dereference the expected deck
    // below whenever a request exists.
    ASSERT_EQ(request.has_value(), c.deck.has_value()) << c.arguments.join(' ').toStdString();
    if (request) {
      EXPECT_EQ(request->deck, *c.deck);
      EXPECT_EQ(request->file, QUrl::fromLocalFile("/v.mp4"));
    }
  }
}

TEST(ResearchArguments, TheTwoDeckGrammarTakesOneOfTwoFlags) {
  const auto unit = MixedRequest::parse(mixed("--research-unit-interval-mixer"));
  ASSERT_TRUE(unit);
  EXPECT_TRUE(unit->researchUnitInterval);
  EXPECT_EQ(unit->files, (QList<QUrl>{QUrl::fromLocalFile("/a.mp4"), QUrl::fromLocalFile("/b.mp4")}));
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
  // Parsing accepts the same path twice; the refusal of duplicates comes later, from
  // authorizedFiles().
  EXPECT_TRUE(MixedRequest::parse(mixed("--research-unit-interval-mixer", "/same.mp4", "/same.mp4")));
  QStringList moved = mixed("--research-unit-interval-mixer");
  // Exchanges the mode flag with the first path, so the entries are the same but their order is
  // wrong.
  moved.swapItemsAt(1, 3);
  EXPECT_FALSE(MixedRequest::parse(moved));
}

TEST(ResearchArguments, ThePrivateWindowAcceptsOnlyTheUnitIntervalForm) {
  const auto request = PrivatePreviewRequest::parse(
      privatePreview("--research-unit-interval-mixer", "--authorize-one-private-primary-window"));
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->mixed.researchUnitInterval);
  EXPECT_EQ(request->mixed.files,
            (QList<QUrl>{QUrl::fromLocalFile("/a.mp4"), QUrl::fromLocalFile("/b.mp4")}));

  // This mixer flag is valid for MixedRequest, yet the private window refuses it.
  EXPECT_FALSE(PrivatePreviewRequest::parse(
      privatePreview("--qualified-seconds-origin-rates-zero-one-and-mixer-endpoints",
                     "--authorize-one-private-primary-window")));
  EXPECT_FALSE(PrivatePreviewRequest::parse(privatePreview("--research-unit-interval-mixer", "--other")));
  QStringList wrongAuthority =
      privatePreview("--research-unit-interval-mixer", "--authorize-one-private-primary-window");
  // Puts the single-file authority where the two-file one belongs; consent to one file does not
  // stretch to two.
  wrongAuthority[2] = "--authorize-live-read-and-exact-muted-file";
  EXPECT_FALSE(PrivatePreviewRequest::parse(wrongAuthority));
}

TEST(ResearchArguments, ResearchLookingArgumentsAreFoundAfterTheProgram) {
  // The first entry is the program itself and is skipped, even when it looks like a research flag.
  EXPECT_FALSE(containsResearchArguments({"--serato-program"}));
  // The match is on an exact, case-sensitive prefix, so a single dash or a capital S does not
  // count.
  EXPECT_FALSE(containsResearchArguments({kProgram, "--self-test", "-serato-", "--Serato-x"}));
  // A bare prefix such as "--serato-" is enough, and it is found behind another argument, so a
  // mistyped research flag is still recognised as one.
  for (const char* argument :
       {"--serato-", "--serato-anything", "--authorize-x", "--research-", "--qualified-seconds-origin"})
    EXPECT_TRUE(containsResearchArguments({kProgram, "--self-test", argument})) << argument;
}

// --- grants ---------------------------------------------------------------------

class ResearchGrants : public ::testing::Test {
 protected:
  // link.mp4 points at a.mp4, which gives the tests two different paths to one file.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    movieA_ = test::writeFixtureFile(dir_.filePath("a.mp4"), "a");
    movieB_ = test::writeFixtureFile(dir_.filePath("b.mp4"), "b");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder"));
    folder_ = dir_.filePath("folder");
    link_ = dir_.filePath("link.mp4");
    ASSERT_TRUE(QFile::link(movieA_, link_));
  }
  static QUrl file(const QString& path) { return QUrl::fromLocalFile(path); }
  // The temporary directory may itself be reached through a link, so expected paths are resolved
  // too before they are compared.
  static QUrl canonical(const QString& path) { return file(platform::canonicalPath(path)); }

  // Owns the directory and deletes it with the fixture; each test gets its own.
  QTemporaryDir dir_;
  QString movieA_, movieB_, folder_, link_;
};

TEST_F(ResearchGrants, OneExactMovieIsAuthorizedInItsCanonicalForm) {
  EXPECT_EQ(Request{.file = file(movieA_)}.authorizedFile(), canonical(movieA_));
  // A link is followed to its target; the folder that holds the file is never granted.
  EXPECT_EQ((Request{.file = file(link_), .deck = 1}.authorizedFile()), canonical(movieA_));
  EXPECT_EQ(test::refusalOf([&] { Request{.file = file(folder_)}.authorizedFile(); }),
            "Research requires one exact regular local movie file; folders are never authorized");
  // The grant set's own refusals pass through unchanged.
  const QString text = test::writeFixtureFile(dir_.filePath("notes.txt"), "text");
  EXPECT_EQ(test::refusalOf([&] { Request{.file = file(text)}.authorizedFile(); }),
            "Select a regular local video file");
  EXPECT_EQ(test::refusalOf([&] { Request{.file = QUrl("https://example.org/a.mp4")}.authorizedFile(); }),
            "Select a local video or video folder");
}

TEST_F(ResearchGrants, TwoDistinctMoviesAreAuthorizedInDeckOrder) {
  // The files go in as b then a, so a result sorted by name would fail. The extra parentheses keep
  // the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ((MixedRequest{.files = {file(movieB_), file(movieA_)}}.authorizedFiles()),
            (QList<QUrl>{canonical(movieB_), canonical(movieA_)}));
  // Duplicates are judged after links are resolved, so a.mp4 and its link count as one file. The
  // number of files is judged before that: a, b, b is refused for its count and not for the
  // repeated b.
  struct Case {
    QList<QUrl> files;
    QString refusal;
  } cases[] = {
      {{file(movieA_), file(movieA_)}, "Choose two distinct exact local movie files"},
      {{file(movieA_), file(link_)}, "Choose two distinct exact local movie files"},
      {{file(folder_), file(movieB_)},
       "Research requires one exact regular local movie file; folders are never authorized"},
      {{file(movieA_), file(folder_)},
       "Research requires one exact regular local movie file; folders are never authorized"},
      // Deck 0's problem, the file system's own error, hides deck 1's.
      {{file(dir_.filePath("missing.mp4")), file(folder_)},
       "Could not read \u201cmissing.mp4\u201d: No such file or directory"},
      {{file(movieA_)}, "Research requires exactly two files in deck order"},
      {{file(movieA_), file(movieB_), file(movieB_)}, "Research requires exactly two files in deck order"},
  };
  for (const Case& c : cases) {
    // refusalOf returns empty text when nothing is thrown, so an unexpected grant shows up as a
    // mismatch.
    const QString text = test::refusalOf([&] { MixedRequest{.files = c.files}.authorizedFiles(); });
    EXPECT_EQ(text, c.refusal) << c.files.size();
  }
}

TEST(ResearchArguments, TheMixerDomainFollowsTheQualificationFlag) {
  // The first value lies strictly between 0 and 1, so the unit interval permits it and the
  // endpoints-only domain does not; the other two are at an end.
  const SeratoMixState intermediate{0.5176470588235289, 1.0, 1.0};
  const MixedRequest unit{.researchUnitInterval = true};
  const MixedRequest endpoints{.researchUnitInterval = false};
  EXPECT_EQ(unit.mixerDomain(), SeratoMixerDomain::normalizedUnitInterval);
  EXPECT_EQ(endpoints.mixerDomain(), SeratoMixerDomain::observedEndpoints);
  EXPECT_TRUE(permits(unit.mixerDomain(), intermediate));
  EXPECT_FALSE(permits(endpoints.mixerDomain(), intermediate));
}

// --- private overlays -------------------------------------------------------------

TEST(PrivateOverlays, FallDueEveryFourSecondsSixTimes) {
  // With n overlays shown, the next falls due at 4 × (n + 1) seconds, the limit included: after
  // one, 7.9 is too early and 8.0 is due. After six nothing more is due however late it is, and a
  // negative count is never due.
  struct Case {
    double elapsed;
    qint64 shown;
    bool due;
  } cases[] = {{3.99, 0, false}, {4.0, 0, true},  {7.9, 1, false}, {8.0, 1, true},
               {24.0, 5, true},  {1e9, 6, false}, {100, -1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(privateOverlayDue(c.elapsed, c.shown), c.due) << c.elapsed << " " << c.shown;
}

TEST(PrivateOverlays, SixSyntheticScenesOnTheDefaultScene) {
  struct Row {
    QString name, templateName, motion, font;
  } rows[] = {
      {"PRIVATE VIDEO TEST", "Spotlight", "Still", "Elegant"},
      {"SCROLL TEST · THIS IS A SYNTHETIC PRIVATE MESSAGE, NOT A LIVE EVENT", "Neon", "Marquee", "Condensed"},
      {"MOTION TEST THREE", "Editorial", "Float", "Bold"},
      {"PULSE TEST FOUR", "Neon", "Pulse", "Rounded"},
      {"RISE TEST FIVE", "Classic", "Rise", "Elegant"},
      {"FLASH TEST SIX", "Spotlight", "Flash", "Condensed"},
  };
  for (int i = 0; i < 6; ++i) {
    // The expected scene starts from a default Scene, so a field that privateOverlay changes
    // beyond those set here fails the comparison.
    const Scene scene = privateOverlay(i);
    Scene expected;
    expected.headline = "GLOWMARK · PRIVATE RESEARCH";
    expected.subtitle = "SYNTHETIC TEST · MUTED · NOT AN AUDIENCE OUTPUT";
    expected.name = rows[i].name;
    expected.font = rows[i].font;
    expected.style = CelebrationStyle{.template_ = rows[i].templateName,
                                      .motion = rows[i].motion,
                                      .speed = 0.7,
                                      .fit = "Fit",
                                      .flair = true};
    EXPECT_EQ(scene, expected) << i;
  }
  // An index out of range is clamped to the nearest end: -3 gives the first scene and 9 the sixth.
  EXPECT_EQ(privateOverlay(-3), privateOverlay(0));
  EXPECT_EQ(privateOverlay(9), privateOverlay(5));
}

}  // namespace
}  // namespace glowmark::SeratoLiveResearch
