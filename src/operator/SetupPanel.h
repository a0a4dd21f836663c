#pragma once

#include <QList>
#include <QWidget>

#include "follow/SeratoControlStatus.h"

class QLabel;
class QVBoxLayout;

namespace glowmark {

class ButtonBlock;
class CaptionBlock;
class DisclosureGroup;
class OperatorBlock;
class OperatorView;
class PickerBlock;
class SeratoTrustSetup;
class ToggleBlock;

// The Setup panel's performance-source section: the version and update controls, the performance
// mode and, in the follow mode, the DJ software, the video grants, automatic following, the
// engine's state and the connection diagnostics. Everything it shows of the follow engine comes
// through one projection of the engine's setup slice, so readouts that change many times a second
// redraw nothing here.
class SetupPanel : public QWidget {
  Q_OBJECT

 public:
  explicit SetupPanel(OperatorView& view, QWidget* parent = nullptr);

  // The view over the engine's setup slice.
  const SeratoControlStatus<SeratoControlSetup>& source() const { return *source_; }
  QWidget* updateGroup() const { return updateGroup_; }
  QWidget* followRows() const { return followRows_; }
  CaptionBlock* modeNote() const { return modeNote_; }
  PickerBlock* mode() const { return mode_; }
  PickerBlock* djSoftware() const { return djSoftware_; }
  ButtonBlock* following() const { return following_; }
  ButtonBlock* clearAccess() const { return clearAccess_; }
  DisclosureGroup* diagnostics() const { return diagnostics_; }
  // Shown while the audience window holds the frame from before the source was lost.
  CaptionBlock* heldNote() const { return held_; }
  // The DJ software to trust: what is trusted or being checked, and the outcome of the last step.
  CaptionBlock* trustNote() const { return trust_; }
  CaptionBlock* trustMessage() const { return trustMessage_; }
  QList<QLabel*> deckLabels() const;

  // The Part's texts that do not depend on anything.
  static QString followNote();
  static QString diagnosticsText(const QString& sourcePermissions);
  // What the trust control says of the trusted executable.
  static QString trustText(const SeratoTrustSetup& trust);

 private:
  QWidget* buildContent(OperatorView& view);
  void buildTrustRows(OperatorView& view, QVBoxLayout* rows);
  void draw(const SeratoControlSetup& setup);

  SeratoControlStatus<SeratoControlSetup>* source_ = nullptr;
  SeratoControlSetup shown_;
  QList<OperatorBlock*> engineBlocks_;
  QWidget* updateGroup_ = nullptr;
  QWidget* followRows_ = nullptr;
  CaptionBlock* modeNote_ = nullptr;
  PickerBlock* mode_ = nullptr;
  PickerBlock* djSoftware_ = nullptr;
  ButtonBlock* following_ = nullptr;
  ButtonBlock* clearAccess_ = nullptr;
  QWidget* decks_ = nullptr;
  QVBoxLayout* deckRows_ = nullptr;
  DisclosureGroup* diagnostics_ = nullptr;
  CaptionBlock* held_ = nullptr;
  CaptionBlock* trust_ = nullptr;
  CaptionBlock* trustMessage_ = nullptr;
  QLabel* diagnosticsLabel_ = nullptr;
};

}  // namespace glowmark
