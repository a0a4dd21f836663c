#pragma once

// Reads pixels off an X server's screens the way an outside observer does, from a connection of
// its own: what the server holds is what was painted and flushed, whatever the program believes.
// One probe per thread.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QPoint>
#include <optional>
#include <vector>

namespace glowmark::bench {

class XScreenProbe {
 public:
  // Null or empty `display`: the DISPLAY of the environment.
  explicit XScreenProbe(const char* display = nullptr) : display_(XOpenDisplay(display)) {}
  ~XScreenProbe() {
    if (display_) XCloseDisplay(display_);
  }
  XScreenProbe(const XScreenProbe&) = delete;
  XScreenProbe& operator=(const XScreenProbe&) = delete;

  bool isOpen() const { return display_ != nullptr; }

  // The frame code of a coded movie (support/CodedMovie.h) shown with its top-left corner at
  // `origin` of X screen `screen`, `scale` times its own size: one row of pixels through the
  // middle of the boxes. None when a box is neither clearly black nor clearly white (a blend, a
  // scaled edge, something else on screen).
  std::optional<int> frameCode(int screen, QPoint origin, double scale, int bits, int boxWidth) {
    if (!display_ || screen < 0 || screen >= ScreenCount(display_)) return std::nullopt;
    const int y = origin.y() + int(40 * scale);
    const int width = int(bits * boxWidth * scale) + 1;
    XImage* row = XGetImage(display_, RootWindow(display_, screen), origin.x(), y, unsigned(width), 1,
                            AllPlanes, ZPixmap);
    if (!row) return std::nullopt;
    int code = 0;
    bool clear = true;
    for (int bit = 0; bit < bits && clear; ++bit) {
      const int x = int((bit * boxWidth + boxWidth / 2) * scale);
      const unsigned long pixel = XGetPixel(row, std::min(x, width - 1), 0);
      const int green = int((pixel >> 8) & 0xFF);
      if (green > 192)
        code |= 1 << bit;
      else if (green >= 64)
        clear = false;
    }
    XDestroyImage(row);
    if (!clear) return std::nullopt;
    return code;
  }

 private:
  Display* display_;
};

}  // namespace glowmark::bench
