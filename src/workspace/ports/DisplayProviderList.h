#pragma once

#include <QList>
#include <memory>

#include "platform/display/DisplayProvider.h"
#include "workspace/ports/DisplayListPort.h"

namespace glowmark {

// The workspace's screen list over a display provider: the system's by default,
// a fixed one in tests and check modes. Each entry's display number is the
// provider's stable id, so a display keeps its id wherever it stands in the
// list, and one unplugged from the middle of the list is missed by its id.
class DisplayProviderList final : public DisplayListPort {
  Q_OBJECT

 public:
  explicit DisplayProviderList(std::unique_ptr<platform::DisplayProvider> provider,
                               QObject* parent = nullptr);
  // Over the system's displays; over none when the process has no window system.
  static std::unique_ptr<DisplayProviderList> system();

  QList<ScreenEntry> screens() const override;
  platform::DisplayProvider& provider() const { return *provider_; }

 private:
  std::unique_ptr<platform::DisplayProvider> provider_;
};

}  // namespace glowmark
