#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace glowmark {

class Workspace;

// The "--render-preview" run: the main console, filled with ten demo
// celebrations made through the workspace's own library operations, drawn
// into ".build/operator-preview.png" below the current folder. No audience
// output opens, no workspace file is read or written and the event loop does
// not run.
namespace operator_preview {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 290;

// Saves the ten demo celebrations into a workspace and prepares the first as
// the draft, moving with "Float".
void fillDemoWorkspace(Workspace& workspace);

// The console of the workspace drawn at 640 × 290 points; none when no picture
// could be made.
std::optional<QImage> renderConsole(Workspace& workspace);

// The whole run: 0 after the line naming the written file on standard output,
// 1 after a line on standard error ("Could not render operator preview" or
// "Render failed: " and the reason).
int run();

}  // namespace operator_preview

}  // namespace glowmark
