#pragma once

#include <QString>
#include <cstdio>
#include <exception>
#include <functional>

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
  // Passes with `text` when `operation` throws (the error is dropped); fails
  // with `failure` when it returns.
  void refused(const std::function<void()>& operation, const QString& text, const QString& failure);
  // The closing line: "<name>: <n> checks passed".
  void summary(const QString& name);
  // The closing line of the runs whose summary starts with the count: "<n>" and `text`.
  void countedSummary(const QString& text);
  // A line that is no assertion (a measurement), standard output flushed after it.
  void note(const QString& line);

  int passed() const { return passed_; }

 private:
  std::FILE* out_;
  std::FILE* err_;
  int passed_ = 0;
};

// How a thrown error reads in a FAIL line: the general error as its case and
// message ("message(\"…\")"), a file error by its description (the file's
// name, never its path), anything else by what() it says.
QString thrownDescription(const std::exception_ptr& error);

}  // namespace glowmark::checks
