// The framing every widget view applies last: full-size content pinned top-leading, with the
// theme's background drawn behind the whole widget.
//
// From system 17.0 the colour is declared as the widget's container background, and the host's
// content margins inset the content; before 17.0 the host adds no margins, so the content is
// inset by the caller's `ios15Padding` and the colour is an ordinary background behind it,
// filling the padded margin as well.
//
//   auto framed = tazu::tazuWidgetBackground(
//       content, platform::EdgeInsets{8, 12, 8, 12}, [&] { return theme.backgroundColor(); },
//       environment);
#pragma once

#include <functional>

#include "platform/views/environment.h"
#include "platform/views/view.h"

namespace tazu {

// From `environment.systemVersion` 17.0:
//   AnyView(content.frame(maxWidth: ∞, maxHeight: ∞, topLeading).containerBackground(colour))
// before:
//   content.padding(ios15Padding).frame(maxWidth: ∞, maxHeight: ∞, topLeading)
//          .background(colour)
// `background` is called once, to yield the colour.
platform::View tazuWidgetBackground(platform::View content,
                                    const platform::EdgeInsets& ios15Padding,
                                    const std::function<platform::Color()>& background,
                                    const platform::Environment& environment);

}  // namespace tazu
