#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace glowmark {

// What the follow engine's open panel may choose: movies only, and with `directories` also
// folders; several items only with `multiple`.
struct SeratoMediaPanelRequest {
  QString message;
  bool directories = false;
  bool multiple = false;
};

// Shows the open panel modally and answers the chosen locations in the panel's order; none
// when the operator cancelled. Main thread only.
using SeratoMediaPanel = std::function<QList<QUrl>(const SeratoMediaPanelRequest&)>;

// The application's open panel, on Qt's own file dialog (the only one that can choose folders
// and files together).
SeratoMediaPanel seratoDialogMediaPanel();

}  // namespace glowmark
