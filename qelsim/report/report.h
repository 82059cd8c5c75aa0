// The HTML report behind --report: one page that stands alone, rendered from the
// same value as the text qelsim prints (a dry run, a port list's check, a log
// explained), so the two cannot disagree. From the top: the verdict, the ports
// with their findings, the map, the timeline of a run or a log, then the summary
// or the explanation.
#pragma once

#include <string>

#include "qelsim/airports/airport_tools.h"
#include "qelsim/logs/explain.h"
#include "qelsim/run/dry_run.h"

namespace qel::sim {

std::string RunReportHtml(const DryRun& run);
std::string CheckReportHtml(const PortListReport& report);
// A log explained, named `name` as --explain's text names it.
std::string ExplainReportHtml(const LogExplanation& explanation, const std::string& name);

// The verdict on a dry run in one sentence, as the report's first line says it.
std::string RunVerdictSentence(const DryRun& run);

// Writes a report as an output of qelsim: into a new file beside `path`, renamed
// over it; false with `error` naming the option and the file.
bool WriteReport(const std::string& path, const std::string& html, std::string* error);

}  // namespace qel::sim
