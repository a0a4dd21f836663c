#pragma once

#include <QUuid>
#include <QWidget>
#include <vector>

#include "scene/LibraryRecords.h"

class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace glowmark {

class ButtonBlock;
class FollowProjection;
class OperatorView;
class StatusStrip;

// One saved design on the shelf: its thumbnail, title, "Preview", "Show
// design" and the menu with "Duplicate" and "Delete saved design".
class SavedDesignCard : public QWidget {
  Q_OBJECT

 public:
  SavedDesignCard(OperatorView& view, const SavedCelebration& design, FollowProjection& canShow,
                  QWidget* parent = nullptr);

  const QUuid& id() const { return id_; }
  bool selected() const { return selected_; }
  QLabel* title() const { return title_; }
  QLabel* thumbnail() const { return thumbnail_; }
  ButtonBlock* previewButton() const { return preview_; }
  ButtonBlock* showButton() const { return show_; }
  QMenu* menu() const { return menu_; }

  // Disabled while the output is closed or the workspace busy; in the follow
  // mode enabled only while the follow engine can show or a guest loop plays.
  static bool showEnabled(bool outputOpen, bool busy, PerformanceMode mode, bool canShow, bool guestActive);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QUuid id_;
  bool selected_ = false;
  QLabel* thumbnail_ = nullptr;
  QLabel* title_ = nullptr;
  ButtonBlock* preview_ = nullptr;
  ButtonBlock* show_ = nullptr;
  QMenu* menu_ = nullptr;
};

// The Designs panel: the celebration shelf of saved designs, with the title
// field, Save new / Update saved, the search and the cards, which scroll
// together above the status strip. Its one piece of state is the operator
// view's search text.
class DesignsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit DesignsPanel(OperatorView& view, QWidget* parent = nullptr);

  // The designs whose title holds the search text, letter case aside; all for an empty search.
  static bool matches(const QString& title, const QString& search);

  QLabel* count() const { return count_; }
  QLineEdit* titleField() const { return title_; }
  ButtonBlock* saveButton() const { return save_; }
  ButtonBlock* newButton() const { return new_; }
  QLabel* hint() const { return hint_; }
  QLineEdit* searchField() const { return search_; }
  QWidget* emptyShelf() const { return empty_; }
  QLabel* noMatch() const { return noMatch_; }
  // The scrolling shelf: everything above the status strip.
  QScrollArea* list() const { return scroll_; }
  StatusStrip* statusStrip() const { return status_; }
  const std::vector<SavedDesignCard*>& cards() const { return cards_; }

 private:
  void refresh();
  void rebuildCards();

  OperatorView& view_;
  FollowProjection* canShow_;
  QLabel* count_;
  QLineEdit* title_;
  ButtonBlock* save_;
  ButtonBlock* new_;
  QLabel* hint_;
  QLineEdit* search_;
  QScrollArea* scroll_;
  QVBoxLayout* cardsLayout_;
  QWidget* empty_;
  QLabel* noMatch_;
  StatusStrip* status_;
  std::vector<SavedDesignCard*> cards_;
  // What the cards were built from, so that a refresh rebuilds them only when it changed.
  QString builtFrom_;
  bool built_ = false;
};

}  // namespace glowmark
