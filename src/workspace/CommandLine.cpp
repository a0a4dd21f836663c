#include "workspace/CommandLine.h"

#include <QFile>

namespace glowmark::command_line {

QStringList argumentsOf(int argc, char** argv) {
  QStringList arguments;
  arguments.reserve(argc);
  // Arguments are mostly paths: decode them the way the file system names them.
  for (int i = 0; i < argc; ++i) arguments.append(QFile::decodeName(argv[i]));
  return arguments;
}

bool isPresent(const QStringList& arguments, const QString& name) {
  return arguments.contains(name);
}

std::optional<QStringList> operandsOf(const QStringList& arguments, const QString& name, int count) {
  const qsizetype at = arguments.indexOf(name);
  if (at < 0 || count < 0 || arguments.size() - at - 1 < count) return std::nullopt;
  return arguments.mid(at + 1, count);
}

}  // namespace glowmark::command_line
