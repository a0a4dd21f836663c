// AppBrand keeps its fonts and wordmark once per process. CTest runs every test
// case in a process of its own, so each case below starts with nothing loaded
// and may point the resource folder elsewhere before its first AppBrand call.

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTemporaryDir>
#include <string>

#include "platform/files/Resources.h"
#include "scene/AppBrand.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace glowmark {
namespace {

// The path is fixed at build time from the source tree, so it keeps pointing at the shipped files
// after ScratchResources has redirected GLOWMARK_RESOURCES.
QString shippedResource(const QString& file) {
  return QStringLiteral(GLOWMARK_SOURCE_DIR "/resources/") + file;
}

// Every family the process has registered itself, leaving out the system's
// fonts (fonts-inter is installed system-wide, so "Inter" is in families()).
QSet<QString> applicationFamilies() {
  QSet<QString> families;
  // Ids are tried one by one, and an id without a font adds nothing to the set. A font registered
  // under id 64 or above would go unseen.
  for (int id = 0; id < 64; ++id)
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) families.insert(family);
  return families;
}

// The style of the face a font really resolves to, spaces left out: the
// system's Inter says "Semi Bold" where the shipped one says "SemiBold".
QString resolvedStyle(const QFont& font) {
  return QRawFont::fromFont(font).styleName().remove(QLatin1Char(' '));
}

// A temporary resource folder that stands in for the shipped one. Create it before the first
// AppBrand call in a test. The folder is deleted with the object, but the environment variable
// stays set for the rest of the process.
class ScratchResources {
 public:
  ScratchResources() {
    // An ASSERT would not compile here, because it returns a value-less result, which a
    // constructor cannot do.
    EXPECT_TRUE(dir_.isValid());
    qputenv("GLOWMARK_RESOURCES", dir_.path().toUtf8());
  }
  QString path(const QString& file) const { return dir_.filePath(file); }
  // A failed ASSERT leaves only this helper and the calling test runs on. The file is closed when
  // `out` goes out of scope, so the bytes are on disk once the call returns.
  void write(const QString& file, const QByteArray& bytes) const {
    QFile out(path(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  void copyShipped(const QString& shipped, const QString& as) const {
    ASSERT_TRUE(QFile::copy(shippedResource(shipped), path(as)));
  }

 private:
  QTemporaryDir dir_;
};

QByteArray readAll(const QString& path) {
  QFile in(path);
  EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
  return in.readAll();
}

// High byte first, the way a font's name table stores Unicode names: "S" (U+0053) becomes 00 53.
QByteArray utf16be(const QString& text) {
  QByteArray bytes;
  for (QChar c : text) bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
  return bytes;
}

TEST(AppBrand, ColoursAreOpaqueSrgbBrandValues) {
  EXPECT_EQ(AppBrand::charcoal.name(), "#0f101a");
  EXPECT_EQ(AppBrand::gold.name(), "#9377ff");
  EXPECT_EQ(AppBrand::ivory.name(), "#f3f3fa");
  // name() leaves the alpha out, so opacity needs its own check.
  for (const QColor& c : {AppBrand::charcoal, AppBrand::gold, AppBrand::ivory}) {
    EXPECT_EQ(c.spec(), QColor::Rgb);
    EXPECT_EQ(c.alpha(), 255);
  }
}

TEST(AppBrand, ShippedFontsResolveToRealFacesOfEachWeight) {
  const QFont heading = AppBrand::heading(28);
  EXPECT_EQ(heading.family(), "Space Grotesk");
  // family() only repeats the name that was asked for, while QFontInfo reports the face that was
  // matched. The same holds for weight() and resolvedStyle() below.
  EXPECT_EQ(QFontInfo(heading).family(), "Space Grotesk");
  EXPECT_DOUBLE_EQ(heading.pointSizeF(), 28);
  EXPECT_EQ(heading.weight(), QFont::DemiBold);
  EXPECT_EQ(resolvedStyle(heading), "SemiBold");
  EXPECT_EQ(resolvedStyle(AppBrand::heading(9, QFont::Bold)), "Bold");
  EXPECT_EQ(resolvedStyle(AppBrand::heading(9, QFont::Normal)), "Regular");

  const QFont body = AppBrand::body();
  EXPECT_EQ(body.family(), "Inter");
  EXPECT_EQ(QFontInfo(body).family(), "Inter");
  EXPECT_DOUBLE_EQ(body.pointSizeF(), 13);
  EXPECT_EQ(body.weight(), QFont::Normal);
  EXPECT_EQ(resolvedStyle(AppBrand::body(11, QFont::DemiBold)), "SemiBold");
  EXPECT_EQ(resolvedStyle(AppBrand::body(11, QFont::Bold)), "Bold");
}

TEST(AppBrand, HeadingRegistersOnlyTheHeadingFontAndBodyOnlyTheBodyFont) {
  ASSERT_TRUE(applicationFamilies().isEmpty());
  AppBrand::heading(13);
  EXPECT_EQ(applicationFamilies(), QSet<QString>{"Space Grotesk"});
  AppBrand::body();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(applicationFamilies(), (QSet<QString>{"Space Grotesk", "Inter"}));
}

TEST(AppBrand, FontFileTheProcessRegisteredBeforeStillCounts) {
  // The test registers the file ahead of AppBrand, so heading() has to accept a family that is not
  // new to the process. A fallback would show as the system font's family.
  ASSERT_NE(QFontDatabase::addApplicationFont(shippedResource("Space Grotesk.ttf")), -1);
  EXPECT_EQ(AppBrand::heading(20).family(), "Space Grotesk");
}

TEST(AppBrand, FamilyNameMatchesWithoutRegardToCase) {
  ScratchResources scratch;
  QByteArray font = readAll(shippedResource("Space Grotesk.ttf"));
  // Both names have 13 characters, 26 bytes here, so the replacement moves nothing and the offsets
  // in the font's tables still hold.
  font.replace(utf16be("Space Grotesk"), utf16be("space grotesk"));
  scratch.write("Space Grotesk.ttf", font);
  // Proves that the replacement hit the family name and the font still loads. Otherwise the checks
  // below would pass without testing a differing case.
  ASSERT_EQ(QRawFont(scratch.path("Space Grotesk.ttf"), 13).familyName(), "space grotesk");

  EXPECT_EQ(AppBrand::heading(20).family().compare("Space Grotesk", Qt::CaseInsensitive), 0);
  // One family means the renamed file was accepted, since the fallback registers none.
  EXPECT_EQ(applicationFamilies().size(), 1);
}

enum class FontFiles { missing, notAFont, otherFamily };

class AppBrandFallback : public ::testing::TestWithParam<FontFiles> {};

TEST_P(AppBrandFallback, UsesTheSystemFontAndRegistersNothing) {
  ScratchResources scratch;
  switch (GetParam()) {
    case FontFiles::missing:
      break;
    case FontFiles::notAFont:
      scratch.write("Space Grotesk.ttf", QByteArray("not a font file"));
      scratch.write("Inter.ttf", QByteArray(4096, '\0'));
      break;
    // Both files are real fonts that load, but each carries the other's family. Loading alone is
    // therefore not enough: the family has to match too.
    case FontFiles::otherFamily:
      scratch.copyShipped("Inter.ttf", "Space Grotesk.ttf");
      scratch.copyShipped("Space Grotesk.ttf", "Inter.ttf");
      break;
  }
  const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);

  const QFont heading = AppBrand::heading(28);
  EXPECT_EQ(heading.family(), system.family());
  EXPECT_DOUBLE_EQ(heading.pointSizeF(), 28);
  // The fallback replaces only the family; the requested size and the default weight are kept.
  EXPECT_EQ(heading.weight(), QFont::DemiBold);

  const QFont body = AppBrand::body();
  EXPECT_EQ(body.family(), system.family());
  EXPECT_DOUBLE_EQ(body.pointSizeF(), 13);
  EXPECT_EQ(body.weight(), QFont::Normal);

  EXPECT_TRUE(applicationFamilies().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, AppBrandFallback,
                         ::testing::Values(FontFiles::missing, FontFiles::notAFont, FontFiles::otherFamily),
                         [](const auto& info) {
                           switch (info.param) {
                             case FontFiles::missing:
                               return "missing";
                             case FontFiles::notAFont:
                               return "notAFont";
                             case FontFiles::otherFamily:
                               return "otherFamily";
                           }
                           return "unknown";
                         });

TEST(AppBrand, WordmarkIsTheRegionCutFromTheShippedSource) {
  const std::optional<QImage>& wordmark = AppBrand::wordmark();
  ASSERT_TRUE(wordmark.has_value());
  EXPECT_EQ(wordmark->size(), QSize(1290, 290));
  // The cut that ships beside the source, read instead of it, is exactly its region.
  const QImage source(platform::resourcesFolder() + "/glint-wordmark-source.png");
  ASSERT_FALSE(source.isNull());
  // QImage's comparison also looks at the format, so the expected cut is converted first. The
  // match thus fixes the wordmark's format as well as its pixels.
  EXPECT_EQ(*wordmark, source.copy(340, 260, 1290, 290).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

struct WordmarkCase {
  QSize source;
  bool cut;
};

class AppBrandWordmark : public ::testing::TestWithParam<WordmarkCase> {};

// The source is green outside the cut rectangle and transparent inside, with a
// red top-left and a blue bottom-right corner pixel: an offset or size off by
// one shows as green or a lost corner.
TEST_P(AppBrandWordmark, CutsOnlyASourceOfTheExactSize) {
  ScratchResources scratch;
  QImage source(GetParam().source, QImage::Format_ARGB32);
  source.fill(Qt::green);
  {
    // The painter lives in its own block so that it has finished before single pixels are set and
    // the image is saved.
    QPainter painter(&source);
    // With the default mode, painting a transparent colour would leave the green untouched; Source
    // overwrites it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(340, 260, 1290, 290), Qt::transparent);
  }
  source.setPixelColor(340, 260, Qt::red);
  // The last pixel of the cut: 340 + 1290 - 1 = 1629 and 260 + 290 - 1 = 549. In the wordmark it
  // lands on (1289, 289).
  source.setPixelColor(1629, 549, Qt::blue);
  ASSERT_TRUE(source.save(scratch.path("glint-wordmark-source.png")));

  const std::optional<QImage>& wordmark = AppBrand::wordmark();
  if (!GetParam().cut) {
    EXPECT_FALSE(wordmark.has_value());
    return;
  }
  ASSERT_TRUE(wordmark.has_value());
  EXPECT_EQ(wordmark->size(), QSize(1290, 290));
  EXPECT_DOUBLE_EQ(wordmark->devicePixelRatio(), 1.0);
  EXPECT_EQ(wordmark->pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(wordmark->pixelColor(1289, 289), QColor(Qt::blue));
  EXPECT_EQ(wordmark->pixelColor(1, 0).alpha(), 0);
  EXPECT_EQ(wordmark->pixelColor(1288, 289).alpha(), 0);
}

// The exact size, one column less, one row more, and exactly double. The cut rectangle ends at
// 1630 by 550 and would fit inside each of them, so the last three are refused for their size
// alone, and a doubled source is not scaled down.
INSTANTIATE_TEST_SUITE_P(Sizes, AppBrandWordmark,
                         ::testing::Values(WordmarkCase{{1942, 809}, true}, WordmarkCase{{1941, 809}, false},
                                           WordmarkCase{{1942, 810}, false},
                                           WordmarkCase{{3884, 1618}, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.source.width()) + "x" +
                                  std::to_string(info.param.source.height());
                         });

TEST(AppBrand, WordmarkIsAbsentWhenTheSourceIsMissing) {
  ScratchResources scratch;
  EXPECT_FALSE(AppBrand::wordmark().has_value());
}

TEST(AppBrand, WordmarkIsAbsentForASourceThatIsNoPicture) {
  ScratchResources scratch;
  // A complete PNG signature with plain text where the first chunk belongs: it passes for a PNG by
  // its first bytes and fails only in decoding.
  scratch.write("glint-wordmark-source.png", QByteArray("\x89PNG\r\n\x1a\n truncated"));
  EXPECT_FALSE(AppBrand::wordmark().has_value());
}

}  // namespace
}  // namespace glowmark
