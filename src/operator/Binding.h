#pragma once

#include <functional>

namespace glowmark {

// A two-way binding to one value of the model: `get` reads it at every refresh,
// `set` is called only for an operator's action.
template <class T>
struct Binding {
  std::function<T()> get;
  std::function<void(const T&)> set;
};

}  // namespace glowmark
