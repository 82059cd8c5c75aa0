// Escaping is done once, where text meets markup: everything a file holds reaches
// the page through Html or HtmlFileText, so no byte of it is ever markup.
#include "qelsim/report/html.h"

#include "qelsim/base/text.h"
#include "qelsim/report/sha256.h"

namespace qel::sim {

std::string Html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const char* entity = MarkupEntity(c)) {
      out += entity;
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += Printf("\\x%02X", byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string HtmlFileText(std::string_view text) {
  return Html(EscapeText(text));
}

const char* const kReportStyle =
    "html{-webkit-text-size-adjust:100%}"
    "body{margin:0 auto;padding:12px 16px 32px;max-width:1040px;font:16px/1.45 "
    "sans-serif;color:#1d2329;background:#ffffff}"
    "h1{font-size:1.35em;margin:0.4em 0 0.2em;overflow-wrap:anywhere}"
    "h2{font-size:1.15em;margin:1.4em 0 0.4em;border-bottom:1px solid #d8dee4}"
    ".q-verdict{font-size:1.1em;padding:10px 12px;border-radius:6px;margin:0.6em 0;"
    "overflow-wrap:anywhere}"
    ".q-good{background:#e6f4ea;border-left:6px solid #1a7f37}"
    ".q-warn{background:#fff4e0;border-left:6px solid #b76e00}"
    ".q-bad{background:#fde7e9;border-left:6px solid #c62828}"
    ".q-scroll{overflow-x:auto;max-width:100%}"
    "table{border-collapse:collapse;font-size:0.92em}"
    "th,td{padding:4px 8px;text-align:right;white-space:nowrap;vertical-align:top}"
    "th{background:#eef1f4;font-weight:600}"
    "td.q-text,th.q-text{text-align:left}"
    "tr.q-port td{border-top:1px solid #d8dee4}"
    "td.q-findings{white-space:normal;text-align:left;padding-top:0}"
    ".q-findings ul,ul.q-findings{margin:0.2em 0 0.4em;padding-left:1.2em}"
    ".q-findings li{overflow-wrap:anywhere;max-width:60em}"
    "li.q-warning::marker{color:#c62828}"
    ".q-kind{font-weight:600}"
    ".q-warning .q-kind{color:#c62828}"
    ".q-note .q-kind{color:#52606d}"
    ".q-figure{min-width:760px}"
    ".q-figure svg{display:block;width:100%;height:auto}"
    ".q-legend{list-style:none;padding:0;margin:0.4em 0;display:flex;flex-wrap:wrap;"
    "gap:4px 18px;font-size:0.92em}"
    ".q-legend li{display:flex;align-items:center;gap:6px}"
    ".q-readout{display:block;min-height:1.45em;font-size:0.92em;color:#37424d;"
    "overflow-wrap:anywhere}"
    "p,li{overflow-wrap:anywhere}"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere}"
    ".q-foot{margin-top:2em;font-size:0.85em;color:#52606d}";

// Moves the cursor to the look under the pointer and shows its values; without
// scripts each look still shows them as its tooltip.
const char* const kReportScript =
    "(function(){"
    "document.querySelectorAll('.q-timeline').forEach(function(box){"
    "var svg=box.querySelector('svg'),out=box.querySelector('.q-readout'),"
    "cursor=svg&&svg.querySelector('.q-cursor');"
    "if(!svg||!out||!cursor)return;"
    "svg.addEventListener('pointerover',function(e){"
    "var hit=e.target.closest?e.target.closest('.q-hit'):null;"
    "if(!hit)return;"
    "var x=hit.getAttribute('data-x');"
    "cursor.setAttribute('x1',x);cursor.setAttribute('x2',x);"
    "cursor.setAttribute('visibility','visible');"
    "var t=hit.querySelector('title');out.textContent=t?t.textContent:'';"
    "});"
    "});"
    "})();";

std::string HtmlPage::Render() const {
  // Every <style> the body holds is qelsim's own (a file's '<' never reaches the
  // page unescaped), so each is found by its tags and admitted by its hash.
  std::string styles = CspHashSource(kReportStyle);
  for (std::size_t at = body_.find("<style>"); at != std::string::npos;
       at = body_.find("<style>", at + 1)) {
    std::size_t begin = at + 7;
    std::size_t end = body_.find("</style>", begin);
    if (end == std::string::npos) break;
    styles += ' ';
    styles += CspHashSource(std::string_view(body_).substr(begin, end - begin));
  }
  // Appended piece by piece: GCC 12 at -O3 takes `"text" + std::string&&` for an
  // overlapping copy (-Wrestrict, a false alarm).
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src ";
  page += styles;
  page += "; script-src ";
  page += CspHashSource(kReportScript);
  page += "; base-uri 'none'; form-action 'none'\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // Known by it, a report of qelsim's is the one file a new report may replace.
  page += kGeneratorMark;
  page += "\n";
  page += "<title>";
  page += title_;
  page += "</title>\n<style>";
  page += kReportStyle;
  page += "</style>\n</head>\n<body>\n";
  page += body_;
  page += "<script>";
  page += kReportScript;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace qel::sim
