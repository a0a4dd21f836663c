#pragma once

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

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

// The open panel of video access, on Qt's own file dialog (the only one that can choose
// folders and files together). It opens in the user's videos folder, says what it is for in
// its own text, and keeps no history file. Open takes the selected rows and whatever names
// are typed; with nothing chosen it takes nothing. With folders allowed, the folder on show
// can be granted as a whole, but only through the button beside the line that names it;
// without, a chosen folder is opened instead.
class SeratoMediaDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit SeratoMediaDialog(const SeratoMediaPanelRequest& request, QWidget* parent = nullptr);

  // What the panel ended with; empty until it was accepted.
  const QList<QUrl>& chosen() const { return chosen_; }
  QLabel* messageLabel() const { return message_; }
  // The line and button that grant the folder on show; none without folders.
  QLabel* folderLine() const { return folderLine_; }
  QPushButton* grantFolderButton() const { return grantFolder_; }
  // What keeps Open from taking the typed names; hidden while nothing does.
  QLabel* problemLine() const { return problem_; }

  void accept() override;
  // Takes the folder on show, as named by the folder line.
  void grantShownFolder();

 private:
  QList<QUrl> selectedRows() const;
  // The names in the file-name field, resolved in the folder on show; none (and
  // the problem line says which) when one of them names nothing.
  std::optional<QList<QUrl>> typedNames();
  void showFolder();
  void finish(QList<QUrl> chosen);

  SeratoMediaPanelRequest request_;
  QList<QUrl> chosen_;
  QLabel* message_ = nullptr;
  QLabel* folderLine_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* grantFolder_ = nullptr;
};

// The application's open panel: the dialog above, modal.
SeratoMediaPanel seratoDialogMediaPanel();

}  // namespace glowmark
