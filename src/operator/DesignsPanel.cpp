/*
 * Fills the scrolling shelf with its fields, notes and one card per matching design, and keeps it
 * in step with the workspace. The operator view's refreshed signal leads to refresh(), which
 * updates fields and notes and then lets rebuildCards() decide whether the cards need replacing.
 * Card buttons and menu entries call the workspace or the window coordinator and leave the card
 * itself unchanged; the visible result comes with a later rebuild. The search text is held by the
 * operator view, and the cards share a single follow projection owned by the panel.
 */
#include "operator/DesignsPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "operator/FollowProjection.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorSymbols.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "operator/PanelParts.h"
#include "operator/StatusStrip.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

// In logical pixels. A 16:9 picture of this width is 40.5 high, so 7.5 of the 48 stay empty below
// it, since the labels align it to the top left.
constexpr QSize kThumbnailFrame{72, 48};
constexpr double kThumbnailRadius = 5;

QFont callout(QFont::Weight weight = QFont::Normal) {
  return operator_look::body(12, weight);
}

// Edits a copy of the palette and sets it back, so the widget's other colour roles keep their
// values.
void setForeground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

// The thumbnail stretched to 16:9 inside the frame, with rounded corners.
QPixmap roundedThumbnail(const QImage& picture, qreal ratio) {
  const QSizeF size(kThumbnailFrame.width(), kThumbnailFrame.width() * 9.0 / 16.0);
  // The pixmap is sized in device pixels: 72 by 40.5 becomes 144 by 81 at ratio 2, and rounds to
  // 72 by 41 at ratio 1.
  QPixmap out((size * ratio).toSize());
  // Set before the painter starts, so that all drawing below uses logical coordinates whatever the
  // ratio.
  out.setDevicePixelRatio(ratio);
  // A new pixmap holds undefined pixels, and the corners outside the clip are not painted later.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), size), kThumbnailRadius, kThumbnailRadius);
  painter.setClipPath(clip);
  painter.drawImage(QRectF(QPointF(0, 0), size), picture);
  return out;
}

// Returned without a parent; the layout that takes it in hands it to the shelf widget, which then
// owns it.
QWidget* makeEmptyShelf(OperatorView& view) {
  auto* shelf = new QWidget;
  QVBoxLayout* rows = panel_parts::column(shelf, 12);
  rows->setContentsMargins(0, 25, 0, 25);
  QLabel* symbol = makePlainLabel(QString(), shelf);
  symbol->setPixmap(operator_symbols::symbol(QStringLiteral("rectangle.stack.badge.plus"), view.amber(), 28,
                                             shelf->devicePixelRatioF()));
  rows->addWidget(symbol);
  QLabel* title = makePlainLabel(QStringLiteral("Your set of celebrations"), shelf);
  title->setFont(callout(QFont::Bold));
  rows->addWidget(title);
  rows->addWidget(
      panel_parts::note(QStringLiteral("Save birthdays, messages or flyers here. Keep ten or more "
                                       "ready and switch using Preview or Show design."),
                        operator_look::caption(), operator_look::secondary()));
  return shelf;
}

}  // namespace

// The closed or busy test comes first and overrides the mode. With an open, idle output in the
// follow mode, canShow false and guestActive true give true; close the output and the same values
// give false.
bool SavedDesignCard::showEnabled(bool outputOpen, bool busy, PerformanceMode mode, bool canShow,
                                  bool guestActive) {
  if (!outputOpen || busy) return false;
  if (mode == PerformanceMode::follow) return canShow || guestActive;
  return true;
}

// Selection, title and thumbnail are read once, here; a later change of them reaches the screen
// only through a new card. The Show button's rule keeps references to the view and the projection,
// so both must outlive its last evaluation.
SavedDesignCard::SavedDesignCard(OperatorView& view, const SavedCelebration& design,
                                 FollowProjection& canShow, QWidget* parent)
    : QWidget(parent), id_(design.id) {
  Workspace& model = view.model();
  OperatorWindowCoordinator& windows = view.windows();
  // With nothing selected the optional is empty and equals no id, so no card is marked.
  selected_ = model.selectedSceneID() == design.id;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);

  // A missing entry and a null image both lead to the placeholder. thumbnail_ then stays null,
  // which callers of thumbnail() have to expect.
  const auto thumbnail = model.thumbnails().constFind(design.id);
  if (thumbnail != model.thumbnails().cend() && !thumbnail->isNull()) {
    thumbnail_ = makePlainLabel(QString(), this);
    thumbnail_->setPixmap(roundedThumbnail(*thumbnail, devicePixelRatioF()));
    // Both branches fix the same frame size, so the text column does not shift when the picture
    // replaces the placeholder.
    thumbnail_->setFixedSize(kThumbnailFrame);
    thumbnail_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(thumbnail_, 0, Qt::AlignTop);
  } else {
    // Thumbnails are drawn after the start: the card keeps their place meanwhile.
    QLabel* placeholder = makePlainLabel(QString(), this);
    placeholder->setObjectName(QStringLiteral("thumbnailPlaceholder"));
    // Any size would do for a single colour; it goes through the same rounding and clipping as a
    // real picture and so has the same outline.
    QImage blank(QSize(16, 9), QImage::Format_RGB32);
    blank.fill(QColor(28, 29, 40));
    placeholder->setPixmap(roundedThumbnail(blank, devicePixelRatioF()));
    placeholder->setFixedSize(kThumbnailFrame);
    placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(placeholder, 0, Qt::AlignTop);
  }

  auto* column = new QVBoxLayout;
  column->setSpacing(7);
  title_ = makePlainLabel(design.title, this);
  title_->setFont(callout(QFont::Bold));
  title_->setWordWrap(true);
  // At most two lines of a long title.
  title_->setMaximumHeight(2 * QFontMetrics(title_->font()).lineSpacing());
  // Ignored takes the title's own width out of the layout's reckoning, so a long word cannot force
  // the card wider than the panel.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->addWidget(title_);

  // The callbacks outlive this constructor and the design is only a reference, so they capture a
  // copy of its id.
  const QUuid id = design.id;
  preview_ = panel_parts::button(view, QStringLiteral("Preview"), [&model, &windows, id] {
    model.prepareSaved(id);
    windows.prepareModule(OperatorModule::text, true);
  });
  show_ = panel_parts::button(
      view, [] { return QStringLiteral("Show design"); }, [&model, id] { model.showSavedCelebration(id); },
      ButtonBlock::Look::prominent);
  // Reads the live state at every evaluation; nothing is captured by value that could grow stale.
  show_->setEnabledRule([&view, &canShow] {
    const Workspace& m = view.model();
    return showEnabled(m.outputOpen(), m.busy(), m.mode(), canShow.value().toBool(), view.guest().active());
  });
  show_->refresh();
  // Re-evaluates the rule when the follow engine's answer changes, without waiting for another
  // refresh. Qt drops the connection when the button is deleted, so the projection can outlive
  // many cards.
  connect(&canShow, &FollowProjection::valueChanged, show_, &OperatorBlock::refresh);
  // Beside a thumbnail at the panel's smallest width the two buttons take two lines.
  column->addLayout(panel_parts::row({preview_, show_}));
  row->addLayout(column, 1);

  auto* more = new QPushButton(this);
  more->setProperty("symbol", true);
  more->setIcon(QIcon(operator_symbols::symbol(QStringLiteral("ellipsis"), operator_look::secondary(), 16,
                                               devicePixelRatioF())));
  more->setFixedWidth(20);
  more->setToolTip(QStringLiteral("More design actions"));
  more->setAccessibleName(QStringLiteral("More design actions"));
  // The button is made the parent because setMenu() does not take ownership of the menu.
  menu_ = new QMenu(more);
  connect(menu_->addAction(QStringLiteral("Duplicate")), &QAction::triggered, this,
          [&model, id] { model.duplicateSaved(id); });
  // Deleting asks nothing: the draft, the live output and the files stay.
  connect(menu_->addAction(QStringLiteral("Delete saved design")), &QAction::triggered, this,
          [&model, id] { model.deleteSaved(id); });
  more->setMenu(menu_);
  row->addWidget(more, 0, Qt::AlignTop);
}

// Paints only the rounded background; the child widgets are drawn over it. The selected card gets
// amber at 10 percent opacity, the others white at 3.5 percent.
void SavedDesignCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = selected_ ? operator_look::amber() : QColor(Qt::white);
  fill.setAlphaF(selected_ ? 0.1f : 0.035f);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 10, 10);
  painter.fillPath(shape, fill);
}

// Plain substring search, with no trimming or splitting into words: "birthday 1" finds "Birthday
// 1" and "Birthday 10", while "birthday  1" with two spaces finds neither.
bool DesignsPanel::matches(const QString& title, const QString& search) {
  return search.isEmpty() || title.contains(search, Qt::CaseInsensitive);
}

DesignsPanel::DesignsPanel(OperatorView& view, QWidget* parent)
    : QWidget(parent), view_(view), cardsLayout_(new QVBoxLayout) {
  Workspace& model = view.model();
  // Made before the first refresh() because each card takes a reference to it.
  canShow_ = new FollowProjection(
      view.source(), [](const FollowEnginePort& source) -> QVariant { return source.canShow(); }, this);
  // Everything above the status strip scrolls together: at the panel's smallest
  // height the shelf's own controls and notes need more than it has.
  QVBoxLayout* outer = panel_parts::column(this, 14);
  scroll_ = new QScrollArea(this);
  // Lets the shelf follow the width of the viewport instead of staying at its own size hint, which
  // matters as there is no horizontal scroll bar.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* shelf = new QWidget;
  shelf->setObjectName(QStringLiteral("scrollContent"));
  QVBoxLayout* rows = panel_parts::column(shelf, 14);

  auto* header = new QHBoxLayout;
  header->addWidget(view.eyebrow(QStringLiteral("CELEBRATION SHELF")));
  header->addStretch(1);
  count_ = makePlainLabel(QString(), shelf);
  count_->setFont(operator_look::caption());
  setForeground(count_, view.amber());
  header->addWidget(count_);
  rows->addLayout(header);

  rows->addWidget(panel_parts::note(QStringLiteral("Preview privately. Show a birthday in one click."),
                                    operator_look::caption(), operator_look::secondary()));

  title_ = new QLineEdit(shelf);
  title_->setPlaceholderText(QStringLiteral("Design name · e.g. Birthday 1"));
  title_->setAccessibleName(QStringLiteral("Design name"));
  // textEdited reports only the user's typing. The setText() in refresh() does not emit it, so a
  // title read from the workspace is not written back.
  connect(title_, &QLineEdit::textEdited, this, [&model](const QString& text) { model.setSceneTitle(text); });
  rows->addWidget(title_);

  save_ = panel_parts::button(
      view,
      [&model] {
        return model.selectedSceneID() ? QStringLiteral("Update saved") : QStringLiteral("Save new");
      },
      [&model] { model.saveCelebration(); });
  save_->setEnabledRule([&model] { return !model.busy(); });
  save_->refresh();
  new_ = panel_parts::button(view, QStringLiteral("New"), [&model] {
    // The draft stays; the next save appends a new design.
    model.setSelectedSceneID(std::nullopt);
    model.setSceneTitle(QString());
  });
  // Hidden without a selection, when saving already appends a new design.
  new_->setShownRule([&model] { return model.selectedSceneID().has_value(); });
  new_->refresh();
  rows->addLayout(panel_parts::row({save_, new_}));

  hint_ = panel_parts::note(QString(), operator_look::caption(), operator_look::secondary(), shelf);
  rows->addWidget(hint_);

  search_ = new QLineEdit(shelf);
  search_->setPlaceholderText(QStringLiteral("Find a birthday or design…"));
  search_->setAccessibleName(QStringLiteral("Find a birthday or design"));
  search_->setClearButtonEnabled(true);
  // textChanged also fires for the setText() in refresh(). The text then equals the stored search,
  // and the comparison ends the round trip before it could call refresh() again.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text == view_.designSearch()) return;
    view_.setDesignSearch(text);
    refresh();
  });
  rows->addWidget(search_);
  rows->addWidget(makeDivider(shelf));

  auto* listColumn = new QVBoxLayout;
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(12);
  empty_ = makeEmptyShelf(view);
  listColumn->addWidget(empty_);
  cardsLayout_->setContentsMargins(0, 0, 0, 0);
  cardsLayout_->setSpacing(12);
  // The cards have a layout of their own, so rebuilding them leaves the empty-shelf widget above
  // alone.
  listColumn->addLayout(cardsLayout_);
  rows->addLayout(listColumn);

  noMatch_ = panel_parts::note(QStringLiteral("No matching designs. Try another name."),
                               operator_look::caption(), operator_look::secondary(), shelf);
  rows->addWidget(noMatch_);
  rows->addStretch(1);
  // The scroll area takes ownership here. Its widget needs its layout before this call, or it
  // would not become visible.
  scroll_->setWidget(shelf);
  outer->addWidget(scroll_, 1);
  status_ = view.statusPanel();
  outer->addWidget(status_);

  connect(&view, &OperatorView::refreshed, this, &DesignsPanel::refresh);
  // Must stay last: refresh() uses the labels, fields and layouts created above, whose pointers
  // have no initial value in the class.
  refresh();
}

void DesignsPanel::refresh() {
  const Workspace& model = view_.model();
  const std::vector<SavedCelebration>& library = model.library();
  // Counts the whole library, not the matches: 12 designs of which 3 match still show 12.
  const QString count = QString::number(qlonglong(library.size()));
  if (count_->text() != count) count_->setText(count);
  // The comparison protects typing: setText() would move the cursor to the end, even for an equal
  // text, while the user edits in the middle of the title.
  if (title_->text() != model.sceneTitle()) title_->setText(model.sceneTitle());
  const QString hint =
      model.outputOpen()
          ? QStringLiteral("Show design replaces only the text/photo overlay. Music videos keep running.")
          : QStringLiteral(
                "Open your programme from Performance once. Then use Show design to switch birthdays.");
  if (hint_->text() != hint) hint_->setText(hint);

  const QString& search = view_.designSearch();
  if (search_->text() != search) search_->setText(search);
  search_->setHidden(library.empty());
  empty_->setHidden(!library.empty());
  const bool anyMatch = std::any_of(library.begin(), library.end(), [&search](const SavedCelebration& d) {
    return matches(d.title, search);
  });
  noMatch_->setHidden(search.isEmpty() || anyMatch);
  rebuildCards();
}

// Describes everything the cards depend on in one string and rebuilds only when it differs from
// the last one. Library order is part of it, so a mere reordering also rebuilds. Anything else a
// card is to show must be added to the string, or its changes will not appear.
void DesignsPanel::rebuildCards() {
  const Workspace& model = view_.model();
  const QString& search = view_.designSearch();
  QString from = search + QLatin1Char('\n') +
                 (model.selectedSceneID() ? model.selectedSceneID()->toString() : QString());
  for (const SavedCelebration& design : model.library()) {
    const auto thumbnail = model.thumbnails().constFind(design.id);
    // For the search "b", no selection and one design without a picture the string is
    // "b\n\n{id}\tBirthday 1\t0". When the thumbnail arrives its cache key replaces the 0, and the
    // card is rebuilt with it.
    from += QLatin1Char('\n') + design.id.toString() + QLatin1Char('\t') + design.title + QLatin1Char('\t') +
            QString::number(thumbnail == model.thumbnails().cend() ? 0 : thumbnail->cacheKey());
  }
  if (built_ && from == builtFrom_) return;
  built_ = true;
  builtFrom_ = from;
  // A card may be going away inside its own menu's action: it leaves the list
  // now and is deleted once that action is over.
  for (SavedDesignCard* card : cards_) {
    // deleteLater() leaves the old card a child of the shelf until the event loop runs, so it is
    // hidden at once to keep it from showing among the new ones.
    card->hide();
    cardsLayout_->removeWidget(card);
    card->deleteLater();
  }
  // From here cards() no longer hands out pointers to cards awaiting deletion.
  cards_.clear();
  for (const SavedCelebration& design : model.library()) {
    if (!matches(design.title, search)) continue;
    auto* card = new SavedDesignCard(view_, design, *canShow_);
    // The card was made without a parent; adding it to the installed layout gives it the shelf
    // widget as its owner.
    cardsLayout_->addWidget(card);
    cards_.push_back(card);
  }
}

}  // namespace glowmark
