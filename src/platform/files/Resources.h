#pragma once

#include <QString>
#include <optional>

namespace glowmark::platform {

// The application's resource folder: "resources" beside the executable (the
// build tree links it there), else the installed share folder. GLOWMARK_RESOURCES
// names another folder, which the tests use.
QString resourcesFolder();

// The resource `name` with `extension`, when that file exists.
std::optional<QString> resourcePath(const QString& name, const QString& extension);

}  // namespace glowmark::platform
