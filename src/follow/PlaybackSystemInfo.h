#pragma once

#include <QString>

// What the playback diagnostics say about the application and the machine: its version, the
// operating system's name and version, and the machine's model name. Nothing that identifies
// the user or the machine itself (no host name, serial number or path).
namespace glowmark::playback_system {

// The application's version, or "fixture" when it has none (a test or tool without one).
QString applicationVersion();
// The application's build; this system's builds carry one version, so it is the same text.
QString applicationBuild();
// The operating system's product name and version, on one line ("Debian GNU/Linux 12 (bookworm)").
QString operatingSystem();
// The machine's model name as the firmware reports it: the first line of `file`, at most 127
// bytes; empty when it cannot be read.
QString machineModel(const QString& file = QStringLiteral("/sys/class/dmi/id/product_name"));

}  // namespace glowmark::playback_system
