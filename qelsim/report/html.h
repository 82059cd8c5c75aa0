// The report's HTML: text made safe for a page that shows files shared between
// pilots, and the page itself, whose Content-Security-Policy admits its own style
// and script by their hashes and nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::sim {

// Text qelsim wrote (a finding, a sentence), in which any part taken from a file
// is already escaped as EscapeText does: &, <, >, " and ' as entities, and any
// control byte or byte outside ASCII left in it as \xNN. Safe as element content
// and as a quoted attribute value, in HTML and in SVG inside it.
std::string Html(std::string_view text);
// A file's own text (a label, a log line): first made readable as EscapeText does
// (control bytes, the backslash, the double quote and bytes outside ASCII as
// escapes), then as above.
std::string HtmlFileText(std::string_view text);

// In the head of every page qelsim writes: what a later run knows its own pages by,
// the only files a report may replace.
inline constexpr std::string_view kGeneratorMark = "<meta name=\"generator\" content=\"qelsim\">";

// One page: a title, the body's parts in order, and at most one script.
class HtmlPage {
 public:
  explicit HtmlPage(std::string title) : title_(std::move(title)) {}
  // Markup for the body, already escaped.
  void Add(std::string markup) { body_ += markup; }
  // The document: the policy first in <head>, naming the hash of the page's style
  // and of every <style> element in the body (the SVG's), and of the script.
  std::string Render() const;

 private:
  std::string title_;
  std::string body_;
};

// The page's one script: a pointer over the timeline shows the values at that time.
extern const char* const kReportScript;
// The page's style.
extern const char* const kReportStyle;

}  // namespace qel::sim
