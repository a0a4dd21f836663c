#pragma once

#include <QImage>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace glowmark::platform {

struct ReductionDrawing;

// The quarter and the eighth of a movie's pictures, made on the thread that converts them,
// band by band as the rows come out of the conversion, while they are still in the cache, for
// the small canvases that would otherwise read the whole cold picture on the drawing thread.
// Their pixels are exactly those of samplePicture() into the quarter and halvePicture() of
// that into the eighth.
//
// Pictures are made only while someone has asked for them lately (want()), so a movie that only
// a full-size canvas shows costs nothing here. The newest kKept pictures' reductions are kept,
// in buffers drawn into again once nobody holds them: memory stays within kKept quarters and
// eighths, besides those that canvases still hold.
//
// Thread-safe. The lock is held only to pick or publish a buffer, never while scaling, and
// find() never waits for it: a busy or missing reduction is simply not found.
class PictureReductions {
 public:
  // More than the pictures a player converts ahead of the one shown.
  static constexpr int kKept = 8;
  // Pictures made after the last want() before making stops.
  static constexpr int kWantedFor = 30;

  // Makes the reductions of one stream of pictures from their rows as they are converted, top
  // to bottom; a picture whose rows stop coming, or come out of order, is not made. One per
  // converting thread.
  class Maker {
   public:
    explicit Maker(std::shared_ptr<PictureReductions> reductions);
    ~Maker();
    Maker(const Maker&) = delete;
    Maker& operator=(const Maker&) = delete;

    // Rows [firstRow, firstRow + rows) of `picture` are converted; a picture starts at row 0.
    void rows(const QImage& picture, int firstRow, int rows);

   private:
    std::shared_ptr<PictureReductions> reductions_;
    std::unique_ptr<ReductionDrawing> drawing_;
  };

  // Makes the reductions of a whole `picture` (RGB32 or premultiplied ARGB) asked for lately:
  // the quarter for times 2, the quarter and the eighth for times 3.
  void make(const QImage& picture);
  // The reduction of `picture` halved `times` times (2 or 3), if it was made: false otherwise,
  // or when the lock is busy.
  bool find(const QImage& picture, int times, QImage& out) const;
  // Asks for the reduction halved `times` times (2 or 3) of the pictures to come.
  void want(int times);

 private:
  struct Made {
    qint64 key = 0;  // the picture's cache key; 0 while empty or being drawn
    quint64 order = 0;
    bool drawing = false;
    bool hasEighth = false;
    QImage quarter, eighth;
  };
  bool begin(const QImage& picture, ReductionDrawing& drawing);
  void finish(ReductionDrawing& drawing, bool made);

  mutable std::mutex mutex_;
  std::array<Made, kKept> made_;
  quint64 order_ = 0;
  // Per reduction (quarter, eighth): pictures made since it was last asked for.
  std::array<std::atomic<int>, 2> sinceAsked_{kWantedFor, kWantedFor};
};

}  // namespace glowmark::platform
