// The extension bundle: Info.plist, resources, and where a device keeps the bundle.
#include "platform/foundation/bundle.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/foundation/data_file.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The sub-folders of `folder` whose names end in `suffix` (any, when empty), skipping hidden ones.
std::vector<fs::path> subfolders(const fs::path& folder, std::string_view suffix) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (!suffix.empty() && !(name.size() > suffix.size() && name.ends_with(suffix))) continue;
    if (isFolder(it->path())) found.push_back(it->path());
  }
  return found;
}

}  // namespace

Bundle Bundle::at(fs::path folder) {
  Bundle bundle;
  bundle.root_ = resolvedFolder(folder);
  bundle.folder_ = std::move(folder);
  if (const auto bytes = bundle.contentsOf(*bundle.folder_ / "Info.plist", maxInfoPlistBytes)) {
    auto info = parsePropertyList(*bytes);
    if (info && info->isDictionary()) bundle.info_ = std::move(info);
  }
  return bundle;
}

std::optional<fs::path> Bundle::urlForResource(std::string_view name,
                                               std::string_view extension) const {
  if (!folder_) return std::nullopt;
  std::string file(name);
  if (!extension.empty()) {
    file += '.';
    file += extension;
  }
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
    return std::nullopt;
  fs::path path = *folder_ / file;
  // Something exists there when the path resolves; it must resolve inside.
  const auto target = resolvedFolder(path);
  if (!target || !root_ || !detail::liesInside(*target, *root_)) return std::nullopt;
  return path;
}

std::optional<std::string> Bundle::contentsOf(const fs::path& file, std::size_t maxBytes) const {
  if (!root_) return std::nullopt;
  // A file of the bundle's folder is named from where that folder leads, for the read to find
  // it there without reading back where it leads.
  if (const auto name = folder_ ? detail::pathBeneath(file, *folder_) : std::nullopt)
    return readFileBytesInside(*root_ / *name, *root_, maxBytes);
  return readFileBytesInside(file, *root_, maxBytes);
}

const PropertyList* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  return info_ ? info_->find(key) : nullptr;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const PropertyList* id = objectForInfoDictionaryKey("CFBundleIdentifier");
  if (id == nullptr || id->text() == nullptr) return std::nullopt;
  return *id->text();
}

std::optional<fs::path> findExtensionBundle(const fs::path& device,
                                            const ExtensionBundleName& name) {
  try {
    if (!name.folder.empty()) {
      if (fs::path direct = device / name.folder; isFolder(direct)) return direct;
    }
    if (name.identifierSuffix.empty()) return std::nullopt;

    std::vector<fs::path> candidates;
    for (const auto& app : subfolders(device / "Containers" / "Bundle" / "Application", {}))
      for (const auto& bundle : subfolders(app, ".app"))
        for (const auto& plugin : subfolders(bundle / "PlugIns", ".appex"))
          candidates.push_back(plugin);
    std::sort(candidates.begin(), candidates.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const auto& candidate : candidates) {
      const auto id = Bundle::at(candidate).bundleIdentifier();
      if (id && id->ends_with(name.identifierSuffix)) return candidate;
    }
  } catch (...) {  // an allocation failure finds nothing
  }
  return std::nullopt;
}

}  // namespace platform
