/*
 * Connects the operator to an event's guest requests, then lists them and passes the operator's
 * decisions to the client. Two faces share a stack, and the presence of a credential decides which
 * one shows. Presses and typing call the client, whose change signals lead back to refresh(),
 * which copies the client's state into the widgets. That method rebuilds the cards only when the
 * filtered requests, the busy state or the connection differ from those the list was built with.
 * Cards are made in batches as the operator scrolls.
 */
#include "operator/TunecallRequestsPanel.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/PanelParts.h"
#include "operator/RequestDisplayControls.h"
#include "requests/TunecallRequestsController.h"
#include "scene/AppBrand.h"

namespace glowmark {

namespace {

// These words are the button captions and also the keys that passesFilter, rebuildList and the
// request buttons compare or set, so a renamed filter must be changed in each of those places.
const QStringList kFilters{QStringLiteral("New"), QStringLiteral("Queue"), QStringLiteral("Shoutouts"),
                           QStringLiteral("All")};
// Cards are made as the list scrolls towards them, this many at a time.
constexpr int kCardBatch = 24;

QLabel* plain(const QString& value, const QFont& font, const QColor& color, QWidget* parent) {
  return panel_parts::note(value, font, color, parent);
}

// "New" takes pending requests of either kind, while "Queue" takes songs alone: an accepted song
// passes, an accepted shout-out does not. A name not tested here lets everything through, which is
// how "All" works.
bool passesFilter(const TunecallRequestItem& item, const QString& filter) {
  if (filter == QLatin1String("New")) return item.status == QLatin1String("pending");
  if (filter == QLatin1String("Queue"))
    return item.kind == QLatin1String("song") &&
           (item.status == QLatin1String("accepted") || item.status == QLatin1String("coming_up") ||
            item.status == QLatin1String("playing"));
  if (filter == QLatin1String("Shoutouts")) return item.kind == QLatin1String("shoutout");
  return true;
}

// A match in one of the four fields is enough, anywhere in the text and in either case: "moon"
// finds the title "Blue Moon".
bool passesSearch(const TunecallRequestItem& item, const QString& query) {
  if (query.isEmpty()) return true;
  for (const QString* text : {&item.title, &item.artist, &item.message, &item.requesterName})
    if (text->contains(query, Qt::CaseInsensitive)) return true;
  return false;
}

// A request's card: white at 4 % on a rounded rectangle.
class RequestCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    // An alpha of 10 out of 255 is about 3.9 %.
    painter.fillPath(shape, QColor(255, 255, 255, 10));
  }
};

}  // namespace

// Both rebuildList and refresh call this, so the list on screen and the one it is checked against
// are always made by the same rules.
QList<TunecallRequestItem> TunecallRequestsPanel::filteredItems(const QList<TunecallRequestItem>& items,
                                                                const QString& filter, const QString& query) {
  QList<TunecallRequestItem> shown;
  for (const TunecallRequestItem& item : items)
    if (passesFilter(item, filter) && passesSearch(item, query)) shown.append(item);
  return shown;
}

// The client is held by a pointer that turns null when the client is destroyed, which is why the
// handlers test it before each use. The faces must exist before the closing refresh, which writes
// to their widgets.
TunecallRequestsPanel::TunecallRequestsPanel(OperatorView& view, TunecallRequestsController& requests,
                                             OpenAddress openAddress, QWidget* parent)
    : QWidget(parent), view_(view), requests_(&requests), openAddress_(std::move(openAddress)) {
  if (!openAddress_) openAddress_ = [](const QUrl& address) { QDesktopServices::openUrl(address); };
  QVBoxLayout* rows = panel_parts::column(this, 12);
  rows->setContentsMargins(16, 16, 16, 16);
  rows->addWidget(plain(QStringLiteral("TUNECALL · GUEST REQUESTS"), operator_look::caption(QFont::Bold),
                        AppBrand::gold, this));
  faces_ = new QStackedWidget(this);
  // The order is relied on: refresh selects index 0 without a credential and index 1 with one.
  faces_->addWidget(pairingFace());
  faces_->addWidget(connectedFace());
  rows->addWidget(faces_);
  status_ = plain(QString(), operator_look::caption(), operator_look::secondary(), this);
  rows->addWidget(status_);

  // Signals without parameters share one pointer type, so a single loop can connect them. A signal
  // with an argument would need its own connection.
  for (void (TunecallRequestsController::*signal)() :
       {&TunecallRequestsController::codeChanged, &TunecallRequestsController::previewImageChanged,
        &TunecallRequestsController::itemsChanged, &TunecallRequestsController::credentialChanged,
        &TunecallRequestsController::statusChanged, &TunecallRequestsController::busyChanged,
        &TunecallRequestsController::connectedChanged, &TunecallRequestsController::showingChanged,
        &TunecallRequestsController::selectedChanged, &TunecallRequestsController::settingsChanged})
    connect(&requests, signal, this, &TunecallRequestsPanel::refresh);
  // This signal now has two slots. Qt calls them in the order of connection, so the widgets are
  // refreshed before the owner is told.
  connect(&requests, &TunecallRequestsController::settingsChanged, this,
          &TunecallRequestsPanel::settingsChanged);
  connect(&view, &OperatorView::refreshed, this, &TunecallRequestsPanel::refresh);
  refresh();
}

// Sets code_ and connect_, which refresh uses without a test. The face is made without a parent
// because the stack takes ownership when it is added.
QWidget* TunecallRequestsPanel::pairingFace() {
  auto* face = new QWidget;
  QVBoxLayout* rows = panel_parts::column(face, 12);
  rows->addWidget(
      plain(QStringLiteral("In Tunecall, open your live event → Connect Glowmark. Paste its private "
                           "connection code here."),
            operator_look::body(12), palette().color(QPalette::WindowText), face));
  auto* open = new QPushButton(QStringLiteral("Open Tunecall"), face);
  connect(open, &QPushButton::clicked, this, [this] {
    if (requests_) openAddress_(requests_->djPage());
  });
  rows->addLayout(panel_parts::row({open}));
  code_ = new QLineEdit(face);
  // The code is private, so the field shows masking characters in place of what is typed.
  code_->setEchoMode(QLineEdit::Password);
  code_->setPlaceholderText(QStringLiteral("Private connection code"));
  code_->setAccessibleName(QStringLiteral("Private connection code"));
  // Every edit goes to the client as typed; Return does not connect.
  connect(code_, &QLineEdit::textEdited, this, [this](const QString& typed) {
    if (requests_) requests_->setCode(typed);
  });
  rows->addWidget(code_);
  connect_ = new QPushButton(QStringLiteral("Connect event"), face);
  connect(connect_, &QPushButton::clicked, this, [this] {
    if (requests_) requests_->pair();
  });
  rows->addLayout(panel_parts::row({connect_}));
  rows->addWidget(
      plain(QStringLiteral("Guests use your existing Tunecall QR. This code is only for your computer, "
                           "not for guests."),
            operator_look::caption(), operator_look::secondary(), face));
  rows->addStretch(1);
  return face;
}

// Creates the event label, filter buttons, search field, card list and display controls kept as
// members. It may dereference the client because it runs from the constructor, just after the
// pointer is set.
QWidget* TunecallRequestsPanel::connectedFace() {
  auto* face = new QWidget;
  QVBoxLayout* rows = panel_parts::column(face, 12);
  event_ = plain(QString(), operator_look::heading(15), palette().color(QPalette::WindowText), face);
  rows->addWidget(event_);
  auto* guestQR = new QPushButton(QStringLiteral("Open guest QR"), face);
  connect(guestQR, &QPushButton::clicked, this, [this] {
    if (!requests_) return;
    // Without a guest page the press does nothing.
    if (const std::optional<QUrl> page = requests_->guestPage()) openAddress_(*page);
  });
  auto* disconnect = new QPushButton(QStringLiteral("Disconnect"), face);
  connect(disconnect, &QPushButton::clicked, this, [this] {
    if (requests_) requests_->disconnect();
  });
  rows->addLayout(panel_parts::row({guestQR, disconnect}));

  auto* inboxRow = new QWidget(face);
  auto* segments = new QHBoxLayout(inboxRow);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  segments->addWidget(makePlainLabel(QStringLiteral("Inbox"), inboxRow));
  segments->addSpacing(8);
  inbox_ = new QButtonGroup(this);
  inbox_->setExclusive(true);
  for (const QString& filter : kFilters) {
    auto* segment = new QPushButton(filter, inboxRow);
    segment->setCheckable(true);
    segment->setAccessibleName(QStringLiteral("Inbox ") + filter);
    segment->setProperty("small", true);
    inbox_->addButton(segment);
    segments->addWidget(segment);
    // The click signal comes from a press and not from setChecked, so marking the current segment
    // in rebuildList does not set the filter again.
    connect(segment, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
  }
  segments->addStretch(1);
  rows->addWidget(inboxRow);

  search_ = new QLineEdit(face);
  search_->setPlaceholderText(QStringLiteral("Find a song or message"));
  search_->setAccessibleName(QStringLiteral("Find a song or message"));
  // This signal reports typing, not text set by code, so the query follows the operator's edits
  // alone.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& typed) {
    query_ = typed;
    rebuildList();
  });
  rows->addWidget(search_);

  list_ = new QWidget(face);
  // Holds nothing but request cards: cards() reports each widget in it as a card, and rebuildList
  // deletes them all.
  listLayout_ = panel_parts::column(list_, 8);
  rows->addWidget(list_);
  rows->addWidget(makeDivider(face));
  display_ = new RequestDisplayControls(view_, *requests_, face);
  rows->addWidget(display_);
  return face;
}

void TunecallRequestsPanel::setFilter(const QString& filter) {
  filter_ = filter;
  rebuildList();
}

// Builds one card from a snapshot of the request. The buttons keep their own copy, so a press acts
// on the request as the card showed it, even if the client's list has changed since.
QWidget* TunecallRequestsPanel::requestRow(const TunecallRequestItem& request) {
  auto* card = new RequestCard(list_);
  card->setProperty("requestId", request.id);
  QVBoxLayout* lines = panel_parts::column(card, 6);
  lines->setContentsMargins(10, 10, 10, 10);
  const bool song = request.kind == QLatin1String("song");
  const QColor ink = palette().color(QPalette::WindowText);
  // A song is headed by its title, with "artist · requester" below; a shout-out is headed by its
  // message, with the requester alone below.
  lines->addWidget(
      plain(song ? request.title : request.message, operator_look::body(12, QFont::Bold), ink, card));
  lines->addWidget(
      plain(song ? request.artist + QStringLiteral(" · ") + request.requesterName : request.requesterName,
            operator_look::caption(), operator_look::secondary(), card));
  lines->addWidget(plain(request.statusLabel(), operator_look::caption(), AppBrand::gold, card));

  auto* actions = new QWidget(card);
  auto* buttons = new QHBoxLayout(actions);
  buttons->setContentsMargins(0, 0, 0, 0);
  // Fixed when the card is made, so a change of busy or connected state has to rebuild the list
  // for the buttons to follow.
  const bool enabled = requests_ && requests_->connected() && !requests_->busy();
  const auto addButton = [&](const QString& label, std::function<void()> pressed) {
    auto* button = new QPushButton(label, actions);
    button->setFont(operator_look::caption());
    button->setProperty("small", true);
    button->setEnabled(enabled);
    connect(button, &QPushButton::clicked, this, std::move(pressed));
    buttons->addWidget(button);
  };
  for (const TunecallRequestItem::Action& action : request.nextActions()) {
    addButton(action.label, [this, request, status = action.status] {
      if (!requests_) return;
      // The change may end after the panel is gone. The guarded pointer is then null and the
      // callback returns without touching the panel.
      const QPointer<TunecallRequestsPanel> panel(this);
      requests_->update(request, status, [panel, status] {
        // However the change ended, accepting turns the inbox to where the request went.
        if (!panel) return;
        // A press that sets another status leaves the filter alone.
        if (status == QLatin1String("accepted")) panel->setFilter(QStringLiteral("Queue"));
        if (status == QLatin1String("acknowledged")) panel->setFilter(QStringLiteral("Shoutouts"));
      });
    });
  }
  if (request.canDisplay)
    addButton(QStringLiteral("Preview"), [this, request] {
      if (requests_) requests_->preview(request);
    });
  buttons->addStretch(1);
  lines->addWidget(actions);
  // Display consent is a separate flag from canDisplay, which decides above whether a preview is
  // offered.
  if (!song && !request.displayConsent)
    lines->addWidget(plain(QStringLiteral("Private message · no screen consent"), operator_look::caption2(),
                           operator_look::secondary(), card));
  return card;
}

QList<QWidget*> TunecallRequestsPanel::cards() const {
  QList<QWidget*> made;
  for (int i = 0; i < listLayout_->count(); ++i)
    if (QWidget* card = listLayout_->itemAt(i)->widget()) made.append(card);
  return made;
}

void TunecallRequestsPanel::rebuildList() {
  if (!requests_) return;
  // The list, busy state and connection are stored together as a record of what the cards show;
  // refresh compares against them to decide on a rebuild.
  listed_ = filteredItems(requests_->items(), filter_, query_);
  listBusy_ = requests_->busy();
  listConnected_ = requests_->connected();
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    // A layout item does not own its widget, so both are deleted, the widget first because the
    // item is what leads to it.
    delete item->widget();
    delete item;
  }
  // Must be reset before building, or the new list would start at the old position and miss its
  // first cards.
  built_ = 0;
  buildMoreCards();
  for (QAbstractButton* segment : inbox_->buttons()) {
    // Keeps the segment quiet while its mark is set from the filter, which may have been changed
    // by code instead of a press.
    const QSignalBlocker blocker(segment);
    segment->setChecked(segment->text() == filter_);
  }
}

void TunecallRequestsPanel::buildMoreCards() {
  // With 50 requests listed, successive calls reach 24, 48 and 50. After that the end equals the
  // count built and nothing is added.
  const int end = std::min(int(listed_.size()), built_ + kCardBatch);
  for (; built_ < end; ++built_) listLayout_->addWidget(requestRow(listed_.at(built_)));
}

// Brings every widget in line with the client and may run at any time, so each step has to be
// harmless when repeated.
void TunecallRequestsPanel::refresh() {
  if (!requests_) return;
  const TunecallRequestsController& client = *requests_;
  faces_->setCurrentIndex(client.credential() ? 1 : 0);
  // The stack is as tall as the face it shows.
  for (int i = 0; i < faces_->count(); ++i)
    faces_->widget(i)->setSizePolicy(
        QSizePolicy::Preferred, i == faces_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  // Setting the text moves the cursor to the end, so a field that already agrees is left alone;
  // otherwise typing in the middle of the code would be disturbed.
  if (code_->text() != client.code()) code_->setText(client.code());
  connect_->setEnabled(!client.busy() && !client.code().isEmpty());
  event_->setText(client.credential() ? client.credential()->eventName : QString());
  status_->setText(client.status());
  // Compares after filtering, so a change to a request the filter hides does not discard the cards
  // built so far. Busy and connected count too, because the cards' buttons were enabled from them.
  if (!(filteredItems(client.items(), filter_, query_) == listed_) || listBusy_ != client.busy() ||
      listConnected_ != client.connected())
    rebuildList();
  display_->refresh();

  // More cards as the panel's scroll view nears the end of those made.
  if (QScrollArea* scroll = view_.scrollArea(); scroll && !property("followsScroll").toBool()) {
    // Marks the scroll bar as connected. Without it each refresh would add another handler; the
    // attempt is repeated until the view has a scroll area.
    setProperty("followsScroll", true);
    // Builds the next batch within one viewport height of the end: with a maximum of 2000 and a
    // viewport of 600, from 1400 onwards.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, scroll](int value) {
      if (built_ < listed_.size() &&
          value >= scroll->verticalScrollBar()->maximum() - scroll->viewport()->height())
        buildMoreCards();
    });
  }
}

// Passes the change on only while the panel is visible and a handler has been set.
void TunecallRequestsPanel::settingsChanged() {
  // The owner learns of a change of the display settings only here, and saves them.
  if (requests_ && isVisible() && requests_->onSettingsChanged) requests_->onSettingsChanged();
}

}  // namespace glowmark
