/*
 * Displays the chapters of an offline guide, narrowed by a search field and picked from a chooser.
 * The search field, the chooser and setSearch all end in rebuild, which finds the matching
 * chapters, decides which one to show and either fills the page or puts a message in its place.
 * selected_ holds the chapter asked for, while shown_ holds the one really on display, and the two
 * differ when the search hides the requested one.
 */
#include "operator/UserGuideView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/WheelNeedsFocus.h"
#include "scene/AppBrand.h"

#ifndef GLOWMARK_HOWTO_URL
#define GLOWMARK_HOWTO_URL ""
#endif

namespace glowmark {

namespace {

// The colour goes into the label's own palette, so it holds whatever the view's palette says. Word
// wrap is on for each label made here, and a caller that needs a single line turns it off again.
QLabel* guideText(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* label = makePlainLabel(text, parent);
  label->setFont(font);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

}  // namespace

QString UserGuideView::howToAddress() {
  return QStringLiteral(GLOWMARK_HOWTO_URL);
}

QString UserGuideView::missingGuideMessage(const QString& address) {
  const QString unread = QStringLiteral("The bundled guide could not be loaded.");
  // An address that does not exist would send the operator nowhere mid-show.
  if (address.trimmed().isEmpty()) return unread;
  // The full stop is taken off and put back in front of the address, and the address is trimmed so
  // that the closing stop follows it directly.
  return unread.chopped(1) + QStringLiteral(". See ") + address.trimmed() + QLatin1Char('.');
}

UserGuideView::UserGuideView(const QString& chapter, QWidget* parent)
    : UserGuideView(chapter, GuideContent::load(), parent) {}

// The chapter id is stored unchecked. If no chapter has it, rebuild shows the first match and
// still keeps the id.
UserGuideView::UserGuideView(const QString& chapter, std::optional<GuideContent> guide, QWidget* parent)
    : QWidget(parent), guide_(std::move(guide)), selected_(chapter) {
  // Without this a child widget does not paint its Window colour, and the charcoal set below would
  // not appear.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, AppBrand::charcoal);
  palette.setColor(QPalette::WindowText, AppBrand::ivory);
  setPalette(palette);
  setFont(operator_look::body(13));

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(12);
  stack->addWidget(
      guideText(QStringLiteral("Glowmark How-to Guide"), operator_look::heading(21), AppBrand::ivory, this));
  stack->addWidget(guideText(QStringLiteral("Tasks, tutorials and every control · available offline"),
                             operator_look::caption(), operator_look::secondary(), this));

  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("Search tasks or buttons…"));
  search_->setAccessibleName(QStringLiteral("Search how-to guide"));
  search_->setClearButtonEnabled(false);
  stack->addWidget(search_);
  // textEdited comes from the operator's typing only, not from setText, which is why setSearch
  // calls rebuild itself.
  connect(search_, &QLineEdit::textEdited, this, &UserGuideView::rebuild);

  chooserRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(chooserRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(makePlainLabel(QStringLiteral("Tutorial"), chooserRow_));
  chooser_ = new QComboBox(chooserRow_);
  chooser_->setAccessibleName(QStringLiteral("Tutorial"));
  WheelNeedsFocus::install(chooser_);
  row->addWidget(chooser_, 1);
  stack->addWidget(chooserRow_);
  // activated is sent for a choice made by the operator, not for an index set in code, so the
  // refill in rebuild cannot come back here and overwrite selected_.
  connect(chooser_, &QComboBox::activated, this, [this](int index) {
    selected_ = chooser_->itemData(index).toString();
    rebuild();
  });

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // At the panel's smallest height the page gives way first, never the heading above it.
  scroll_->setMinimumHeight(0);
  stack->addWidget(scroll_, 1);

  message_ = guideText(QString(), font(), operator_look::secondary(), this);
  stack->addWidget(message_);
  filler_ = new QWidget(this);
  // The filler is visible only while the scroll area is hidden. It takes the spare height in its
  // place and keeps the heading, search field and message together at the top.
  filler_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  stack->addWidget(filler_, 1);
  // This has to come last, because rebuild uses the chooser, scroll area, message and filler made
  // above.
  rebuild();
}

QString UserGuideView::search() const {
  return search_->text();
}

void UserGuideView::setSearch(const QString& text) {
  search_->setText(text);
  rebuild();
}

QList<GuideChapter> UserGuideView::matches() const {
  if (!guide_) return {};
  return guide_->matching(search_->text());
}

std::optional<GuideChapter> UserGuideView::shownChapter() const {
  return shown_;
}

// Without a guide matches() is empty, so a missing guide and a search without results take the
// same branch and differ only in the message.
void UserGuideView::rebuild() {
  const QList<GuideChapter> found = matches();
  std::optional<GuideChapter> shown;
  for (const GuideChapter& chapter : found) {
    if (chapter.id == selected_) {
      shown = chapter;
      break;
    }
  }
  // A chapter filtered out (or never there) gives way to the first that matches;
  // the operator's choice is kept for when it matches again.
  if (!shown && !found.isEmpty()) shown = found.first();

  const bool any = shown.has_value();
  chooserRow_->setVisible(any);
  scroll_->setVisible(any);
  message_->setVisible(!any);
  filler_->setVisible(!any);
  if (!any) {
    message_->setText(
        guide_ ? QStringLiteral("No matches. Try a button name such as Eject, Full screen or Take.")
               : missingGuideMessage(howToAddress()));
    // With shown_ empty the next match always differs from it, so the page is filled again when
    // the search finds something.
    shown_.reset();
    return;
  }

  {
    // Clearing and refilling move the current index several times; blocked, the chooser announces
    // none of these passing states.
    const QSignalBlocker blocker(chooser_);
    chooser_->clear();
    for (const GuideChapter& chapter : found) chooser_->addItem(chapter.title, chapter.id);
    chooser_->setCurrentIndex(chooser_->findData(shown->id));
  }
  // Typing that leaves the same chapter on display keeps the page, and with it the reader's scroll
  // position.
  if (shown_ != shown) fillPage(*shown);
  shown_ = shown;
}

// Builds a whole new page for the chapter: title, intro, numbered steps, then the control
// reference. The page has no parent until the scroll area takes ownership of it at the end.
void UserGuideView::fillPage(const GuideChapter& chapter) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("guidePage"));
  auto* stack = new QVBoxLayout(page);
  stack->setContentsMargins(0, 0, 8, 0);
  stack->setSpacing(16);
  const QColor ivory = AppBrand::ivory;
  const QColor secondary = operator_look::secondary();
  stack->addWidget(guideText(chapter.title, operator_look::heading(19), ivory, page));
  stack->addWidget(guideText(chapter.intro, font(), secondary, page));
  for (qsizetype i = 0; i < chapter.steps.size(); ++i) {
    auto* step = new QHBoxLayout;
    step->setSpacing(10);
    QLabel* number =
        guideText(QString::number(i + 1), operator_look::body(13, QFont::DemiBold), AppBrand::gold, page);
    // guideText switched wrapping on; a number such as 10 must stay on one line beside its step.
    number->setWordWrap(false);
    step->addWidget(number, 0, Qt::AlignTop);
    step->addWidget(guideText(chapter.steps[i], font(), ivory, page), 1, Qt::AlignTop);
    stack->addLayout(step);
  }
  stack->addWidget(makeDivider(page));
  stack->addWidget(
      guideText(QStringLiteral("Button and control reference"), operator_look::heading(15), ivory, page));
  for (const GuideControl& control : chapter.controls) {
    auto* entry = new QVBoxLayout;
    entry->setSpacing(5);
    entry->addWidget(guideText(control.label, operator_look::body(12, QFont::Bold), ivory, page));
    entry->addWidget(guideText(control.description, font(), secondary, page));
    stack->addLayout(entry);
  }
  // Takes up the spare height of a short chapter, so that its entries stay together at the top.
  stack->addStretch(1);
  // The page is handed over with its layout complete. From here page_ would point to the deleted
  // page, so it is replaced at once.
  scroll_->setWidget(page);  // the page before is deleted
  page_ = page;
}

}  // namespace glowmark
