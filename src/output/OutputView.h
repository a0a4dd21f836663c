#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "output/PreviewPictureDrawer.h"
#include "platform/layers/Layer.h"
#include "scene/OverlaySettings.h"
#include "scene/RequestVisual.h"
#include "scene/Scene.h"
#include "scene/ScenePictures.h"

namespace glowmark {

// The one widget that shows the programme: a fixed 1920×1080 programme layer tree,
// scaled into whatever size the widget has (letterboxed on black, or filling and
// cropping for a scene whose fit is "Fill"). Every picture source reaches it only
// through the setters below; the widget keeps no model beyond what it needs to skip
// redundant work, and never reads the workspace.
//
// Z order inside the programme, bottom to top: backdrop (scene backdrop, follow still or
// CD+G picture) 0, scene video 1, guest frame 1.5, camera picture-in-picture 1.75, subject
// picture 2, text 3, DJ logo 4, request banner 5, blackout 10. A deck preview lies over
// the whole widget, above the programme.
//
// Every change takes effect at once (the layer tree has no implicit animations). The
// widget draws its tree at its screen's refresh rate while something in the tree moves
// and stays idle otherwise; each drawing is compared with the one on screen, and only
// the pixels that differ are repainted. Main thread only; the programme layer itself may be drawn from
// any thread (renderProgramme), as the layer tree locks itself.
class OutputView final : public QWidget {
  Q_OBJECT

 public:
  // How often each part of the programme was drawn anew by a commit.
  struct RedrawCounts {
    int backdrop = 0;
    int portrait = 0;
    int typography = 0;
  };

  explicit OutputView(const QRect& frame = QRect(0, 0, 960, 540), QWidget* parent = nullptr);
  ~OutputView() override;

  // Puts a scene on the canvas, drawing anew only the parts whose fields changed since
  // the last commit. With `overlayOnly` the backdrop, the fit and the video gravity stay
  // as they are: only the subject picture and the text change. `redrawBackdrop` draws the
  // backdrop whatever the change detection says (after the caller replaced what the
  // backdrop showed, e.g. CD+G pictures or a follow still).
  void commit(const Scene& scene, bool overlayOnly = false, bool redrawBackdrop = false);

  // A composed follow picture as the backdrop (black behind it). Removes any deck preview
  // first. The same picture (shared data) as the one installed is skipped.
  void setFollowFrame(const QImage& frame);
  // A follow deck's live player over the whole widget, or none. Skipped when the same
  // player is installed with the same visibility.
  void setDeckPreviewPlayer(std::shared_ptr<platform::VideoFrameSource> player, bool visible);
  // The guest video frame over the backdrop; a null picture removes it.
  void setGuestFrame(const QImage& frame);
  // The camera picture-in-picture; a null picture removes it.
  void setCameraFrame(const QImage& frame, const CameraOverlaySettings& settings);
  // The DJ logo. Settings equal to the last ones are skipped; the PNG is decoded only
  // when its data changed.
  void setDJLogo(const LogoOverlaySettings& settings);
  void setTextVisible(bool visible);
  // The guest-request banner, or none. The banner already shown (same id) is kept.
  void setRequestVisual(std::shared_ptr<const RequestVisual> visual);
  // The scene video's player layer, or none; it covers the programme at z 1.
  void setVideoLayer(std::shared_ptr<platform::PlayerLayer> layer);
  // The CD+G picture as the backdrop; a null picture clears the backdrop.
  void setCDGImage(const QImage& image);
  void setBlackout(bool on);
  // Off (the default), scene pictures are drawn at the full 1920×1080; on, at the largest
  // power of two of that which the view needs for the size it shows the programme at
  // (a quarter of the pixels at half size), and again when the view grows. For previews,
  // which never wait for a picture either: a backdrop or subject whose picture is not decoded
  // yet, or large, is drawn off the main thread. Until that drawing lands the layer shows the
  // scene without that picture, or, when it shows the same pictures already (the subject
  // moved, say), stays as it is.
  void setPicturesFollowSize(bool on);
  // The size scene pictures are drawn at now; invalid for the full canvas.
  QSize pictureSize() const;
  // Whether a layer is being drawn off the main thread.
  bool picturesPending() const;

  // Called when Escape is pressed in the widget; without one Escape is swallowed.
  void setOnEscape(std::function<void()> onEscape);

  // Lays the programme out for the widget's current size now (hidden widgets get their
  // resize events only when shown).
  void layoutNow();

  // The 1920×1080 programme tree (y up), for drawing the programme elsewhere at a frame's
  // time: everything the audience sees except the widget's letterbox and a deck preview.
  std::shared_ptr<platform::Layer> programmeLayer() const { return program_; }
  // The programme at `time` (media clock) on black, scaled to `size`.
  QImage renderProgramme(double time, QSize size = QSize(1920, 1080)) const;
  // The widget's own tree at its current size (y up), as paintEvent draws it.
  std::shared_ptr<const platform::Layer> viewLayer() const { return root_; }

  // What the backdrop shows now: the scene backdrop, the CD+G picture or the follow still.
  QImage backdropImage() const;
  // The installed scene video layer, if any.
  std::shared_ptr<platform::PlayerLayer> videoLayer() const { return videoLayer_; }
  // The scale of the programme in the widget.
  double programmeScale() const { return scale_; }
  // The size in pixels that the programme covers in the widget, rounded as the painter rounds
  // it: a picture of this size is drawn without scaling.
  QSize programmePixelSize() const;
  // The fit word of the last full commit ("Fit" at start).
  const QString& fit() const { return fit_; }
  bool followFrameInstalled() const { return followFrameInstalled_; }
  const RedrawCounts& redrawCounts() const { return redrawCounts_; }
  // How often the widget asked to repaint a changed part of itself.
  int repaintsAsked() const { return repaintsAsked_; }
  // The drawing on screen (device pixels of the widget), drawn anew when the tree changed.
  const platform::LayerFrame& shownFrame() const { return frame_; }

 Q_SIGNALS:
  // A paint of the widget has ended: what it shows is in its window's backing store, which is
  // put on the screen right after. For measuring how long pictures take to be seen.
  void painted();

 public:
  // The layers, for inspection.
  std::shared_ptr<const platform::Layer> backdropLayer() const { return backdrop_; }
  std::shared_ptr<const platform::Layer> portraitLayer() const { return portrait_; }
  std::shared_ptr<const platform::Layer> typographyLayer() const { return typography_; }
  std::shared_ptr<const platform::Layer> blackLayer() const { return black_; }
  std::shared_ptr<const platform::Layer> logoLayer() const { return djLogo_; }
  std::shared_ptr<const platform::Layer> cameraLayer() const { return cameraLayer_; }
  std::shared_ptr<const platform::Layer> requestLayer() const { return requestLayer_; }
  std::shared_ptr<const platform::Layer> guestLayer() const { return guestLayer_; }
  std::shared_ptr<const platform::PlayerLayer> deckPreviewLayer() const { return deckPreviewLayer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // A layer drawn from picture files and data: the backdrop or the subject.
  struct PictureLayer {
    bool subject = false;
    // Of the newest drawing asked for; a drawing that lands under an older token is dropped.
    quint64 token = 0;
    // The pictures the layer shows in full; none while it shows its scene without some of them.
    std::optional<std::vector<scenepictures::PictureSource>> shown;
    // Those of the newest drawing off the main thread.
    std::vector<scenepictures::PictureSource> drawing;
    std::unique_ptr<PreviewPictureDrawer> drawer;
  };
  // The layer's picture of the scene, drawn now; none when the layer is to stay as it is until
  // its drawing off the main thread lands.
  std::optional<QImage> drawPictures(PictureLayer& layer, const Scene& scene, QSize size);
  void landPictures(PictureLayer& layer, quint64 token, const QImage& picture);
  // The backdrop now shows what another source gave it: a drawing under way is dropped.
  void backdropReplaced();
  void rebuildTypography(const Scene& scene, const QImage& text, const QImage& strip, double now);
  // Repaints, and runs the frame ticker exactly while something moves on screen.
  void changed();
  void sharpenIfGrown();
  void refresh();
  void tick();
  void updateTicker();

  // The widget's own layer (black, clipping) holds the stage, which places and scales
  // the programme in the widget, so that the programme itself keeps canvas coordinates
  // and can be drawn on its own.
  std::shared_ptr<platform::Layer> root_;
  std::shared_ptr<platform::Layer> stage_;
  std::shared_ptr<platform::Layer> program_;
  std::shared_ptr<platform::Layer> backdrop_;
  std::shared_ptr<platform::Layer> portrait_;
  std::shared_ptr<platform::Layer> typography_;
  std::shared_ptr<platform::Layer> black_;
  std::shared_ptr<platform::Layer> djLogo_;
  std::shared_ptr<platform::Layer> cameraLayer_;
  std::shared_ptr<platform::Layer> cameraPicture_;
  std::shared_ptr<platform::Layer> requestLayer_;
  std::optional<QUuid> requestVisualID_;
  std::optional<LogoOverlaySettings> lastLogo_;
  std::shared_ptr<platform::PlayerLayer> videoLayer_;
  std::shared_ptr<platform::PlayerLayer> deckPreviewLayer_;
  std::shared_ptr<platform::Layer> guestLayer_;
  QString fit_ = QStringLiteral("Fit");
  // The scene of the last commit, for the subject and text; and the scene the backdrop
  // was last drawn from, which an overlay-only commit leaves alone.
  std::optional<Scene> lastVisualScene_;
  std::optional<Scene> backdropScene_;
  QImage lastFollowFrame_;
  bool followFrameInstalled_ = false;
  std::function<void()> onEscape_;
  double scale_ = 0;
  RedrawCounts redrawCounts_;
  QTimer ticker_;
  platform::LayerFrame frame_;
  bool frameStale_ = true;
  bool picturesFollowSize_ = false;
  bool sharpenPosted_ = false;
  QSize drawnPictureSize_;
  qint64 drawnBackdropKey_ = 0;
  PictureLayer backdropPictures_{.subject = false};
  PictureLayer portraitPictures_{.subject = true};
  bool refreshPosted_ = false;
  int repaintsAsked_ = 0;
};

}  // namespace glowmark
