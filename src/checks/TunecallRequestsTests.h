#pragma once

#include <QString>
#include <functional>

namespace glowmark {

// The song-request integration check: drives the real song-request client,
// owned by a workspace that does not persist, against a loopback service
// that the fixture file describes, and prints one PASS line per check (the
// first failure ends the process with status 1). The fixture is a JSON object:
//   "origin"    the service, plain http on 127.0.0.1 or localhost
//   "code"      the event's one-use connection code
//   "context"   the scope label the workspace is expected to bind the client to
//   "eventName" the event's name as the service reports it
//   "requests"  the ids of the requests the event holds, in order
//   "show"      the id of a pending song to accept, preview and show
// `finish` ends the run with status 0 once every check has passed.
namespace TunecallRequestsTests {
void run(const QString& fixturePath, std::function<void(int status)> finish);
}

}  // namespace glowmark
