#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace glowmark {

// Draws one layer of a preview off the main thread, where decoding a photo or scaling it down
// costs what it costs: one drawing at a time; a request made while one runs waits for it, and a
// newer request replaces one that waits, unseen. Each drawing comes back on the main thread with
// its request's token; the owner keeps what is still current. The drawings run on media threads,
// so that a picture file on a device that stopped answering holds neither the console nor the end
// of the process. Main thread only; nothing comes back once the drawer is gone.
class PreviewPictureDrawer {
 public:
  using Draw = std::function<QImage()>;
  using Landed = std::function<void(quint64 token, const QImage& picture)>;

  // `name` names the drawing threads.
  PreviewPictureDrawer(QString name, Landed landed);
  ~PreviewPictureDrawer();
  PreviewPictureDrawer(const PreviewPictureDrawer&) = delete;
  PreviewPictureDrawer& operator=(const PreviewPictureDrawer&) = delete;

  // `draw` runs on a drawing thread and holds what it needs by value; what it throws gives a
  // null picture.
  void request(quint64 token, Draw draw);
  // Whether a drawing runs or waits.
  bool busy() const;

 private:
  struct Shared;
  static void start(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace glowmark
