/*
 * Builds the setup section once and then keeps it current from three sources. Rows about the
 * workspace ask the model through get and set functions, the update and trust rows refresh on
 * their own objects' change signals, and the follow engine's rows read shown_, the copy of the
 * engine's setup slice that draw() replaces. The content is built before the status object that
 * holds it, because draw() writes to widgets made there. The follow rows are hidden outside the
 * follow mode, not destroyed.
 */
#include "operator/SetupPanel.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "operator/PanelParts.h"
#include "operator/PlaybackMeasurementControls.h"
#include "workspace/AppUpdater.h"
#include "workspace/Workspace.h"
#include "workspace/ports/FollowEnginePort.h"

namespace glowmark {

namespace {

// The label is what the picker shows, while the value is what the model is compared with and
// given. An entry that is not available stays in the list but cannot be picked.
struct DJSoftware {
  QString label;
  QString value;
  bool available;
};

const DJSoftware kDJSoftware[] = {
    {QStringLiteral("Serato DJ"), QStringLiteral("Serato DJ"), true},
    {QStringLiteral("VirtualDJ · future"), QStringLiteral("VirtualDJ"), false},
    {QStringLiteral("Other software · future"), QStringLiteral("Other"), false},
};

// An application that has set no version gets the heading "Glowmark preview".
QString versionHeading() {
  const QString version = QCoreApplication::applicationVersion();
  return QStringLiteral("Glowmark ") + (version.isEmpty() ? QStringLiteral("preview") : version);
}

}  // namespace

QString SetupPanel::followNote() {
  return QStringLiteral(
      "Serato connects and reconnects automatically. Choose your video folder once. Positive tempo changes "
      "between 0.5× and 2× require corroborating Serato playhead movement before video follows; "
      "reverse/scratching remain unqualified. A muted/inactive deck no longer blocks the deck actually in "
      "the "
      "mix. Serato keeps the music; Show alone opens the programme.");
}

// The order of the cases decides what the operator sees: a candidate being checked or awaiting
// confirmation comes first, then the environment's settings, then the stored choice. So a newly
// chosen file is described even while the environment overrides, and a stored choice is not named
// as trusted while it is overridden.
QString SetupPanel::trustText(const SeratoTrustSetup& trust) {
  const auto named = [](const QString& path, const QString& digest) {
    return path + QStringLiteral(" · SHA-256 ") + (digest.isEmpty() ? QStringLiteral("none") : digest);
  };
  // The path is read without a test, so checking() must be true only while there is a candidate
  // path; the next case asks the same of a candidate digest.
  if (trust.checking())
    return QStringLiteral("Taking the SHA-256 of ") + *trust.candidatePath() + QStringLiteral("…");
  if (trust.candidateDigest())
    return QStringLiteral("Check before trusting: ") +
           named(*trust.candidatePath(), *trust.candidateDigest());
  if (trust.environmentOverrides()) {
    const SeratoSourceSettings settings = trust.inForce();
    return QStringLiteral("Trusted through the environment: ") +
           named(settings.producerExecutablePath, settings.expectedExecutableDigest) +
           QStringLiteral(
               ". GLOWMARK_SERATO_EXECUTABLE and GLOWMARK_SERATO_EXECUTABLE_SHA256 go before the "
               "stored choice.");
  }
  if (const auto& stored = trust.stored())
    return QStringLiteral("Trusted: ") + named(stored->path, stored->sha256);
  return QStringLiteral("No trusted Serato executable yet · choose it to follow Serato");
}

QString SetupPanel::diagnosticsText(const QString& sourcePermissions) {
  return QStringLiteral(
             "Experimental read-only profile for Serato 4.0.9.3054, not a supported public SDK. Last "
             "observed "
             "shared-state permissions: ") +
         sourcePermissions +
         QStringLiteral(
             ". Process/owner/hash checks do not authenticate writable payloads. Matching reads are not a "
             "publication heartbeat; moving decks must progress. Experimental base video: 1280×720; text "
             "canvas: 1920×1080. Other adapters remain future work.");
}

// The lambda copies the engine's setup slice out of the port, and draw() receives that copy.
// Content comes first, since draw() uses the deck column, the engine blocks and the diagnostics
// label without testing for null.
SetupPanel::SetupPanel(OperatorView& view, QWidget* parent) : QWidget(parent) {
  FollowEnginePort& engine = view.source();
  QWidget* content = buildContent(view);
  source_ = new SeratoControlStatus<SeratoControlSetup>(
      engine, &FollowEnginePort::operatorRefresh,
      std::function<SeratoControlSetup(const FollowEnginePort&)>(
          [](const FollowEnginePort& source) { return SeratoControlSetup(source); }),
      content, [this](const SeratoControlSetup& setup) { draw(setup); }, this);
  panel_parts::column(this, 0)->addWidget(source_);
}

// Reads the labels back from the widget tree, so no second list has to be kept in step. Children
// are listed in the order they were made, which is also their row order, and draw() relies on that
// to match labels to texts by position.
QList<QLabel*> SetupPanel::deckLabels() const {
  return decks_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

// Creates every row from top to bottom and stores only the widgets needed later. Most functions
// handed to the blocks capture the model, the engine or the updater by reference or pointer, so
// those objects must outlive the panel's blocks.
QWidget* SetupPanel::buildContent(OperatorView& view) {
  Workspace& model = view.model();
  FollowEnginePort& engine = view.source();
  const QColor secondary = operator_look::secondary();
  auto* content = new QWidget;
  QVBoxLayout* rows = panel_parts::column(content, 11);

  // 1. The version and updates, when the application has an updater.
  if (AppUpdater* updater = view.windows().updater()) {
    // Without an updater this group is not made and updateGroup_ stays null, so users of
    // updateGroup() must allow for that.
    updateGroup_ = new QWidget(content);
    QVBoxLayout* group = panel_parts::column(updateGroup_, 7);
    QLabel* heading = makePlainLabel(versionHeading(), updateGroup_);
    heading->setFont(operator_look::heading(14));
    group->addWidget(heading);
    ButtonBlock* check = panel_parts::button(view, QStringLiteral("Check for Updates…"),
                                             [updater] { updater->checkForUpdates(nullptr); });
    check->setEnabledRule([updater] { return updater->canCheck(); });
    group->addLayout(panel_parts::row({check}));
    ToggleBlock* automatic =
        view.toggle(QStringLiteral("Check for updates automatically"),
                    {.get = [updater] { return updater->automaticallyChecks(); },
                     .set = [updater](const bool& on) { updater->setAutomaticallyChecks(on); }});
    automatic->box()->setFont(operator_look::caption());
    group->addWidget(automatic);
    CaptionBlock* note =
        view.caption([updater] { return updater->note(); }, operator_look::caption2(), secondary);
    group->addWidget(note);
    group->addWidget(makeDivider(updateGroup_));
    // Each of the three signals refreshes all three blocks, as one change can alter the button's
    // enabled state, the switch and the note together. The refresh at the end draws the present
    // state, since the signals only report later changes.
    for (OperatorBlock* block : std::initializer_list<OperatorBlock*>{check, automatic, note}) {
      connect(updater, &AppUpdater::noteChanged, block, &OperatorBlock::refresh);
      connect(updater, &AppUpdater::canCheckChanged, block, &OperatorBlock::refresh);
      connect(updater, &AppUpdater::automaticallyChecksChanged, block, &OperatorBlock::refresh);
      block->refresh();
    }
    rows->addWidget(updateGroup_);
  }

  // 2 to 4. The performance source.
  rows->addWidget(view.eyebrow(QStringLiteral("01 / PERFORMANCE SOURCE")));
  QStringList modes;
  // The names are added in the order of allCases, so a picker index is also an index into
  // allCases; get and set below both depend on this.
  for (PerformanceMode mode : performance_mode::allCases) modes.append(performance_mode::rawValue(mode));
  mode_ =
      view.picker(QStringLiteral("Mode"), modes,
                  {.get =
                       [&model] {
                         int index = 0;
                         for (PerformanceMode mode : performance_mode::allCases) {
                           if (mode == model.mode()) return index;
                           ++index;
                         }
                         // A mode outside the list gives -1, which is no entry's index.
                         return -1;
                       },
                   .set = [&model](const int& index) { model.setMode(performance_mode::allCases[index]); }});
  rows->addWidget(mode_);
  const auto following = [&model] { return model.mode() == PerformanceMode::follow; };
  // Hidden in the follow mode, so its text only has to tell karaoke from the remaining modes.
  modeNote_ = view.caption(
      [&model] {
        return model.mode() == PerformanceMode::karaoke
                   ? QStringLiteral("Local karaoke · deliberate audio opt-in")
                   : QStringLiteral("Local video & celebrations · silent by default");
      },
      operator_look::caption(), secondary);
  modeNote_->setShownRule([following] { return !following(); });
  modeNote_->refresh();
  rows->addWidget(modeNote_);

  // 5 to 14. The follow mode's rows.
  followRows_ = new OperatorBlock(content);
  static_cast<OperatorBlock*>(followRows_)->setShownRule(following);
  view.bind(static_cast<OperatorBlock*>(followRows_));
  QVBoxLayout* follow = panel_parts::column(followRows_, 11);

  // As with the modes, the picker index is the index into kDJSoftware, so entries must be added in
  // table order and none skipped, even those not available.
  QStringList software;
  for (const DJSoftware& entry : kDJSoftware) software.append(entry.label);
  djSoftware_ =
      view.picker(QStringLiteral("DJ software"), software,
                  {.get =
                       [&model] {
                         for (int i = 0; i < int(std::size(kDJSoftware)); ++i)
                           if (kDJSoftware[i].value == model.djSoftware()) return i;
                         // A stored value that matches no entry selects nothing instead of passing
                         // for the first one.
                         return -1;
                       },
                   .set = [&model](const int& index) { model.setDjSoftware(kDJSoftware[index].value); }});
  // Single entries can be disabled only through a standard item model; with another model the cast
  // gives null and the entries stay as they are.
  if (auto* items = qobject_cast<QStandardItemModel*>(djSoftware_->combo()->model())) {
    for (int i = 0; i < int(std::size(kDJSoftware)); ++i)
      if (!kDJSoftware[i].available) items->item(i)->setEnabled(false);
  }
  follow->addWidget(djSoftware_);
  buildTrustRows(view, follow);

  // This caption and the other engine blocks read shown_, not the engine itself, so they change
  // only when draw() has stored a new slice and refreshed them.
  CaptionBlock* status =
      view.caption([this] { return shown_.status; }, operator_look::caption(QFont::Bold), view.amber());
  follow->addWidget(status);
  held_ = view.caption([] { return FollowEnginePort::audienceHeldText(); },
                       operator_look::caption(QFont::Bold), operator_look::orange());
  held_->setShownRule([this] { return shown_.audienceHeld; });
  follow->addWidget(held_);

  ButtonBlock* choose =
      panel_parts::button(view, QStringLiteral("Video folder / files…"), [&engine] { engine.chooseMedia(); });
  CaptionBlock* count = view.caption(
      [this] { return QString::number(shown_.authorizedSelections) + QStringLiteral(" saved selections"); },
      operator_look::caption2(), secondary);
  follow->addLayout(panel_parts::row({choose, count}));

  CaptionBlock* access =
      view.caption([this] { return shown_.accessStatus; }, operator_look::caption(), secondary);
  follow->addWidget(access);

  following_ = panel_parts::button(
      view,
      [this] {
        return shown_.automaticFollowing ? QStringLiteral("Stop following")
                                         : QStringLiteral("Resume automatic following");
      },
      [this, &engine] {
        // The action tests the same shown_ flag as the label, so a click does what the button says
        // even if the engine has changed since the last draw.
        if (shown_.automaticFollowing)
          engine.disconnect(true);
        else
          engine.startAutomaticFollowing(true);
      });
  clearAccess_ =
      panel_parts::button(view, QStringLiteral("Clear video access"), [&engine] { engine.clearAccess(); });
  clearAccess_->setEnabledRule([this] { return shown_.authorizedSelections > 0; });
  follow->addLayout(panel_parts::row({following_, clearAccess_}));

  // Starts empty; draw() adds and removes the deck labels. Other labels must not be made direct
  // children of this widget, or deckLabels() would count them as decks.
  decks_ = new QWidget(followRows_);
  deckRows_ = panel_parts::column(decks_, 4);
  follow->addWidget(decks_);

  follow->addWidget(panel_parts::note(followNote(), operator_look::caption(), secondary));

  // The report is taken from the engine at the click, not when the button is built.
  ButtonBlock* report = panel_parts::button(view, QStringLiteral("Copy playback report"), [&engine] {
    QClipboard* pasteboard = QGuiApplication::clipboard();
    pasteboard->clear();
    pasteboard->setText(engine.playbackReport());
  });
  report->setHelpRule([] {
    return QStringLiteral(
        "Copy versions, source timing and both decoder states. No video paths, guest names, camera images or "
        "credentials.");
  });
  // The help text is constant, so applying the rule once is enough.
  report->refresh();
  follow->addLayout(panel_parts::row({report}));
  // An engine that offers no measurement returns null and gets no row here.
  if (SeratoPlaybackMeasurement* measurement = engine.playbackMeasurement())
    follow->addWidget(new PlaybackMeasurementControls(engine, *measurement, followRows_));

  diagnostics_ = new DisclosureGroup(QStringLiteral("Connection diagnostics"), operator_look::caption2(),
                                     false, followRows_);
  diagnostics_->contentLayout()->setContentsMargins(0, 6, 0, 0);
  // Left empty until draw() fills in the permissions.
  diagnosticsLabel_ = panel_parts::note(QString(), operator_look::caption2(), secondary, diagnostics_);
  diagnostics_->contentLayout()->addWidget(diagnosticsLabel_);
  follow->addWidget(diagnostics_);
  // The follow rows are kept while hidden, but to the operator they are new at
  // every visit to the follow mode: the diagnostics start closed each time.
  connect(&view, &OperatorView::refreshed, diagnostics_, [this, following] {
    if (!following()) diagnostics_->setExpanded(false);
  });

  rows->addWidget(followRows_);
  // These are the blocks whose texts or rules depend on shown_. A new block that reads shown_
  // belongs in this list, or draw() will not refresh it. The deck labels and the diagnostics text
  // are missing because draw() writes them directly.
  engineBlocks_ = {status, held_, count, access, following_, clearAccess_};
  return content;
}

// The trusted DJ software: chosen through the workspace's open panel, its SHA-256 shown before
// the operator trusts it, forgotten on request.
void SetupPanel::buildTrustRows(OperatorView& view, QVBoxLayout* rows) {
  Workspace& model = view.model();
  SeratoTrustSetup& trust = model.seratoTrust();
  const QColor secondary = operator_look::secondary();
  trust_ = view.caption([&trust] { return trustText(trust); }, operator_look::caption2(), secondary);
  trust_->label()->setWordWrap(true);
  trustMessage_ = view.caption([&trust] { return trust.message(); }, operator_look::caption2(), view.amber());
  // An empty message takes its row away instead of leaving a blank line.
  trustMessage_->setShownRule([&trust] { return !trust.message().isEmpty(); });
  // The four buttons share one row and swap with the state of the candidate. With no candidate the
  // row offers choosing and forgetting; while the digest is being taken only Cancel is left; once
  // the digest is there, the confirming button joins Cancel. Trust can therefore be confirmed only
  // after the SHA-256 can be read in the note above.
  ButtonBlock* choose = panel_parts::button(view, QStringLiteral("Trust Serato executable…"),
                                            [&model] { model.chooseSeratoExecutable(); });
  choose->setShownRule([&trust] { return !trust.candidatePath(); });
  ButtonBlock* forget = panel_parts::button(view, QStringLiteral("Forget"), [&trust] { trust.forget(); });
  forget->setShownRule([&trust] { return !trust.candidatePath(); });
  forget->setEnabledRule([&trust] { return trust.stored().has_value(); });
  forget->setHelpRule([] { return QStringLiteral("Remove the stored executable and its SHA-256"); });
  ButtonBlock* confirm =
      panel_parts::button(view, QStringLiteral("Trust this executable"), [&trust] { trust.confirm(); });
  confirm->setShownRule([&trust] { return trust.candidateDigest().has_value(); });
  ButtonBlock* cancel = panel_parts::button(view, QStringLiteral("Cancel"), [&trust] { trust.cancel(); });
  cancel->setShownRule([&trust] { return trust.candidatePath().has_value(); });
  rows->addWidget(trust_);
  rows->addLayout(panel_parts::row({choose, forget, confirm, cancel}));
  rows->addWidget(trustMessage_);
  // These blocks follow the trust object's own signal and are not in engineBlocks_, because
  // nothing they show comes from the engine's slice.
  for (OperatorBlock* block :
       std::initializer_list<OperatorBlock*>{trust_, trustMessage_, choose, forget, confirm, cancel}) {
    connect(&trust, &SeratoTrustSetup::changed, block, &OperatorBlock::refresh);
    block->refresh();
  }
}

// Stores the slice before refreshing, since the blocks' functions read shown_ and would otherwise
// draw the previous state.
void SetupPanel::draw(const SeratoControlSetup& setup) {
  shown_ = setup;
  for (OperatorBlock* block : engineBlocks_) block->refresh();
  const QList<QLabel*> labels = deckLabels();
  // Runs to the larger of the two counts and reuses labels by position. With 2 labels and 4 texts,
  // rows 0 and 1 are rewritten and 2 and 3 are added; with 4 labels and 1 text, row 0 is rewritten
  // and 1 to 3 are deleted.
  for (qsizetype i = 0; i < std::max(labels.size(), setup.deckLabels.size()); ++i) {
    if (i >= setup.deckLabels.size()) {
      // Deleting a label also takes it out of its parent and layout. The list walked here is a
      // copy, so the later indexes still hold.
      delete labels[i];
      continue;
    }
    QLabel* label = i < labels.size() ? labels[i]
                                      : panel_parts::note(QString(), operator_look::caption2(),
                                                          operator_look::secondary(), decks_);
    // Only a label made in this pass is added; a reused one already has its place in the column.
    if (i >= labels.size()) deckRows_->addWidget(label);
    label->setText(setup.deckLabels[i]);
  }
  diagnosticsLabel_->setText(diagnosticsText(setup.sourcePermissions));
}

}  // namespace glowmark
