#pragma once

#include <QKeySequence>
#include <QSize>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace glowmark {

// The eleven operator modules, each with its own floating panel. The
// declaration order is the order of the Window menu.
enum class OperatorModule {
  requests,
  text,
  images,
  designs,
  karaoke,
  output,
  setup,
  mix,
  video,
  help,
  camera,
};

inline constexpr std::array<OperatorModule, 11> allOperatorModules{
    OperatorModule::requests, OperatorModule::text,   OperatorModule::images, OperatorModule::designs,
    OperatorModule::karaoke,  OperatorModule::output, OperatorModule::setup,  OperatorModule::mix,
    OperatorModule::video,    OperatorModule::help,   OperatorModule::camera,
};

// Every module but Guest video and How to, in the same order: the console's module strip.
inline constexpr std::array<OperatorModule, 9> toolstripOperatorModules{
    OperatorModule::requests, OperatorModule::text,    OperatorModule::images,
    OperatorModule::designs,  OperatorModule::karaoke, OperatorModule::output,
    OperatorModule::setup,    OperatorModule::mix,     OperatorModule::camera,
};

// The module's identity, its Window menu title, the end of its panel title and
// its console button's text ("Mix FX", "How to").
QString rawValue(OperatorModule module);
// Exactly the eleven raw values, letter case included; anything else is no module.
std::optional<OperatorModule> operatorModuleFromRawValue(QStringView text);
// The preferred panel content size in points, an upper bound on small screens.
QSize preferredSize(OperatorModule module);
// The Window menu's key for the module: Ctrl with a digit or "?", Ctrl+Shift
// with a letter for Requests and Camera.
QKeySequence windowMenuShortcut(OperatorModule module);

inline size_t qHash(OperatorModule module, size_t seed = 0) {
  return size_t(module) ^ seed;
}

}  // namespace glowmark
