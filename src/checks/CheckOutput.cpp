/*
 * Writes the result lines of a check run and counts the passes for the closing line. Each line is
 * flushed as it is written, so ending the process without cleanup loses none of them. A failed
 * check does not return, so later steps may rely on what earlier ones established.
 */
#include "checks/CheckOutput.h"

#include <QByteArray>
#include <cstdlib>

#include "platform/files/FileError.h"
#include "scene/RizirazavError.h"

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
  // Flushed before the error line, so the passes come first when both streams share one
  // destination.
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

void CheckOutput::refused(const std::function<void()>& operation, const QString& text,
                          const QString& failure) {
  try {
    operation();
  } catch (...) {
    // Anything thrown counts as a refusal, whatever its type.
    pass(text);
    return;
  }
  fail(failure);
}

void CheckOutput::summary(const QString& name) {
  writeLine(out_, name + QStringLiteral(": ") + QString::number(passed_) + QStringLiteral(" checks passed"));
}

void CheckOutput::countedSummary(const QString& text) {
  writeLine(out_, QString::number(passed_) + text);
}

void CheckOutput::note(const QString& line) {
  writeLine(out_, line);
}

// The pointer must hold an exception, since rethrowing an empty one is undefined. The handlers run
// from the specific types to the general one, because the first match wins.
QString thrownDescription(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RizirazavError& thrown) {
    return QStringLiteral("message(\"") + thrown.errorDescription() + QStringLiteral("\")");
  } catch (const platform::FileError& thrown) {
    return thrown.localizedDescription();
  } catch (const std::exception& thrown) {
    return QString::fromUtf8(thrown.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace glowmark::checks
