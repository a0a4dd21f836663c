#pragma once

#include <QColor>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "operator/LineLimitedText.h"
#include "operator/OperatorModule.h"
#include "operator/ProgrammeMonitors.h"
#include "scene/LibraryRecords.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace glowmark {

class BusySpinner;
class ButtonBlock;
class FollowProjection;
class OperatorView;
class PickerBlock;
class TunecallRequestsToolButton;

// What the console shows for the state it reads; the rules of its labels,
// enabling and colours, apart from the widgets.
namespace console_rules {

// "OUTPUT CLOSED" whenever the output is closed, else "BLACKOUT" or "LIVE".
QString outputStateText(bool outputOpen, bool blackout);
// Take: disabled while busy; in the follow mode only while the guest loop
// plays or the follow engine can show; enabled in the other modes.
bool takeEnabled(bool busy, PerformanceMode mode, bool guestActive, bool canShow);

enum class Dot { gray, green, orange };
// Green or orange (no frame yet) only while following a connected source.
Dot stateDot(PerformanceMode mode, bool connected, bool frameReady);
// The output error first; in the follow mode the follow engine's status, after the note that the
// audience is held while it is; else the workspace's. A notice not yet seen leads whatever is
// shown, unless that already says it.
QString statusText(const std::optional<QString>& outputError, PerformanceMode mode,
                   const QString& followStatus, const QString& workspaceStatus,
                   const std::optional<QString>& notice = std::nullopt, bool audienceHeld = false);
// A held follow picture or a held audience turns the status line orange, in the follow mode only.
bool statusWarns(PerformanceMode mode, const QString& followStatus, bool audienceHeld = false);

}  // namespace console_rules

// The main window's content: the top bar, the three monitors (not built at all
// in strip mode), the message row with Take and Show, the module strip and the
// status line. It keeps no model state: every control reads the workspace, the
// guest loop, the coordinator or a follow projection, and every action is one
// call of their operations.
class ConsoleView : public QWidget {
  Q_OBJECT

 public:
  explicit ConsoleView(OperatorView& view, MonitorSources sources = {}, QWidget* parent = nullptr);

  // The monitor row; none in strip mode.
  ProgrammeMonitors* monitors() const { return monitors_; }

  QWidget* brandMark() const { return brand_; }
  PickerBlock* modePicker() const { return mode_; }
  ButtonBlock* guestVideoButton() const { return guestVideo_; }
  ButtonBlock* ejectButton() const { return eject_; }
  ButtonBlock* guideButton() const { return guide_; }
  QLabel* outputState() const { return outputState_; }
  ButtonBlock* stripButton() const { return strip_; }
  ButtonBlock* pinButton() const { return pin_; }

  QLineEdit* messageField() const { return message_; }
  ButtonBlock* takeButton() const { return take_; }
  ButtonBlock* showButton() const { return show_; }
  ButtonBlock* fullScreenButton() const { return fullScreen_; }
  ButtonBlock* textButton() const { return text_; }
  ButtonBlock* blackoutButton() const { return blackout_; }
  ButtonBlock* closeButton() const { return close_; }

  TunecallRequestsToolButton* requestsButton() const { return requests_; }
  // The strip's button of a module other than Requests.
  ButtonBlock* moduleButton(OperatorModule module) const { return modules_.value(module); }

  console_rules::Dot stateDot() const { return dot_; }

  // The smallest size the window gives the console: the console is never
  // smaller than this, nor than what its rows need in their present state.
  void setMinimumFloor(QSize floor);
  QSize minimumSizeHint() const override;
  LineLimitedText* statusText() const { return status_; }
  BusySpinner* busySpinner() const { return spinner_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLayout* buildTopBar();
  QLayout* buildMessageRow();
  QLayout* buildModuleStrip();
  QLayout* buildStatusLine();
  void refresh();
  void refreshStatus();

  OperatorView& view_;
  MonitorSources sources_;
  QVBoxLayout* layout_;
  QPointer<ProgrammeMonitors> monitors_;
  FollowProjection* canShow_ = nullptr;
  FollowProjection* canOpen_ = nullptr;
  FollowProjection* health_ = nullptr;

  QWidget* brand_ = nullptr;
  PickerBlock* mode_ = nullptr;
  ButtonBlock* guestVideo_ = nullptr;
  ButtonBlock* eject_ = nullptr;
  ButtonBlock* guide_ = nullptr;
  QLabel* outputState_ = nullptr;
  ButtonBlock* strip_ = nullptr;
  ButtonBlock* pin_ = nullptr;
  QLineEdit* message_ = nullptr;
  ButtonBlock* take_ = nullptr;
  ButtonBlock* show_ = nullptr;
  ButtonBlock* fullScreen_ = nullptr;
  ButtonBlock* text_ = nullptr;
  ButtonBlock* blackout_ = nullptr;
  ButtonBlock* close_ = nullptr;
  TunecallRequestsToolButton* requests_ = nullptr;
  QMap<OperatorModule, ButtonBlock*> modules_;
  QWidget* dotWidget_ = nullptr;
  console_rules::Dot dot_ = console_rules::Dot::gray;
  LineLimitedText* status_ = nullptr;
  BusySpinner* spinner_ = nullptr;
  QSize floor_;
};

}  // namespace glowmark
