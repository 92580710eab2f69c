// The process the widget extension runs in, on a device folder that plays the phone: its bundle,
// its entitlements, the app-group containers and shared defaults it may use, its clock and its
// time zone, and its process-wide statics. It stands for what the real extension reads from
// process globals (main bundle, default file manager, Date(), Calendar.current).
//
// A device folder mirrors the layout of iOS, so a simulator's `data` folder works as one:
//
//   DEVICE/<Name>.appex/                           the extension bundle (or under
//                                                  Containers/Bundle/Application/, see bundle.h)
//     Info.plist                                   CFBundleIdentifier, ALTAppGroups
//     embedded.mobileprovision                     optional signing profile: bytes around an
//                                                  XML property list (a CMS envelope as it is)
//     archived-expanded-entitlements.xcent         optional: the process's entitlements
//   DEVICE/Containers/Shared/AppGroup/<folder>/    one app-group container
//     .com.apple.mobile_container_manager.metadata.plist   MCMMetadataIdentifier = group id
//     tazu-widget-snapshot.json
//     Library/Preferences/<group id>.plist         the group's shared defaults (XML or binary)
//
// Entitlements: the .xcent when the bundle has one (a file there that does not parse as a
// dictionary grants nothing); otherwise the profile's "Entitlements", which is what signing
// applies. A group has a container exactly when it is listed, as text, under
// "com.apple.security.application-groups" (a list that holds anything but text grants nothing).
//
// The container of a granted group is the folder under AppGroup/ whose metadata names it (the
// first in byte order of folder names, when several do); failing that, the folder named by the
// identifier itself; failing that, a location with nothing in it. A group identifier names a
// folder only when it is one safe path component: not empty, no "/", not "." or "..", no NUL.
// Otherwise its location holds nothing, so no identifier can reach outside the containers.
// AppGroup/ is listed, and every folder's metadata read, once per process, on the first query
// of a granted group: later queries answer from what was read, so a device crowded with
// containers costs one read of each, not one per query (a timeline makes several).
//
// Links, the sandbox's rule:
//   - the device folder and its Containers/Shared/AppGroup/ path are the device's own structure:
//     links there are followed (a device may be assembled from links);
//   - container folders are real directories directly under AppGroup/, never symbolic links;
//   - every file read from a container (the snapshot file, the metadata plist, the shared
//     defaults under Library/Preferences/) must lie inside that container where its links lead
//     (`readFileBytesInside`, data_file.h): a link within the container is read, a link out of
//     it (the file, or a folder on the way such as Library/) is not, as the sandbox refuses it.
//     The file checked is the file read, and each container's own folder is resolved once, when
//     AppGroup/ is listed;
//   - the bundle follows the same rule for its files (bundle.h).
//
// Caps, each fitted to what the file holds; a longer file is refused from its size, never read:
//   - archived entitlements `maxEntitlementsBytes` (256 KiB; real ones are under 2 KiB);
//   - container metadata `maxContainerMetadataBytes` (64 KiB; real ones are under 1 KiB, and
//     every folder's is read);
//   - the signing profile 4 MiB (`defaultMaxPropertyListBytes`; real ones are tens of
//     kilobytes, and only the XML payload inside is parsed);
//   - shared defaults twice the snapshot cap plus 64 KiB (see `ProcessOptions`);
//   - Info.plist: bundle.h.
// Every list is read within the readers' depth limit and node budget (property_list.h).
//
// Nothing here creates, changes or removes anything on the device.
//
//   platform::ProcessOptions options;
//   options.device = "examples/device";
//   options.extensionBundle = {"Widget.appex", ".Widget"};
//   platform::ExtensionProcess process(std::move(options));
//   if (auto container = process.containerURL("group.vn.tazu.tazu"))
//     if (auto file = container->appendingPathComponent("tazu-widget-snapshot.json")) read(*file);
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/text_file.h"

namespace platform {

inline constexpr std::size_t maxEntitlementsBytes = std::size_t{256} << 10;
inline constexpr std::size_t maxContainerMetadataBytes = std::size_t{64} << 10;

// A value initialised once, on first use, under a one-time barrier: when several threads ask
// first at the same moment, one initialises and the others wait; all see the same value.
template <typename T>
class Once {
 public:
  template <typename Make>
  const T& get(Make&& make) const {
    std::call_once(flag_, [&] { value_.emplace(std::forward<Make>(make)()); });
    return *value_;
  }

 private:
  mutable std::once_flag flag_;
  mutable std::optional<T> value_;
};

// What a stand-in container holds in place of one file: a file to read where it is, or the
// file's bytes, held in memory (text edited in the preview page, never written anywhere).
using StandInFile = std::variant<std::filesystem::path, std::shared_ptr<const std::string>>;

// containerURLForSecurityApplicationGroupIdentifier: the answer for a granted group.
class ContainerLocation {
 public:
  // The container folder; absent for a location with nothing in it.
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

  // URL.appendingPathComponent(_:): where the file `name` is in the container. Absent when the
  // location holds nothing, when `name` is not one safe path component, or for a stand-in held
  // in memory.
  std::optional<std::filesystem::path> appendingPathComponent(std::string_view name) const;

  // String(contentsOf:encoding: .utf8) of the file `name` in the container, as the sandbox lets
  // the extension read it: a file that leads out of the container is refused (`unreadable`)
  // like any other file outside it. A stand-in file is read where it is; a stand-in held in
  // memory is taken by the same rules (platform::utf8Text).
  std::variant<std::string, ReadFailure> readText(std::string_view name,
                                                  std::size_t maxBytes = defaultMaxTextBytes) const;

 private:
  friend class ExtensionProcess;
  std::optional<std::filesystem::path> folder_;
  std::optional<std::filesystem::path> root_;  // where folder_ really leads
  const std::map<std::string, StandInFile, std::less<>>* standIns_ = nullptr;
};

// A shared defaults suite (NSUserDefaults initWithSuiteName:). Opening a suite reads nothing:
// its property list is read when a value is asked for, as the platform's defaults do, so a load
// that finds its snapshot file never parses the suite.
class UserDefaults {
 public:
  UserDefaults() = default;  // an empty suite
  explicit UserDefaults(std::optional<PropertyList> values) : values_(std::move(values)) {}
  // The suite stored in `file` of the container whose resolved folder (data_file.h) is `root`,
  // read (at most `maxBytes`) when a value is asked for; a file that is missing, damaged, not a
  // dictionary or that leads out of the container is an empty suite.
  UserDefaults(std::filesystem::path file, std::filesystem::path root, std::size_t maxBytes)
      : file_(std::move(file)), root_(std::move(root)), maxBytes_(maxBytes) {}

  // stringForKey: the value when it is text.
  std::optional<std::string> string(std::string_view key) const;

 private:
  std::optional<PropertyList> values_;
  std::optional<std::filesystem::path> file_;
  std::filesystem::path root_;
  std::size_t maxBytes_ = 0;
};

struct ProcessOptions {
  std::filesystem::path device;                 // the device folder
  std::optional<std::filesystem::path> bundle;  // the extension bundle; else found in the device
  ExtensionBundleName extensionBundle;          // how the device's copy of the bundle is found
  // When set, every group is granted and every container holds exactly these files (name → the
  // file to read in its place, or its bytes) and empty shared defaults: `--snapshot FILE`.
  std::optional<std::map<std::string, StandInFile, std::less<>>> containerStandIn;
  // Replaces the base bundle identifier the extension was built with, for this process.
  std::optional<std::string> baseBundleId;
  const Clock* clock = nullptr;      // default: the system clock; must outlive the process
  std::optional<TimeZone> timeZone;  // default: TimeZone::device()
  // The longest snapshot text the loader takes in (see text_file.h for how the default was
  // chosen against the host's memory limit); the shared defaults file may be twice as long.
  std::size_t maxSnapshotBytes = defaultMaxTextBytes;
};

// Values the extension keeps for the life of its process (its function-local statics). A new
// process starts with every one unset.
struct ProcessStatics {
  Once<std::string> appGroupId;
};

class ExtensionProcess {
 public:
  // Reads the bundle and the entitlements now; never fails (what is missing is simply absent).
  explicit ExtensionProcess(ProcessOptions options);
  ExtensionProcess(const ExtensionProcess&) = delete;
  ExtensionProcess& operator=(const ExtensionProcess&) = delete;

  const std::filesystem::path& device() const { return options_.device; }
  const Bundle& mainBundle() const { return bundle_; }
  const std::optional<std::string>& baseBundleIdOverride() const { return options_.baseBundleId; }

  const Clock& clock() const { return *clock_; }
  const TimeZone& timeZone() const { return zone_; }
  std::size_t maxSnapshotBytes() const { return options_.maxSnapshotBytes; }
  // Calendar.current: Gregorian in the device zone, the platform's default first weekday.
  Calendar currentCalendar() const { return Calendar::gregorian(zone_); }

  // The groups listed in the entitlements; absent when there is no usable list.
  const std::optional<std::vector<std::string>>& applicationGroups() const { return groups_; }

  // containerURLForSecurityApplicationGroupIdentifier: a location exactly when the group is
  // granted. The containers' metadata is read on the first call that needs it, once.
  std::optional<ContainerLocation> containerURL(std::string_view groupId) const;

  // NSUserDefaults initWithSuiteName: none only for the bundle's own identifier and
  // "NSGlobalDomain". A granted group's suite is read from its container's
  // Library/Preferences/<group id>.plist; every other suite is empty.
  std::optional<UserDefaults> userDefaults(std::string_view suiteName) const;

  ProcessStatics& statics() const { return statics_; }

 private:
  // A folder under AppGroup/, where it really leads (what reads inside it are checked
  // against), and the group its metadata names, if any.
  struct ContainerFolder {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> root;
    std::optional<std::string> metadataId;
  };
  // The container folders in byte order of their names, listed once under a one-time barrier.
  const std::vector<ContainerFolder>& containerFolders() const;

  ProcessOptions options_;
  Bundle bundle_;
  const Clock* clock_;
  TimeZone zone_;
  std::optional<std::vector<std::string>> groups_;
  mutable ProcessStatics statics_;
  Once<std::vector<ContainerFolder>> containerFolders_;
};

// Whether `name` can be used as one path component: not empty, no "/", no NUL, not "." or "..".
bool isSafePathComponent(std::string_view name) noexcept;

}  // namespace platform
