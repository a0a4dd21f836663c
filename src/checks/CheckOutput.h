#pragma once

#include <QString>
#include <cstdio>

namespace glowmark::checks {

// The output of a command-line check mode: one "PASS: " line on standard
// output per assertion that held; at the first that did not, standard output
// is flushed, one "FAIL: " line goes to standard error and the process ends
// with status 1. Texts never carry credentials, guest text or file paths.
class CheckOutput {
 public:
  explicit CheckOutput(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

  void pass(const QString& text);
  [[noreturn]] void fail(const QString& text);
  // Passes or fails with the same text.
  void check(bool condition, const QString& text);
  // The closing line: "<name>: <n> checks passed".
  void summary(const QString& name);

  int passed() const { return passed_; }

 private:
  std::FILE* out_;
  std::FILE* err_;
  int passed_ = 0;
};

}  // namespace glowmark::checks
