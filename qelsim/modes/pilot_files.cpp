/*
 * Checks the files a mode will read or write before it runs, and returns the first problem as a
 * refusal, or std::nullopt when there is none. The first loop checks each file by its role alone,
 * in the order given. The second loop compares each output with every other file, whether earlier
 * or later in the list, and refuses any two paths that name the same file on disk.
 */
#include "qelsim/modes/pilot_files.h"

#include <filesystem>

#include "qelsim/base/files.h"

namespace qel::sim {

Problem CheckPilotFiles(const std::vector<PilotFile>& files) {
  for (const PilotFile& file : files) {
    std::string problem;
    // An unchecked file gets no check of its own, but the second loop still compares every output
    // against it.
    if (!file.checked) {
    } else if (file.role == FileRole::kInput) {
      unsigned long long size = 0;
      problem = InputProblem(file.path, &size);
      // A size of zero is refused only for inputs that carry a reason; an empty input without one
      // passes.
      if (problem.empty() && size == 0 && file.empty_refusal != nullptr)
        problem = std::string("is empty: ") + file.empty_refusal;
    } else if (file.role == FileRole::kOutput) {
      problem = OutputProblem(file.path);
    } else if (file.role == FileRole::kFolder) {
      std::error_code ec;
      if (std::filesystem::exists(file.path, ec) && !std::filesystem::is_directory(file.path, ec))
        problem = "is not a folder";
    }
    if (!problem.empty()) return Refused(file.what + " " + file.path + ": " + problem);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PilotFile& output = files[i];
    if (output.role != FileRole::kOutput) continue;
    for (std::size_t j = 0; j < files.size(); ++j) {
      const PilotFile& other = files[j];
      // Skipping i == j keeps an output from matching itself; two outputs that clash are caught
      // from the first one's side.
      if (i == j || !SameFile(output.path, other.path)) continue;
      // For a file the run writes itself (kNone) the sentence joins with a comma, e.g. "--report
      // a.txt: is the same file as the module's log a.txt, which the run writes itself".
      std::string why = other.role == FileRole::kOutput  ? "each output needs a file of its own"
                        : other.role == FileRole::kInput ? "an output never replaces an input"
                                                         : "which the run writes itself";
      return Refused(output.what + " " + output.path + ": is the same file as " + other.what + " " +
                     other.path + (other.role == FileRole::kNone ? ", " : ": ") + why);
    }
  }
  return std::nullopt;
}

}  // namespace qel::sim
