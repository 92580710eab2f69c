// The widget background modifier's two framing paths, chosen by the system version.
#include "appearance/background.h"

#include <utility>

namespace tazu {

namespace {
constexpr platform::SystemVersion containerBackgroundAvailable{17, 0};

// The unbounded maximums let the frame take all the width and height offered. Both paths share it,
// so the content sits in the same corner whichever one runs.
constexpr platform::FrameSpec fullSizeTopLeading{.maxWidth = platform::infinity,
                                                 .maxHeight = platform::infinity,
                                                 .alignment = platform::Alignment::topLeading};
}  // namespace

platform::View tazuWidgetBackground(platform::View content,
                                    const platform::EdgeInsets& ios15Padding,
                                    const std::function<platform::Color()>& background,
                                    const platform::Environment& environment) {
  if (environment.systemVersion >= containerBackgroundAvailable) {
    return platform::AnyView(
        std::move(content).frame(fullSizeTopLeading).containerBackground(background()));
  }
  // Modifier order matters: the padding goes inside the full-size frame and the colour is applied
  // last. Painting before the padding would leave the inset margin uncoloured.
  return std::move(content)
      .padding(ios15Padding)
      .frame(fullSizeTopLeading)
      .background(background());
}

}  // namespace tazu
