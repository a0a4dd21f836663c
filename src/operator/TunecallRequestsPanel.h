#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "requests/TunecallRecords.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace glowmark {

class OperatorView;
class RequestDisplayControls;
class TunecallRequestsController;

// The operator's view of the song-request client: without an event connection
// it explains how to connect one and takes the private connection code; with
// one it names the event, lists its requests and shout-outs under four
// filters and a search, offers each request's status actions and private
// preview, and carries the display controls. The client's status line is
// always at the foot. Only the filter and the search text are the panel's own;
// everything else is read from the client on every change.
class TunecallRequestsPanel : public QWidget {
  Q_OBJECT

 public:
  // Hands an address to the user's default browser.
  using OpenAddress = std::function<void(const QUrl&)>;

  TunecallRequestsPanel(OperatorView& view, TunecallRequestsController& requests,
                        OpenAddress openAddress = {}, QWidget* parent = nullptr);

  // The requests that pass a filter ("New", "Queue", "Shoutouts", "All") and
  // then the search text, in the client's order.
  static QList<TunecallRequestItem> filteredItems(const QList<TunecallRequestItem>& items,
                                                  const QString& filter, const QString& query);

  const QString& filter() const { return filter_; }
  void setFilter(const QString& filter);
  const QString& query() const { return query_; }

  // The parts, for tests.
  QStackedWidget* faces() const { return faces_; }
  QLineEdit* codeField() const { return code_; }
  QPushButton* connectButton() const { return connect_; }
  QLineEdit* searchField() const { return search_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* eventLabel() const { return event_; }
  // One card per listed request, in order (those built so far).
  QList<QWidget*> cards() const;
  RequestDisplayControls* displayControls() const { return display_; }

 private:
  QWidget* pairingFace();
  QWidget* connectedFace();
  QWidget* requestRow(const TunecallRequestItem& request);
  void refresh();
  void rebuildList();
  void buildMoreCards();
  void settingsChanged();

  OperatorView& view_;
  QPointer<TunecallRequestsController> requests_;
  OpenAddress openAddress_;
  QString filter_ = QStringLiteral("New");
  QString query_;

  QStackedWidget* faces_ = nullptr;
  QLineEdit* code_ = nullptr;
  QPushButton* connect_ = nullptr;
  QLabel* event_ = nullptr;
  QButtonGroup* inbox_ = nullptr;
  QLineEdit* search_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QList<TunecallRequestItem> listed_;
  int built_ = 0;
  bool listBusy_ = false;
  bool listConnected_ = false;
  RequestDisplayControls* display_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace glowmark
