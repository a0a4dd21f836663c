#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace glowmark {

class CloudCompanionPort;

// The operator's panel for the cloud companion: the server origin and the
// one-use pairing code, pairing, a check for scenes, unpairing, a retry of a
// private-cache cleanup that failed, the companion's status line and a fixed
// note on what cloud commands may do. It keeps no state of its own: every
// change the companion publishes redraws it, and every outcome shows in the
// companion's status line.
class CloudPairingView : public QWidget {
  Q_OBJECT

 public:
  explicit CloudPairingView(CloudCompanionPort& cloud, QWidget* parent = nullptr);

  QLineEdit* serverField() const { return server_; }
  QLineEdit* codeField() const { return code_; }
  QPushButton* pairButton() const { return pair_; }
  QPushButton* checkButton() const { return check_; }
  QPushButton* unpairButton() const { return unpair_; }
  QPushButton* retryButton() const { return retry_; }
  QLabel* statusLabel() const { return status_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  CloudCompanionPort& cloud_;
  QWidget* pairedRow_;
  QPushButton* check_;
  QPushButton* unpair_;
  QPushButton* retry_;
  QLineEdit* server_;
  QWidget* codeRow_;
  QLineEdit* code_;
  QPushButton* pair_;
  QLabel* status_;
};

}  // namespace glowmark
