#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "operator/GuideContent.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace glowmark {

// The How to panel: the offline guide with a search over its chapters, a
// chooser of the chapters that match and the page of the one on display. It
// reads its file once when made and changes nothing anywhere else. A new guide
// request makes a new view, so the search starts empty at the requested chapter.
class UserGuideView : public QWidget {
  Q_OBJECT

 public:
  // The guide as load() finds it, or as given (tests).
  explicit UserGuideView(const QString& chapter, QWidget* parent = nullptr);
  UserGuideView(const QString& chapter, std::optional<GuideContent> guide, QWidget* parent = nullptr);

  // The how-to web page the build names; empty when it names none.
  static QString howToAddress();
  // What the panel says when it has no guide: the address, when there is one.
  static QString missingGuideMessage(const QString& address);

  const std::optional<GuideContent>& guide() const { return guide_; }
  const QString& selected() const { return selected_; }
  QString search() const;
  void setSearch(const QString& text);
  // The chapters that match the search, in file order.
  QList<GuideChapter> matches() const;
  // The chapter on display; none while nothing matches.
  std::optional<GuideChapter> shownChapter() const;

  QLineEdit* searchField() const { return search_; }
  QComboBox* chooser() const { return chooser_; }
  QWidget* page() const { return page_; }
  QLabel* message() const { return message_; }

 private:
  void rebuild();
  void fillPage(const GuideChapter& chapter);

  std::optional<GuideContent> guide_;
  QString selected_;
  QLineEdit* search_;
  QWidget* chooserRow_;
  QComboBox* chooser_;
  QScrollArea* scroll_;
  QWidget* page_ = nullptr;
  QLabel* message_;
  QWidget* filler_;
  std::optional<GuideChapter> shown_;
};

}  // namespace glowmark
