// The snapshot records' computed fields.
#include "snapshot/snapshot.h"

namespace tazu {

std::string WidgetUpcoming::id() const {
  std::string identity;
  identity.reserve(code.size() + date.size() + title.size() + 2);
  identity.append(code.view()).append("|").append(date.view()).append("|").append(title.view());
  return identity;
}

}  // namespace tazu
