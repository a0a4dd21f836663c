#pragma once

#include <QList>
#include <QString>

#include "platform/update/UpdateItem.h"

namespace glowmark::platform {

// Orders version strings as people read them. The leading dotted numbers are
// compared as numbers, missing places counting as 0 ("1.10" > "1.9",
// "1.2" == "1.2.0"). What follows them marks a pre-release, which comes before
// the release itself ("1.2b3" < "1.2"); two such tails compare run by run, each
// run of digits as a number ("1.2b10" > "1.2b9"). A string that does not start
// with a digit ("preview") orders before every numbered version.
// Answers < 0, 0 or > 0.
int compareVersions(const QString& a, const QString& b);

// The form a feed's version string must have: dotted numbers, then an
// optional tail of letters, digits and . + ~ -, at most 64 characters.
bool isWellFormedVersion(const QString& version);

// The item with the greatest version string; of equal ones the earliest.
// Null when the list is empty.
const UpdateItem* newestItem(const QList<UpdateItem>& items);

}  // namespace glowmark::platform
