#include "checks/CheckOutput.h"

#include <QByteArray>
#include <cstdlib>

namespace glowmark::checks {

namespace {

void writeLine(std::FILE* stream, const QString& line) {
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

void CheckOutput::pass(const QString& text) {
  ++passed_;
  writeLine(out_, QStringLiteral("PASS: ") + text);
}

void CheckOutput::fail(const QString& text) {
  std::fflush(out_);
  writeLine(err_, QStringLiteral("FAIL: ") + text);
  // Without running destructors: threads of the run may still be busy, and
  // the status must be 1 whatever they do.
  std::_Exit(1);
}

void CheckOutput::check(bool condition, const QString& text) {
  if (!condition) fail(text);
  pass(text);
}

void CheckOutput::summary(const QString& name) {
  writeLine(out_, name + QStringLiteral(": ") + QString::number(passed_) + QStringLiteral(" checks passed"));
}

}  // namespace glowmark::checks
