/*
 * Builds a column of controls for the workspace's logo, the fallback loop and the draft's media.
 * Rules and bindings capture the workspace by reference and read it again when they are evaluated,
 * while clicks and slider moves write back through it, changes to single draft fields going
 * through editDraft. The fallback label instead follows the engine through a projection. Where a
 * rule is set on a finished block, refresh() comes right after it, so that the block starts in the
 * right state.
 */
#include "operator/ImagesPanel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "operator/FollowProjection.h"
#include "operator/LineLimitedText.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/PanelParts.h"
#include "scene/AppBrand.h"
#include "scene/RizirazavError.h"
#include "workspace/Workspace.h"

namespace glowmark {

using panel_parts::editDraft;

namespace {

// A part of the panel shown only while the rule holds.
OperatorBlock* shownWhile(OperatorView& view, std::function<bool()> rule, int spacing) {
  // The group is made without a parent; the caller's addWidget gives it one. panel_parts::column
  // has to run before the group is returned, because callers add their content through
  // group->layout().
  auto* group = new OperatorBlock;
  panel_parts::column(group, spacing);
  group->setShownRule(std::move(rule));
  return view.bind(group);
}

// The field is named by a member pointer, so one function serves size, x and y. A write copies the
// current settings, changes that one number and hands the whole set to setLogo, which leaves the
// other fields at their latest values.
Binding<double> logoBinding(Workspace& model, double LogoOverlaySettings::*field) {
  return {.get = [&model, field] { return model.logo().*field; },
          .set =
              [&model, field](const double& value) {
                LogoOverlaySettings logo = model.logo();
                logo.*field = value;
                model.setLogo(logo);
              }};
}

// Photo and cutout are separate optionals: a draft can hold either, both or neither, so the rules
// below test them one by one.
bool hasPhoto(const Scene& draft) {
  return draft.imagePath.has_value();
}

bool hasCutout(const Scene& draft) {
  return draft.cutoutPNG.has_value();
}

}  // namespace

// An upload needs two things from the draft, the cutout's bytes and the path of its photo. The
// enabled rule also asks the companion's canUploadCutout about that path.
CloudCutoutButton::CloudCutoutButton(OperatorView& view, QWidget* parent) : QWidget(parent) {
  Workspace& model = view.model();
  block_ = panel_parts::button(view, QStringLiteral("Save cutout to workspace"), [&model] {
    const Scene& draft = model.draft();
    // Tested again at the click: the enabled rule was last evaluated at a refresh, and
    // dereferencing an empty optional is undefined.
    if (draft.cutoutPNG && draft.imagePath) model.cloud().uploadCutout(*draft.cutoutPNG, *draft.imagePath);
  });
  block_->setEnabledRule([&model] {
    const Scene& draft = model.draft();
    return draft.cutoutPNG && draft.imagePath && model.cloud().canUploadCutout(*draft.imagePath);
  });
  block_->refresh();
  panel_parts::column(this, 0)->addWidget(block_);
}

// A draft stores the backdrop's name, not its index. Names can therefore be added or reordered,
// but renaming one leaves drafts with the old name unmatched.
const QStringList& ImagesPanel::backdrops() {
  static const QStringList names{QStringLiteral("Midnight"), QStringLiteral("Warm amber"),
                                 QStringLiteral("Black")};
  return names;
}

ImagesPanel::ImagesPanel(OperatorView& view, QWidget* parent) : QWidget(parent) {
  Workspace& model = view.model();
  FollowEnginePort& source = view.source();
  QVBoxLayout* items = panel_parts::column(this, 11);
  const QFont caption = operator_look::caption();
  const QColor secondary = operator_look::secondary();

  // 1. The DJ logo, remembered for this workspace.
  auto* logo = new QWidget(this);
  QVBoxLayout* logoRows = panel_parts::column(logo, 7);
  logoRows->addWidget(panel_parts::boldCaption(QStringLiteral("DJ LOGO · REMEMBERED FOR THIS WORKSPACE")));
  ButtonBlock* chooseLogo =
      panel_parts::button(view, QStringLiteral("Choose logo…"), [&model] { model.chooseLogo(); });
  ButtonBlock* applyLogo =
      panel_parts::button(view, QStringLiteral("Apply logo"), [&model] { model.applyLogo(); });
  // Apply needs stored logo bytes. The sliders below use the same test, so they appear when the
  // button becomes enabled.
  applyLogo->setEnabledRule([&model] { return model.logo().png.has_value(); });
  applyLogo->refresh();
  ButtonBlock* hideLogo =
      panel_parts::button(view, QStringLiteral("Hide logo"), [&model] { model.hideLogo(); });
  logoRows->addLayout(panel_parts::row({chooseLogo, applyLogo, hideLogo}));
  OperatorBlock* logoSliders = shownWhile(
      view, [&model] { return model.logo().png.has_value(); }, 7);
  logoSliders->layout()->addWidget(
      view.slider(QStringLiteral("Logo size"), logoBinding(model, &LogoOverlaySettings::size), 0.04, 0.5));
  logoSliders->layout()->addWidget(
      view.slider(QStringLiteral("Logo left / right"), logoBinding(model, &LogoOverlaySettings::x), -1, 1));
  logoSliders->layout()->addWidget(
      view.slider(QStringLiteral("Logo down / up"), logoBinding(model, &LogoOverlaySettings::y), -1, 1));
  logoRows->addWidget(logoSliders);
  items->addWidget(logo);
  items->addWidget(makeDivider(this));

  // 2. The muted loop for tracks without a music video.
  auto* fallback = new QWidget(this);
  QVBoxLayout* fallbackRows = panel_parts::column(fallback, 7);
  fallbackRows->addWidget(panel_parts::boldCaption(QStringLiteral("AUDIO-ONLY TRACKS · FALLBACK VIDEO")));
  fallback_ = new LineLimitedText(fallback);
  fallback_->setFont(caption);
  fallback_->setColor(AppBrand::ivory);
  fallback_->setLineLimit(2);
  auto* label = new FollowProjection(
      source, [](const FollowEnginePort& engine) -> QVariant { return engine.fallbackLabel(); }, fallback_);
  const auto showLabel = [this, label] { fallback_->setText(label->value().toString()); };
  // fallback_ is the connection's context, so a late change of the projection cannot write to a
  // deleted label.
  connect(label, &FollowProjection::valueChanged, fallback_, showLabel);
  // The connection brings later changes only; without this call the label would stay empty until
  // the next one.
  showLabel();
  fallbackRows->addWidget(fallback_);
  ButtonBlock* chooseLoop =
      panel_parts::button(view, QStringLiteral("Choose loop…"), [&source] { source.chooseFallbackVideo(); });
  ButtonBlock* removeLoop = panel_parts::button(view, QStringLiteral("Remove loop"), [&model, &source] {
    // The one place the panel writes the status: a loop that could not be forgotten.
    try {
      // nullopt stands for no fallback loop. The error is caught inside the handler because Qt
      // does not support exceptions thrown out of a slot into its event loop.
      source.setFallbackVideo(std::nullopt);
    } catch (const RizirazavError& error) {
      model.setStatus(error.errorDescription());
    }
  });
  fallbackRows->addLayout(panel_parts::row({chooseLoop, removeLoop}));
  fallbackRows->addWidget(panel_parts::note(
      QStringLiteral(
          "An independent muted loop is used only when Serato’s loaded track has no music video. It "
          "follows the mix, not the song’s playhead."),
      operator_look::caption2(), secondary));
  items->addWidget(fallback);
  items->addWidget(makeDivider(this));

  // 3. The draft's media.
  items->addWidget(view.eyebrow(QStringLiteral("03 / VIDEO, PHOTO & FLYER")));
  items->addLayout(panel_parts::row(
      {panel_parts::button(view, QStringLiteral("Photo / video…"), [&model] { model.chooseMedia(); }),
       panel_parts::button(view, QStringLiteral("Flyer background…"),
                           [&model] { model.chooseBackdrop(); })}));
  items->addWidget(view.bind(new panel_parts::LimitedCaptionBlock(
      [&model] { return model.draft().mediaName(); }, 2, caption, secondary)));
  // Without a path the text is empty and the rule hides the block, so no bare "Background: " is
  // shown. For "/media/wall.jpg" the line reads "Background: wall.jpg".
  auto* background = view.bind(new panel_parts::LimitedCaptionBlock(
      [&model] {
        const std::optional<QString>& path = model.draft().backgroundImagePath;
        return path ? QStringLiteral("Background: ") + QFileInfo(*path).fileName() : QString();
      },
      1, caption, secondary));
  background->setShownRule([&model] { return model.draft().backgroundImagePath.has_value(); });
  background->refresh();
  items->addWidget(background);

  // Label and enabled rule both read busy(), so while work runs the button says "Processing…" and
  // cannot start a second run.
  ButtonBlock* cutout = panel_parts::button(
      view,
      [&model] {
        return model.busy() ? QStringLiteral("Processing…") : QStringLiteral("Remove photo background");
      },
      [&model] { model.removeBackground(); });
  cutout->setEnabledRule([&model] { return hasPhoto(model.draft()) && !model.busy(); });
  cutout->refresh();
  ButtonBlock* removePhoto =
      panel_parts::button(view, QStringLiteral("Remove photo"), [&model] { model.removePhoto(); });
  removePhoto->setEnabledRule([&model] { return hasPhoto(model.draft()) || hasCutout(model.draft()); });
  removePhoto->refresh();
  items->addLayout(panel_parts::row({cutout, removePhoto}));

  OperatorBlock* cutoutItems = shownWhile(
      view, [&model] { return hasCutout(model.draft()); }, 7);
  ToggleBlock* useCutout = view.toggle(
      QStringLiteral("Use subject cutout"),
      {.get = [&model] { return model.draft().useCutout; },
       .set = [&model](const bool& on) { editDraft(model, [on](Scene& d) { d.useCutout = on; }); }});
  useCutout->box()->setFont(caption);
  cutoutItems->layout()->addWidget(useCutout);
  // Nested in the cutout group, so the upload shows only when the draft has both a cutout and a
  // photo.
  OperatorBlock* upload = shownWhile(
      view, [&model] { return hasPhoto(model.draft()); }, 0);
  upload->layout()->addWidget(new CloudCutoutButton(view));
  cutoutItems->layout()->addWidget(upload);
  items->addWidget(cutoutItems);

  OperatorBlock* subject = shownWhile(
      view, [&model] { return hasPhoto(model.draft()) || hasCutout(model.draft()); }, 7);
  positionButton_ = new QPushButton(QStringLiteral("Image position presets"), subject);
  positionButton_->setFont(caption);
  positionMenu_ = new QMenu(positionButton_);
  // Each action copies its name, because the lambda runs long after the loop variable is gone. The
  // menu only sends commands and marks no current preset; the sliders below can move the subject
  // away from one at any time.
  for (const QString& name : OverlayGeometry::presets())
    connect(positionMenu_->addAction(name), &QAction::triggered, this,
            [&model, name] { editDraft(model, [&name](Scene& d) { d.positionImage(name); }); });
  positionButton_->setMenu(positionMenu_);
  subject->layout()->addWidget(positionButton_);
  subject->layout()->setAlignment(positionButton_, Qt::AlignLeft);
  subject->layout()->addWidget(
      view.slider(QStringLiteral("Subject size"), view.draftNumber(&Scene::subjectScale), 0.15, 1.4));
  subject->layout()->addWidget(
      view.slider(QStringLiteral("Subject left / right"), view.draftNumber(&Scene::subjectX), -1, 1));
  // The height is reached through the layout geometry, so draftNumber, which takes a Scene member,
  // does not serve here. A write takes the geometry, replaces imageY and stores it back, which
  // carries the rest of the layout along.
  subject->layout()->addWidget(view.slider(QStringLiteral("Subject down / up"),
                                           {.get = [&model] { return model.draft().layoutGeometry().imageY; },
                                            .set =
                                                [&model](const double& value) {
                                                  editDraft(model, [value](Scene& d) {
                                                    OverlayGeometry geometry = d.layoutGeometry();
                                                    geometry.imageY = value;
                                                    d.setLayoutGeometry(geometry);
                                                  });
                                                }},
                                           -1, 1));
  items->addWidget(subject);

  // The picker works in indexes, the draft in names: "Warm amber" reads as 1, and choosing 2
  // stores "Black". A name outside the list reads as -1. The set side relies on an index from the
  // list, since at() demands 0 to 2.
  PickerBlock* backdrop =
      view.picker(QStringLiteral("Backdrop"), backdrops(),
                  {.get = [&model] { return int(backdrops().indexOf(model.draft().background)); },
                   .set =
                       [&model](const int& index) {
                         editDraft(model, [index](Scene& d) { d.background = backdrops().at(index); });
                       }});
  auto* backdropRow = new QHBoxLayout;
  backdropRow->setContentsMargins(0, 0, 0, 0);
  backdropRow->addWidget(backdrop, 1);
  backdropRow->addWidget(
      panel_parts::button(view, QStringLiteral("Clear media"), [&model] { model.removeMedia(); }));
  items->addLayout(backdropRow);
  items->addWidget(panel_parts::note(
      QStringLiteral(
          "Photos stay above the background video. Files remain on this computer; originals are unchanged."),
      caption, secondary));
}

}  // namespace glowmark
