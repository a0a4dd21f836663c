#pragma once

#include <QString>
#include <functional>

namespace glowmark::NativeTests {

// The cloud companion checks. Each drives a real, non-persisting companion
// whose scope folders lie in `folder`, prints one "PASS: " line per check and
// a summary line, stops the process with status 1 at the first failed check,
// and otherwise calls `finish` with 0. Neither prints the pairing code, a
// token or a file path.

// Against the owned loopback fixture service at `server`, which accepts its
// one self-test pairing code and stages a scene for the device it pairs.
void runCloud(const QString& server, const QString& folder, std::function<void(int)> finish);

// Against a real companion service, paired with the operator's one-use `code`.
void runRealCloud(const QString& server, const QString& folder, const QString& code,
                  std::function<void(int)> finish);

}  // namespace glowmark::NativeTests
