/*
 * Keeps each module's name, panel size and menu key together in one switch, from which the public
 * functions each read one part. The reverse lookup compares against the same names, so a name and
 * its module cannot drift apart.
 */
#include "operator/OperatorModule.h"

namespace glowmark {

namespace {

struct ModuleRow {
  const char* rawValue;
  QSize size;
  QKeyCombination key;
};

// There is no default case, so compilers that check enum switches can warn when a new module has
// no row.
ModuleRow row(OperatorModule module) {
  switch (module) {
    case OperatorModule::requests:
      return {"Requests", {430, 760}, Qt::CTRL | Qt::SHIFT | Qt::Key_R};
    case OperatorModule::text:
      return {"Text", {380, 720}, Qt::CTRL | Qt::Key_2};
    case OperatorModule::images:
      return {"Images", {400, 470}, Qt::CTRL | Qt::Key_3};
    case OperatorModule::designs:
      return {"Designs", {380, 620}, Qt::CTRL | Qt::Key_4};
    case OperatorModule::karaoke:
      return {"Karaoke", {430, 480}, Qt::CTRL | Qt::Key_5};
    case OperatorModule::output:
      return {"Output", {450, 450}, Qt::CTRL | Qt::Key_6};
    case OperatorModule::setup:
      return {"Setup", {460, 620}, Qt::CTRL | Qt::Key_7};
    case OperatorModule::mix:
      return {"Mix FX", {380, 520}, Qt::CTRL | Qt::Key_9};
    case OperatorModule::video:
      return {"Guest video", {420, 520}, Qt::CTRL | Qt::Key_0};
    case OperatorModule::help:
      return {"How to", {700, 700}, Qt::CTRL | Qt::Key_Question};
    case OperatorModule::camera:
      return {"Camera", {440, 730}, Qt::CTRL | Qt::SHIFT | Qt::Key_C};
  }
  // Reached only by a value outside the enum: an empty name and an invalid size.
  return {"", {}, {}};
}

}  // namespace

QString rawValue(OperatorModule module) {
  return QString::fromUtf8(row(module).rawValue);
}

std::optional<OperatorModule> operatorModuleFromRawValue(QStringView text) {
  // Finds only modules listed in allOperatorModules; a new one needs an entry there as well as a
  // row.
  for (OperatorModule module : allOperatorModules)
    if (text == rawValue(module)) return module;
  return std::nullopt;
}

QSize preferredSize(OperatorModule module) {
  return row(module).size;
}

QKeySequence windowMenuShortcut(OperatorModule module) {
  return QKeySequence(row(module).key);
}

}  // namespace glowmark
