// The dry-run map behind `qelsim --map`: the ports' range circles, the track
// coloured by the light bit and the points where it switched, as one plain SVG file.
#pragma once

#include <string>

#include "qelsim/run/dry_run.h"

namespace qel::sim {

// What the legend says the map shows, where it is not a dry run (a log's looks, a
// check's ports): each left empty keeps a dry run's own words.
struct MapWording {
  std::string name;      // the drawing's title
  std::string title;     // the legend's first line
  std::string no_track;  // the note for a map without a track
  std::string airports;  // what the airports' diamonds are
};

// The whole SVG document: self-contained, no script, no reference outside itself.
std::string RenderSvgMap(const DryRun& run, const MapWording& wording = {});

// Renders and writes the map; false with `error` set when the file cannot be written.
bool WriteSvgMap(const std::string& path, const DryRun& run, std::string* error);

}  // namespace qel::sim
