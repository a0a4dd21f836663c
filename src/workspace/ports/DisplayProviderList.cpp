#include "workspace/ports/DisplayProviderList.h"

#include <QGuiApplication>

namespace glowmark {

DisplayProviderList::DisplayProviderList(std::unique_ptr<platform::DisplayProvider> provider, QObject* parent)
    : DisplayListPort(parent), provider_(std::move(provider)) {
  connect(provider_.get(), &platform::DisplayProvider::screensChanged, this,
          &DisplayListPort::screenParametersChanged);
}

std::unique_ptr<DisplayProviderList> DisplayProviderList::system() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return std::make_unique<DisplayProviderList>(std::make_unique<platform::FixedDisplayProvider>());
  return std::make_unique<DisplayProviderList>(std::make_unique<platform::SystemDisplayProvider>());
}

QList<ScreenEntry> DisplayProviderList::screens() const {
  QList<ScreenEntry> entries;
  for (const platform::DisplayInfo& display : provider_->displays()) {
    // The provider writes every id as decimal text of a 32-bit number; a display
    // that describes itself not at all has none, and the workspace knows it by its name.
    bool isNumber = false;
    const quint32 number = display.id.toUInt(&isNumber);
    entries.append({.displayNumber = isNumber ? std::optional(number) : std::nullopt,
                    .localizedName = display.name,
                    .screen = display.screen});
  }
  return entries;
}

}  // namespace glowmark
