#pragma once

// The controllers a workspace makes for itself when its caller passes none.
// Until a subsystem's controller exists in this build, its factory answers
// the stand-in that says the feature is not available. The recorder and the
// overlay publisher are the programme output's own.

#include <memory>

#include "workspace/ports/AudienceOutputPort.h"
#include "workspace/ports/CloudCompanionPort.h"
#include "workspace/ports/DisplayListPort.h"
#include "workspace/ports/FollowEnginePort.h"
#include "workspace/ports/FrameSharingPort.h"
#include "workspace/ports/GuestVideoPort.h"
#include "workspace/ports/LiveCameraPort.h"
#include "workspace/ports/ProgrammeRecorderPort.h"
#include "workspace/ports/SongRequestsPort.h"

namespace glowmark::default_ports {

std::unique_ptr<ProgrammeRecorderPort> makeRecorder();
// persistent false: the keychain is never used.
std::unique_ptr<SongRequestsPort> makeSongRequests(bool persistent);
// offlineFixture true: no capture device is ever opened.
std::unique_ptr<LiveCameraPort> makeCamera(bool offlineFixture);
std::unique_ptr<GuestVideoPort> makeGuestVideo();
std::unique_ptr<AudienceOutputPort> makeAudienceOutput();
// persistent false: no keychain, no polling.
std::unique_ptr<CloudCompanionPort> makeCloudCompanion(bool persistent);
// offlineFixture true: no source of the DJ software is ever attached.
std::unique_ptr<FollowEnginePort> makeFollowEngine(bool offlineFixture);
std::unique_ptr<FrameSharingPort> makeFrameSharing();
std::unique_ptr<DisplayListPort> makeDisplayList();

}  // namespace glowmark::default_ports
