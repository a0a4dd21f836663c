#pragma once

#include <memory>

#include "media/CDGProgram.h"
#include "scene/SceneRenderer.h"

namespace glowmark {

// What a Show or a Take had made ready off the main thread before it commits: the scene's
// pictures drawn and held (SceneRenderer::preparePictures), and the CD+G program of a karaoke
// pair read.
struct ShowPreparation {
  SceneRenderer::PreparedPictures pictures;
  // Read when the Show needed it; none when the file could not be read or checked.
  std::shared_ptr<const CDGProgram> program;
};

}  // namespace glowmark
