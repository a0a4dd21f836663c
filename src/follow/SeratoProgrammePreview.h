#pragma once

#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

#include "follow/SeratoPreviewFeed.h"

namespace glowmark {

class OutputView;
class SeratoFollowController;

// A monitor of the follow programme for the operator's window: a programme canvas kept
// registered with a follow controller as a view of one feed (the programme, deck 1 or deck 2).
// It never shows anything to the audience: the controller feeds it as a non-audience view, the
// overlay only on the programme feed. The monitor holds the controller it is registered with
// weakly, so it never keeps a controller alive. Main thread only.
class SeratoProgrammePreview final : public QWidget {
 public:
  using ConfigureView = std::function<void(OutputView&)>;

  // Makes the canvas and registers it with `source` under `feed`; `configureView` runs after.
  SeratoProgrammePreview(SeratoFollowController& source, SeratoPreviewFeed feed,
                         ConfigureView configureView = {}, QWidget* parent = nullptr);
  // Unregisters the canvas and clears its follow picture.
  ~SeratoProgrammePreview() override;

  // Each change registers the canvas again (moving it to another controller first when that
  // changed), which re-applies overlay, picture, logo and text for the feed, then configureView.
  void setSource(SeratoFollowController& source);
  void setFeed(SeratoPreviewFeed feed);
  void setConfigureView(ConfigureView configureView);

  OutputView* view() const { return view_; }
  SeratoPreviewFeed feed() const { return feed_; }
  SeratoFollowController* registeredSource() const { return registered_.data(); }

  // The size for a proposed width and height (each missing when absent or not finite; a
  // negative one counts as 0): 960×540 without either, 16:9 from the one given, else both.
  static QSizeF previewSize(std::optional<double> width, std::optional<double> height);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateRegistration();

  QPointer<SeratoFollowController> source_;
  SeratoPreviewFeed feed_;
  ConfigureView configureView_;
  // The controller the canvas is registered with now.
  QPointer<SeratoFollowController> registered_;
  OutputView* view_;
};

}  // namespace glowmark
