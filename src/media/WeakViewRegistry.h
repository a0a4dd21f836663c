#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace glowmark {

// The canvases a picture source pushes into, each held weakly: a view that
// goes away leaves the registry by itself. Each view is registered with how a
// picture is shown in it, so that the source needs to know nothing of the
// view's type. Main thread only.
template <class... Picture>
class WeakViewRegistry {
 public:
  using Show = std::function<void(const Picture&...)>;

  // Adds `view`, or gives an already registered one its new way of showing.
  void add(QObject* view, Show show) {
    prune();
    for (Entry& entry : entries_) {
      if (entry.view == view) {
        entry.show = std::move(show);
        return;
      }
    }
    entries_.push_back({view, std::move(show)});
  }
  // Removes `view` and answers how it was shown (empty when it was not registered).
  Show remove(QObject* view) {
    prune();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->view == view) {
        Show show = std::move(it->show);
        entries_.erase(it);
        return show;
      }
    }
    return {};
  }
  bool contains(const QObject* view) const {
    for (const Entry& entry : entries_)
      if (entry.view && entry.view == view) return true;
    return false;
  }
  // Shows the picture in every view still alive.
  void push(const Picture&... picture) {
    prune();
    // A copy: showing may register or unregister views.
    const std::vector<Entry> now = entries_;
    for (const Entry& entry : now)
      if (entry.view && entry.show) entry.show(picture...);
  }
  // The views still alive.
  int size() const {
    int count = 0;
    for (const Entry& entry : entries_) count += entry.view ? 1 : 0;
    return count;
  }

 private:
  struct Entry {
    QPointer<QObject> view;
    Show show;
  };
  void prune() {
    std::erase_if(entries_, [](const Entry& entry) { return entry.view.isNull(); });
  }
  std::vector<Entry> entries_;
};

}  // namespace glowmark
