#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace glowmark {

// The look of a scene's message: template, text motion and how media fill the
// canvas. Values are stored as given; consumers read the speed through safeSpeed().
struct CelebrationStyle {
  QString template_ = QStringLiteral("Spotlight");
  QString motion = QStringLiteral("Still");
  double speed = 1.0;
  QString fit = QStringLiteral("Fit");
  bool flair = true;

  // speed within 0.2…3; 1 when it is not finite.
  double safeSpeed() const;

  QJsonObject toJson() const;  // throws json::EncodeError on a non-finite number
  static CelebrationStyle fromJson(const QJsonObject& object);  // throws json::DecodeError
  friend bool operator==(const CelebrationStyle& a, const CelebrationStyle& b);
};

// Free placement of the text block and the subject picture, normalised with the
// y axis up: 1 is the top edge, -1 the bottom edge. Read through the clamps.
struct OverlayGeometry {
  double textX = 0;
  double textY = 0;
  double textBlockScale = 1.0;
  double imageY = 0;

  double x() const;          // textX within -1…1, 0 when not finite
  double y() const;          // textY within -1…1, 0 when not finite
  double scale() const;      // textBlockScale within 0.25…1, 1 when not finite
  double portraitY() const;  // imageY within -1…1, 0 when not finite

  // The fallback for a non-finite value, else the value raised to lower, then lowered to upper.
  static double bounded(double value, double lower, double upper, double fallback);
  // The nine placement names the operator's pickers offer, in order.
  static const QStringList& presets();

  QJsonObject toJson() const;
  static OverlayGeometry fromJson(const QJsonObject& object);
  friend bool operator==(const OverlayGeometry& a, const OverlayGeometry& b);
};

// One celebration or karaoke moment: what the audience sees. A plain value; the
// draft, the live scene and every saved design are values of this type.
struct Scene {
  QString headline = QStringLiteral("HAPPY BIRTHDAY");
  QString name = QStringLiteral("Your name here");
  QString subtitle = QStringLiteral("A MOMENT TO REMEMBER");
  QString accent = QStringLiteral("#E7B867");
  QString textColor = QStringLiteral("#FFFFFF");
  QString background = QStringLiteral("Midnight");
  QString placement = QStringLiteral("Centre");
  QString font = QStringLiteral("Elegant");
  double textScale = 1.0;
  double subjectScale = 0.9;
  double subjectX = 0;
  std::optional<QString> imagePath;
  std::optional<QByteArray> cutoutPNG;
  bool useCutout = false;
  std::optional<QString> cdgPath;
  std::optional<QString> karaokeAudioPath;
  std::optional<QString> videoPath;
  std::optional<QByteArray> posterPNG;
  bool karaokeAudio = false;
  bool isKaraoke = false;
  std::optional<CelebrationStyle> style;
  std::optional<QString> backgroundImagePath;
  std::optional<OverlayGeometry> geometry;
  std::optional<bool> loopVideo;

  // loopVideo, or true when it is absent.
  bool loopsVideo() const;

  // The geometry in force: geometry, or the default one. Writing stores it.
  OverlayGeometry layoutGeometry() const;
  void setLayoutGeometry(const OverlayGeometry& value);

  // The style in force: style, or the default one. Writing stores it.
  CelebrationStyle visualStyle() const;
  void setVisualStyle(const CelebrationStyle& value);

  // Present paths among image, backdrop, video, CD+G and karaoke audio, in that order.
  QStringList mediaPaths() const;

  // The subject picture: the cut-out when chosen and stored (no fall-back to the
  // photo when it does not decode), else the photo; absent when nothing loads.
  std::optional<QImage> image() const;

  // The last path component of the CD+G, else the video, else the image path.
  QString mediaName() const;

  // Apply one of the named placements to the text block or to the subject picture.
  void positionText(const QString& name);
  void positionImage(const QString& name);

  QJsonObject toJson() const;
  static Scene fromJson(const QJsonObject& object);
  friend bool operator==(const Scene& a, const Scene& b);
};

// The default scene without its headline, name and subtitle and with its style's flair off: the empty
// overlay that the follow programme and the guest loop start from.
Scene blankOverlayScene();

// The last non-empty component of a file path ("/x/clip.mov/" gives "clip.mov").
QString lastPathComponent(const QString& path);

// Loads a picture file within the picture limits (platform/imaging/PictureReader.h), honouring its
// orientation tag; absent when it does not decode, is too large or is incomplete.
std::optional<QImage> loadPicture(const QString& path);
std::optional<QImage> decodePicture(const QByteArray& data);

}  // namespace glowmark
