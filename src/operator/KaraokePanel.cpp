/*
 * Draws the singer queue as a list of rows and sends the operator's edits to the workspace.
 * Typing, adding, preparing and removing call the workspace directly; the list itself changes only
 * in refreshRows, which runs at each refresh of the view and compares the queue with the rows it
 * last built. Each row's Prepare button holds its own copy of the entry, so it stays usable until
 * the row is replaced.
 */
#include "operator/KaraokePanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "operator/LineLimitedText.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/PanelParts.h"
#include "scene/AppBrand.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// One queued song: who sings what, with Prepare and remove.
QWidget* makeRow(Workspace& model, const KaraokeEntry& entry) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  // One line each: a long name or title is elided at the panel's edge, whole in its help text.
  const auto line = [row](const QString& text, const QFont& font, const QColor& color) {
    auto* shown = new LineLimitedText(row);
    shown->setFont(font);
    shown->setColor(color);
    shown->setLineLimit(1);
    shown->setText(text);
    return shown;
  };
  LineLimitedText* singer = line(entry.singer, operator_look::caption(QFont::Bold), AppBrand::ivory);
  LineLimitedText* title = line(entry.title, operator_look::caption2(), operator_look::secondary());
  names->addWidget(singer);
  names->addWidget(title);
  layout->addLayout(names, 1);
  auto* prepare = new QPushButton(QStringLiteral("Prepare"), row);
  prepare->setFont(operator_look::caption());
  prepare->setAccessibleName(QStringLiteral("Prepare"));
  // The entry is captured by value, because the queue may change or move its storage while the row
  // exists. row is the connection's context, so the handler ends with it.
  QObject::connect(prepare, &QPushButton::clicked, row, [&model, entry] { model.prepare(entry); });
  auto* remove = new QPushButton(QStringLiteral("×"), row);
  remove->setFont(operator_look::caption());
  remove->setAccessibleName(QStringLiteral("×"));
  const QUuid id = entry.id;
  QObject::connect(remove, &QPushButton::clicked, row, [&model, id] { model.removeQueue(id); });
  layout->addWidget(prepare, 0, Qt::AlignVCenter);
  layout->addWidget(remove, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace

KaraokePanel::KaraokePanel(OperatorView& view, QWidget* parent)
    : QWidget(parent), view_(view), singer_(new QLineEdit(this)), rowsLayout_(new QVBoxLayout) {
  Workspace& model = view.model();
  QVBoxLayout* items = panel_parts::column(this, 10);
  items->setContentsMargins(0, 10, 0, 0);

  singer_->setPlaceholderText(QStringLiteral("Singer name"));
  singer_->setAccessibleName(QStringLiteral("Singer name"));
  // textEdited fires for typing but not for setText, so the setText in refreshRows does not come
  // back here as an edit.
  connect(singer_, &QLineEdit::textEdited, this, [&model](const QString& text) { model.setSinger(text); });
  items->addWidget(singer_);
  ButtonBlock* add = panel_parts::button(view, QStringLiteral("Add local video / MP3 + CDG…"),
                                         [&model] { model.addKaraoke(); });
  items->addLayout(panel_parts::row({add}));

  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(10);
  // rowsLayout_ was made without a parent. Adding it here ties it to the panel, which then becomes
  // the parent of the row widgets, so this has to happen before the first refreshRows.
  items->addLayout(rowsLayout_);

  audio_ = view.toggle(QStringLiteral("Enable karaoke audio on next Show"),
                       {.get = [&model] { return model.draft().karaokeAudio; },
                        .set =
                            [&model](const bool& on) {
                              panel_parts::editDraft(model, [on](Scene& d) { d.karaokeAudio = on; });
                            }});
  audio_->box()->setFont(operator_look::caption());
  // Outside karaoke mode the switch is only hidden; hiding it does not write the draft's
  // karaokeAudio.
  audio_->setShownRule([&model] { return model.mode() == PerformanceMode::karaoke; });
  audio_->refresh();
  items->addWidget(audio_);
  items->addWidget(panel_parts::note(
      QStringLiteral(
          "Choose Karaoke mode and explicitly Show. Audio uses the current system output; verify your "
          "routing. No automatic queue advance. Licensed online catalogue access is not connected."),
      operator_look::caption(), operator_look::secondary()));

  connect(&view, &OperatorView::refreshed, this, &KaraokePanel::refreshRows);
  refreshRows();
}

void KaraokePanel::refreshRows() {
  const Workspace& model = view_.model();
  // Set only when different, because setText puts the cursor at the end and would disturb someone
  // typing in the middle of a name.
  if (singer_->text() != model.singer()) singer_->setText(model.singer());

  // Rows are kept while their entry is unchanged, so a refresh does not rebuild the list.
  const std::vector<KaraokeEntry>& queue = model.queue();
  // Sizes come first: std::equal with three iterators would read past the end of a shorter rows_.
  // The path is compared although no row shows it, because Prepare hands over the row's copy of
  // the entry. Removing B from A, B, C gives 2 against 3, and all rows are rebuilt.
  const bool same =
      queue.size() == rows_.size() &&
      std::equal(queue.begin(), queue.end(), rows_.begin(), [](const KaraokeEntry& e, const Row& r) {
        return e.id == r.id && e.singer == r.entry.singer && e.title == r.entry.title &&
               e.path == r.entry.path;
      });
  if (same) return;
  // A row may be going away inside its own button's click: it leaves the list
  // now and is deleted once that click is over.
  for (Row& row : rows_) {
    // Hidden at once, since removeWidget only stops laying the widget out: it would otherwise stay
    // visible at its old place until it is deleted.
    row.widget->hide();
    rowsLayout_->removeWidget(row.widget);
    row.widget->deleteLater();
  }
  rows_.clear();
  for (const KaraokeEntry& entry : queue) {
    QWidget* widget = makeRow(view_.model(), entry);
    rowsLayout_->addWidget(widget);
    rows_.push_back({entry.id, entry, widget});
  }
}

}  // namespace glowmark
