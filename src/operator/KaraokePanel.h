#pragma once

#include <QUuid>
#include <QWidget>
#include <vector>

#include "scene/LibraryRecords.h"

class QLineEdit;
class QVBoxLayout;

namespace glowmark {

class OperatorView;
class ToggleBlock;

// The Karaoke panel: the night's singer queue. Songs are added under the typed
// singer name, prepared one at a time as the private draft and removed; the
// karaoke-audio switch (karaoke mode only) decides whether the next Show plays
// the song's audio. Nothing here shows anything by itself, and the queue never
// advances by itself.
class KaraokePanel : public QWidget {
  Q_OBJECT

 public:
  explicit KaraokePanel(OperatorView& view, QWidget* parent = nullptr);

  QLineEdit* singerField() const { return singer_; }
  ToggleBlock* audioSwitch() const { return audio_; }
  // The rows now shown, one per queued entry, in queue order.
  int rowCount() const { return int(rows_.size()); }
  QWidget* row(int index) const { return rows_.at(size_t(index)).widget; }

 private:
  void refreshRows();

  struct Row {
    QUuid id;
    KaraokeEntry entry;
    QWidget* widget = nullptr;
  };
  OperatorView& view_;
  QLineEdit* singer_;
  QVBoxLayout* rowsLayout_;
  ToggleBlock* audio_;
  std::vector<Row> rows_;
};

}  // namespace glowmark
