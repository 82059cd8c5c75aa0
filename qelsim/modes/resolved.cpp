#include "qelsim/modes/resolved.h"

#include <filesystem>

#include "qelsim/airports/airports.h"
#include "qelsim/base/files.h"
#include "qelsim/host/platform.h"

namespace qel::sim {

namespace fs = std::filesystem;

std::string AirportTablePath(const Options& options) {
  return options.airports.value_or(PathText(fs::path(ExecutableDir()) / kAirportTableName));
}

std::string ModulePath(const Options& options) {
  return options.module.value_or(PathText(fs::path(ExecutableDir()) / kModuleFileName));
}

std::string BundledExample(const char* name) {
  return PathText(fs::path(ExecutableDir()) / "examples" / name);
}

std::string PortListPath(const Options& options) {
  if (options.ini) return *options.ini == "none" ? "" : *options.ini;
  if (options.dir) {
    fs::path own = fs::path(*options.dir) / "modules" / "Qel.ini";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(own, ec))) return PathText(own);
  }
  return BundledExample("Qel.ini");
}

std::vector<PilotFile> FilesInPlay(const ParsedArguments& arguments) {
  const Options& options = arguments.options;
  std::vector<PilotFile> files;
  // The options given, as they stand.
  for (const OptionRow* row : arguments.given) {
    if (row->text == nullptr || row->role == FileRole::kNone) continue;
    const std::string& path = *(options.*(row->text));
    if (row->text == &Options::ini && path == "none") continue;
    files.push_back({row->flag, path, row->role, row->empty_refusal});
  }
  // A file found for an option not given is checked as that option's would be.
  auto add_found = [&](const char* what, const std::string& path, std::string_view option) {
    files.push_back({what, path, FileRole::kInput, FindOption(option)->empty_refusal});
  };
  switch (arguments.mode) {
    case Mode::kDryRun: {
      if (!options.module) add_found("the module library", ModulePath(options), "--module");
      if (!options.flight && !options.route)
        add_found("the bundled example flight", BundledExample("flight.csv"), "--flight");
      if (options.route && !options.airports)
        add_found("the airport table", AirportTablePath(options), "--airports");
      std::string port_list = PortListPath(options);
      if (!options.ini && !port_list.empty()) {
        // DIR's own port list may be anything the module copes with (even a folder).
        const bool own = port_list != BundledExample("Qel.ini");
        files.push_back({own ? "the port list" : "the bundled example port list", port_list,
                         FileRole::kInput, nullptr, !own});
      }
      if (options.dir) {
        fs::path modules = fs::path(*options.dir) / "modules";
        files.push_back({"the module's log", PathText(modules / "Qel.log"), FileRole::kNone});
        // The list given, or the example when DIR has none, is copied there.
        if (!options.ini || *options.ini != "none")
          files.push_back({"the port list's copy", PathText(modules / "Qel.ini"), FileRole::kNone});
      }
      break;
    }
    case Mode::kCheck:
      // Read when it is there; a missing one is told in the check's airport part.
      if (!options.airports)
        files.push_back(
            {"the airport table", AirportTablePath(options), FileRole::kInput, nullptr, false});
      break;
    case Mode::kPortLines:
      if (!options.airports)
        add_found("the airport table", AirportTablePath(options), "--airports");
      break;
    default:
      break;
  }
  return files;
}

}  // namespace qel::sim
