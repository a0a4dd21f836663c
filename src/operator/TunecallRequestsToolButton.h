#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "workspace/ports/SongRequestsPort.h"

class QPushButton;

namespace glowmark {

// The console's button for the song-request panel: "Requests", or "Requests "
// and the number of new requests (at most 99), tinted with the accent while
// there are new requests and gray otherwise. It follows the request client
// itself, so it redraws when requests arrive.
class TunecallRequestsToolButton : public QWidget {
  Q_OBJECT

 public:
  TunecallRequestsToolButton(SongRequestsPort& requests, std::function<void()> action,
                             QWidget* parent = nullptr);

  QPushButton* button() const { return button_; }
  // "Requests", or "Requests " and the count capped at 99.
  static QString label(int newRequests);

 private:
  void refresh();

  QPointer<SongRequestsPort> requests_;
  QPushButton* button_;
  bool hadNew_ = false;
  bool polished_ = false;
};

}  // namespace glowmark
