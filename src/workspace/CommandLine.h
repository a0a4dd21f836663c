#pragma once

#include <QStringList>
#include <optional>

// How the process entry reads its switches.
namespace glowmark::command_line {

// The process's whole argument vector, argument 0 included, as texts.
QStringList argumentsOf(int argc, char** argv);

// True when some argument is exactly `name`.
bool isPresent(const QStringList& arguments, const QString& name);

// The `count` arguments right after the first one that is exactly `name`; absent when the switch
// is missing or fewer arguments follow it (the switch is then ignored, not refused).
std::optional<QStringList> operandsOf(const QStringList& arguments, const QString& name, int count);

}  // namespace glowmark::command_line
