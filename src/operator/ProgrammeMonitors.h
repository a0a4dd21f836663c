#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "output/CelebrationPreview.h"
#include "scene/LibraryRecords.h"
#include "workspace/ports/FollowEnginePort.h"

class QLabel;

namespace glowmark {

class FollowProjection;
class LineLimitedText;
class OperatorView;
class PictureFrame;

// The live pictures the monitors take from picture sources beside the scene
// preview. Each that is empty leaves its monitor on the placeholder.
struct MonitorSources {
  // The follow engine's canvas for a feed (the composed programme or one deck).
  std::function<QWidget*(SeratoPreviewFeed feed, QWidget* parent)> followPreview;
  // The guest loop's canvas with the live scene's text and the DJ logo over it.
  std::function<QWidget*(QWidget* parent)> guestPreview;
  // Runs on the programme monitor's scene canvas after every update: where the
  // camera picture-in-picture and the request banner register it.
  std::function<void(OutputView&)> configureProgramme;
};

// Which picture, title and caption a monitor shows, from the state it reads.
namespace monitor_rules {

enum class Picture { guest, follow, scene, placeholder };

struct State {
  PerformanceMode mode = PerformanceMode::standalone;
  bool outputOpen = false;
  bool guestActive = false;
  int guestLoops = 0;
};

// The middle monitor's title: "GUEST LOOP", "PROGRAMME", "LIVE DESIGN" or "PRIVATE DRAFT".
QString programmeTitle(const State& state);
// `programme` is the middle monitor (no deck index).
Picture picture(const State& state, bool programme);
// `readout` is the follow engine's line for the monitor's feed.
QString caption(const State& state, bool programme, const QString& readout);

}  // namespace monitor_rules

// One monitor: the title, the 16:9 picture and the one-line caption.
class MonitorView : public QWidget {
  Q_OBJECT

 public:
  // `deck` is 0 or 1 for a deck monitor and none for the programme monitor.
  MonitorView(OperatorView& view, QString title, SeratoPreviewFeed feed, std::optional<int> deck,
              MonitorSources sources, QWidget* parent = nullptr);

  QLabel* titleLabel() const { return title_; }
  LineLimitedText* captionLabel() const { return caption_; }
  PictureFrame* frame() const { return frame_; }
  monitor_rules::Picture pictureKind() const { return kind_; }
  // The scene preview's canvas while the monitor shows a scene; none otherwise.
  OutputView* sceneCanvas() const;
  // The scene and text switch the scene preview shows (drawn when the event loop next turns).
  const std::optional<CelebrationPreview>& scenePreview() const { return preview_; }

  void refresh();

 private:
  monitor_rules::State state() const;
  QString readout() const;

  OperatorView& view_;
  QString fixedTitle_;
  SeratoPreviewFeed feed_;
  std::optional<int> deck_;
  MonitorSources sources_;
  QLabel* title_;
  PictureFrame* frame_;
  LineLimitedText* caption_;
  FollowProjection* readout_;
  std::optional<monitor_rules::Picture> shown_;
  monitor_rules::Picture kind_ = monitor_rules::Picture::placeholder;
  std::optional<CelebrationPreview> preview_;
  bool drawPending_ = false;
};

// The three monitors side by side: "DECK 1", the programme, "DECK 2".
class ProgrammeMonitors : public QWidget {
  Q_OBJECT

 public:
  ProgrammeMonitors(OperatorView& view, MonitorSources sources, QWidget* parent = nullptr);

  MonitorView* deck1() const { return deck1_; }
  MonitorView* programme() const { return programme_; }
  MonitorView* deck2() const { return deck2_; }

 private:
  MonitorView* deck1_;
  MonitorView* programme_;
  MonitorView* deck2_;
};

}  // namespace glowmark
