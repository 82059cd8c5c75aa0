// The HTML report: the hashes its policy admits (pinned against the documented
// SHA-256 values and the policy's own example), text from files escaped once, the
// looks read from the module's lines, and the pages rendered from the values.
#include "qelsim/report/report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qelsim/base/text.h"
#include "qelsim/logs/explain.h"
#include "qelsim/report/html.h"
#include "qelsim/report/sha256.h"
#include "qelsim/report/timeline.h"
#include "qelsim/run/looks.h"
#include "qelsim/run/summary.h"
#include "support/port_record.h"

namespace qel::sim {
namespace {

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
  std::string out;
  for (std::uint8_t byte : digest) out += Printf("%02x", byte);
  return out;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Sha256, GivesTheDocumentedDigests) {
  // FIPS 180-2's examples, and lengths on each side of the padding's block edges.
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Sha256(c.message)), c.digest) << c.message.size() << " bytes";
  }
}

TEST(Sha256, Base64AndTheSourceAPolicyNames) {
  // RFC 4648's examples.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(Base64(reinterpret_cast<const std::uint8_t*>(in), std::strlen(in)), out) << in;
  }
  // The Content Security Policy's own example of a hash source.
  EXPECT_EQ(CspHashSource("alert('Hello, world.');"),
            "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
}

TEST(HtmlText, EscapesMarkupOnceAndShowsControlBytes) {
  struct Case {
    std::string in;
    const char* html;       // qelsim's own text
    const char* file_text;  // a file's text
  };
  const Case cases[] = {
      {"<script>", "&lt;script&gt;", "&lt;script&gt;"},
      {"</svg>]]>", "&lt;/svg&gt;]]&gt;", "&lt;/svg&gt;]]&gt;"},
      {"a&#60;b", "a&amp;#60;b", "a&amp;#60;b"},
      {"\"'", "&quot;&apos;", "\\&quot;&apos;"},
      {"<img onerror=x>", "&lt;img onerror=x&gt;", "&lt;img onerror=x&gt;"},
      {std::string("\x01\x1B\x7F\xE9", 4), "\\x01\\x1B\\x7F\\xE9", "\\x01\\x1B\\x7F\\xE9"},
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
      {"tab\there", "tab\\x09here", "tab\\there"},
      {"back\\slash", "back\\slash", "back\\\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Html(c.in), c.html) << EscapeText(c.in);
    EXPECT_EQ(HtmlFileText(c.in), c.file_text) << EscapeText(c.in);
  }
}

TEST(HtmlPage, ItsPolicyAdmitsItsOwnStyleAndScriptByHashAndNothingElse) {
  HtmlPage page("a &lt;title&gt;");
  page.Add("<p>body</p>\n<svg><style>.a{fill:red}</style></svg>\n<svg><style>.b{}</style></svg>\n");
  const std::string html = page.Render();
  const std::size_t policy = html.find("http-equiv=\"Content-Security-Policy\"");
  ASSERT_NE(policy, std::string::npos);
  EXPECT_LT(policy, html.find("<style>"));
  EXPECT_LT(policy, html.find("<script>"));
  const std::size_t content = html.find("content=\"", policy) + 9;
  const std::string meta = html.substr(content, html.find('"', content) - content);
  EXPECT_NE(meta.find("default-src 'none'"), std::string::npos) << meta;
  // Every <style> and <script> is admitted by the hash of its text, and the policy
  // names no other source.
  std::vector<std::string> admitted;
  for (const char* tag : {"style", "script"}) {
    const std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
    for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
      std::size_t from = at + open.size();
      std::string source = CspHashSource(html.substr(from, html.find(close, from) - from));
      EXPECT_NE(meta.find(std::string(tag) + "-src"), std::string::npos);
      EXPECT_NE(meta.find(source), std::string::npos) << tag << " " << source;
      admitted.push_back(source);
    }
  }
  EXPECT_EQ(admitted.size(), 4u);  // the page's style, the two SVGs', the script
  EXPECT_EQ(Occurrences(meta, "'sha256-"), admitted.size()) << meta;
  for (const char* loose : {"unsafe-inline", "unsafe-eval", "http", "*", "data:", "'self'"}) {
    EXPECT_EQ(meta.find(loose), std::string::npos) << loose << " in " << meta;
  }
  EXPECT_EQ(Occurrences(html, "<script"), 1u);
}

// A look as the module logs it: the click and clock, then a LIGHTS line per port in range.
TEST(ReadLook, TakesTheVisibilityThePortsInRangeAndTheDecision) {
  const std::string written =
      "Sys_1Hz: Click! Time: FS clock = 12:11:12 \r\n"
      "LIGHTS OFF: Port 1, Visibility - 3.218000 km: lat: 51.000000, lon: -0.400000, Aircraft "
      "lat: 51.300000, lon: -0.450000, Range:  20.500000 km\r\n"
      "LIGHTS ON: Port 2, Visibility - 3.218000 km: lat: 51.470020, lon: -0.454295, Aircraft "
      "lat: 51.300000, lon: -0.450000, Range:  18.900000 km\r\n";
  std::optional<LoggedLook> look = ReadLook(672, written, true);
  ASSERT_TRUE(look);
  EXPECT_EQ(look->second, 672);
  EXPECT_EQ(look->clock, "12:11:12");
  ASSERT_TRUE(look->visibility_km);
  EXPECT_DOUBLE_EQ(*look->visibility_km, 3.218);
  ASSERT_EQ(look->in_range.size(), 2u);
  EXPECT_EQ(look->in_range[0].port, 1);
  EXPECT_FALSE(look->in_range[0].on);
  EXPECT_EQ(look->in_range[1].port, 2);
  EXPECT_DOUBLE_EQ(look->in_range[1].distance_km, 18.9);
  EXPECT_TRUE(look->light_on);
  EXPECT_DOUBLE_EQ(*look->latitude, 51.3);
  EXPECT_FALSE(look->failed);

  // No port in range: no visibility is logged, so none is claimed.
  look = ReadLook(16, "Sys_1Hz: Click! Time: FS clock = 12:00:16 \r\n", false);
  ASSERT_TRUE(look);
  EXPECT_FALSE(look->visibility_km);
  EXPECT_TRUE(look->in_range.empty());

  look = ReadLook(32,
                  "Sys_1Hz: Click! Time: FS clock = 12:00:32 \r\nRequest for visibility failed: "
                  "IPC timed out all retries\r\n",
                  false);
  ASSERT_TRUE(look);
  EXPECT_TRUE(look->failed);
  look = ReadLook(48, "Sys_1Hz: Click! QEL module IPC server not opened !\r\n", false);
  ASSERT_TRUE(look);
  EXPECT_TRUE(look->failed);

  // A second without a look, and a LIGHTS line without its click, are no look.
  EXPECT_FALSE(ReadLook(5, "", false));
  EXPECT_FALSE(ReadLook(6, written.substr(written.find("LIGHTS")), false));
}

constexpr auto& Port = qel::test::MakePort;

// Two ports, the second in range from second 100 on; the light on at 200, off at 300.
DryRun SmallRun(const char* label) {
  DryRun run;
  run.ports = {Port(51.0, 0.0, 4.0f, 25.0f, "FAR"), Port(51.47, -0.45, 5.5f, 25.0f, label)};
  run.flight = "flight f.csv: 3 rows";
  bool on = false;
  for (int second = 1; second <= 400; ++second) {
    on = second >= 200 && second < 300;
    run.track.push_back({second, 51.2 + second * 0.0007, -0.45, on ? 1.609 : 8.045, on});
    if (second == 200 || second == 300) {
      run.switches.push_back({second, 51.2 + second * 0.0007, -0.45, on ? 1.609 : 8.045, on});
      // The first decision in range turned the light on; the second switched it off.
      run.report.decisions.push_back({second, second == 200 ? "12:03:20" : "12:05:00",
                                      second == 200 ? Decision::kFirst : Decision::kSwitch, true,
                                      on, 2, on ? 1.609 : 8.045, 5.0});
      if (second == 300) ++run.report.switches;
    }
    if (second % 16 != 0) continue;
    LoggedLook look;
    look.second = second;
    look.clock = "12:00:00";
    look.light_on = on;
    if (second >= 100) {
      look.visibility_km = second >= 200 && second < 300 ? 1.609 : 8.045;
      look.in_range.push_back({2, 30.0 - second * 0.05, second >= 200 && second < 300});
    }
    run.looks.push_back(look);
  }
  run.report.seconds = 400;
  run.report.cycles = 25;
  run.report.first_cycle = 16;
  run.report.last_cycle = 400;
  run.report.failures.push_back({"Request for lights failed: <b>", 2});
  return run;
}

TEST(RunReport, ShowsEverySwitchSeriesAndLookOfTheValue) {
  const std::string html = RunReportHtml(SmallRun("EGLL"));
  // The summary's switches and the timeline's marks, one each per switch.
  EXPECT_EQ(Occurrences(html, "class=\"q-switch-row\""), 2u);
  EXPECT_EQ(Occurrences(html, "class=\"q-switch\""), 2u);
  EXPECT_NE(html.find("data-second=\"200\" data-on=\"1\""), std::string::npos);
  EXPECT_NE(html.find("data-second=\"300\" data-on=\"0\""), std::string::npos);
  // A hit area for every look, and the series of a run that came in range; the
  // port never in range has no threshold drawn.
  EXPECT_EQ(Occurrences(html, "class=\"q-hit\""), 25u);
  for (const char* series : {"visibility", "threshold-2", "distance", "range", "light", "switch"}) {
    EXPECT_EQ(Occurrences(html, std::string("data-series=\"") + series + "\""), 2u) << series;
  }
  EXPECT_EQ(html.find("threshold-1"), std::string::npos);
  // The sections in the order a pilot reads them.
  std::size_t at = 0;
  for (const char* section :
       {"id=\"verdict\"", "id=\"ports\"", "id=\"map\"", "id=\"timeline\"", "id=\"summary\""}) {
    std::size_t found = html.find(section);
    ASSERT_NE(found, std::string::npos) << section;
    EXPECT_GT(found, at) << section;
    at = found;
  }
  EXPECT_NE(html.find("2 x Request for lights failed: &lt;b&gt;"), std::string::npos);
  EXPECT_NE(html.find("switched the light bit once after its first decision, with 2 failures"),
            std::string::npos);
}

TEST(RunReport, AHostileLabelIsTextEverywhere) {
  for (const char* label : {"<scr", "</sv", "]]>", "&#60", "a\x02\"'", "<img"}) {
    SCOPED_TRACE(EscapeText(label));
    const std::string html = RunReportHtml(SmallRun(label));
    // The label's own bytes never stand in the page as markup: only its escaped
    // form does ("<scr" and "</sv" begin the page's own tags, counted below).
    for (const char* raw : {"<img", "&#60", "]]>", "\x02"})
      EXPECT_EQ(html.find(raw), std::string::npos);
    EXPECT_NE(html.find(Html(Quoted(label))), std::string::npos);
    EXPECT_EQ(Occurrences(html, "<script"), 1u);
    EXPECT_EQ(Occurrences(html, "<svg xmlns"), 2u);  // the map and the timeline
    EXPECT_EQ(Occurrences(html, "</svg>"), Occurrences(html, "<svg"));
  }
}

TEST(CheckReport, EachFindingBesideItsPortAndTheFileWideOnesAbove) {
  PortListReport report;
  report.path = "Qel<1>.ini";
  report.check =
      ExaminePortList("51.47;-0.45;5.5;25;EGLL\r\n\r\n48,35;11,78;5.5;25;EDDM\r\nno port here\r\n");
  report.check.findings.insert(report.check.findings.begin(), {0, true, "the file as a whole"});
  report.verdict = DecideCheck(report.check, {});
  const std::string html = CheckReportHtml(report);
  EXPECT_NE(html.find(Html(report.path + ": " + report.verdict.Sentence())), std::string::npos);
  EXPECT_EQ(Occurrences(html, "data-finding="), report.check.findings.size());
  // The file-wide one before the table; the others after their port's row.
  const std::size_t table = html.find("id=\"port-table\"");
  EXPECT_LT(html.find("the file as a whole"), table);
  const std::size_t eddm = html.find("&quot;EDDM&quot;");
  EXPECT_GT(html.find("the latitude field &quot;48,35&quot;"), eddm);
  EXPECT_LT(html.find("blank line"), eddm);
  EXPECT_GT(html.find("not a port line"), eddm);
  EXPECT_NE(html.find("Qel&lt;1&gt;.ini"), std::string::npos);
  EXPECT_EQ(html.find("Qel<1>"), std::string::npos);
}

// Every '<' in a page opens one of the page's own tags, every '&' one of the five
// entities Html writes, and no control byte or byte outside ASCII is left.
void ExpectNoMarkupFromAFile(std::string html) {
  static const std::set<std::string> tags = {
      "!DOCTYPE", "html", "head",     "meta",  "title",   "style", "body",   "header", "h1",
      "h2",       "p",    "section",  "div",   "table",   "tr",    "th",     "td",     "ul",
      "li",       "span", "script",   "svg",   "g",       "rect",  "circle", "line",   "polyline",
      "path",     "text", "clipPath", "tspan", "polygon", "output"};
  // The page's own script, the same on every page, is code: the rest is scanned.
  ASSERT_EQ(Occurrences(html, "<script"), 1u);
  const std::size_t script = html.find("<script>") + 8;
  ASSERT_EQ(html.substr(script, html.find("</script>") - script), kReportScript);
  html.erase(script, html.find("</script>") - script);
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    std::size_t from = at + 1 + (html[at + 1] == '/' ? 1 : 0);
    std::size_t end = html.find_first_of(" >/\n", from);
    ASSERT_NE(end, std::string::npos);
    ASSERT_TRUE(tags.count(html.substr(from, end - from)))
        << "<" << html.substr(from, end - from) << " at " << at;
  }
  for (std::size_t at = html.find('&'); at != std::string::npos; at = html.find('&', at + 1)) {
    const std::string_view rest = std::string_view(html).substr(at);
    ASSERT_TRUE(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                rest.starts_with("&quot;") || rest.starts_with("&#39;") ||
                rest.starts_with("&apos;"))
        << rest.substr(0, 12);
  }
  for (char c : html) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << static_cast<int>(byte);
  }
}

// Whatever bytes a port list holds, none of them forms markup.
TEST(CheckReport, NoByteOfAPortListBecomesMarkup) {
  const char kAlphabet[] = "<>&#;\"'/=]x0123456789.,-;\r\n\t\x01\x1B\x7F\x80\xFF svgscriptimg";
  std::mt19937 random(22);
  for (int list = 0; list < 300; ++list) {
    std::string bytes;
    std::size_t size = std::uniform_int_distribution<std::size_t>(0, 200)(random);
    for (std::size_t i = 0; i < size; ++i) {
      bytes +=
          kAlphabet[std::uniform_int_distribution<std::size_t>(0, sizeof kAlphabet - 2)(random)];
    }
    if (list % 3 == 0) bytes = "51.47;-0.45;5.5;25;" + bytes;  // a port whose label is the rest
    PortListReport report;
    report.path = bytes.substr(0, 12);
    report.check = ExaminePortList(bytes);
    report.verdict = DecideCheck(report.check, {});
    std::string html = CheckReportHtml(report);
    SCOPED_TRACE(EscapeText(bytes));
    ExpectNoMarkupFromAFile(html);
  }
}

// A log over midnight: two ports, the first decision at 23:59:59, an edited line
// (ON where the visibility is not below the threshold), a switch after midnight,
// a failed lights request that leaves the bit unknown, a failure of the time, and
// the first decision after it.
constexpr const char* kMidnightLog =
    "Module init OK!\r\n"
    "INIT: 1  - s1-10.0 s2-20.0 s3-5.0 s4-30.0 s5-PRT1\r\n"
    "INIT: Lat - 10.000000; Lon - 20.000000; Qelmarin - 5.000000; Range - 30.000000\r\n"
    "INIT: 2  - s1-10.0 s2-20.2 s3-3.0 s4-30.0 s5-PRT2\r\n"
    "INIT: Lat - 10.000000; Lon - 20.200000; Qelmarin - 3.000000; Range - 30.000000\r\n"
    "Sys_1Hz: Click! Time: FS clock = 23:59:43 \r\n"
    "Sys_1Hz: Click! Time: FS clock = 23:59:59 \r\n"
    "LIGHTS ON: Port 2, Visibility - 3.218000 km: lat: 10.000000, lon: 20.200000, Aircraft lat: "
    "10.100000, lon: 20.050000, Range:  19.839099 km\r\n"
    "Sys_1Hz: Click! Time: FS clock = 00:00:15 \r\n"
    "LIGHTS OFF: Port 2, Visibility - 6.436000 km: lat: 10.000000, lon: 20.200000, Aircraft lat: "
    "10.000000, lon: 20.100000, Range:  10.953648 km\r\n"
    "Sys_1Hz: Click! Time: FS clock = 00:00:31 \r\n"
    "LIGHTS ON: Port 2, Visibility - 1.609000 km: lat: 10.000000, lon: 20.200000, Aircraft lat: "
    "10.000000, lon: 20.100000, Range:  10.953648 km\r\n"
    "Request for lights failed: IPC timed out all retries\r\n"
    "Sys_1Hz: Click! Request for time failed: IPC timed out all retries\r\n"
    "LIGHTS OFF: Port 2, Visibility - 6.436000 km: lat: 10.000000, lon: 20.200000, Aircraft lat: "
    "10.000000, lon: 20.100000, Range:  10.953648 km\r\n"
    "Sys_1Hz: Click! Time: FS clock = 00:01:03 \r\n"
    "Module deinit OK!\r\n";

TEST(ExplainReport, ShowsTheLogOverItsClockWithItsDaysAndMarks) {
  const LogExplanation e = Explain(kMidnightLog);
  ASSERT_EQ(e.status, kExplainProblems);
  const std::string html = ExplainReportHtml(e, "Qel.log");
  // The verdict first, as the text's last line; the sections in reading order.
  EXPECT_NE(html.find(Html(ExplainedVerdict(e, "Qel.log"))), std::string::npos);
  std::size_t at = 0;
  for (const char* section : {"id=\"verdict\"", "id=\"ports\"", "id=\"map\"", "id=\"timeline\"",
                              "id=\"summary\"", "id=\"final\""}) {
    const std::size_t found = html.find(section);
    ASSERT_NE(found, std::string::npos) << section;
    EXPECT_GT(found, at) << section;
    at = found;
  }
  // The edited LIGHTS line beside port 2, with its line and why.
  const std::size_t flag = html.find("data-finding=\"flag\" data-line=\"8\"");
  ASSERT_NE(flag, std::string::npos);
  EXPECT_GT(flag, html.find("data-port=\"2\""));
  EXPECT_LT(flag, html.find("id=\"map\""));
  EXPECT_NE(html.find("ON at a visibility of 3.218 km, which is not below the threshold", flag),
            std::string::npos);
  // The clock's axis and each look's readout count the days across midnight.
  EXPECT_NE(html.find(">day 2 00:00:00</text>"), std::string::npos);
  EXPECT_NE(html.find("second 16 (clock day 1 23:59:59)"), std::string::npos);
  EXPECT_NE(html.find("second 32 (clock day 2 00:00:15)"), std::string::npos);
  // One switch marked (the first decision is none), the two failure lines marked,
  // the bit unknown before the first decision and after the failed lights request.
  EXPECT_EQ(Occurrences(html, "class=\"q-switch\""), 1u);
  EXPECT_NE(html.find("class=\"q-switch\" data-second=\"32\" data-on=\"0\""), std::string::npos);
  EXPECT_EQ(Occurrences(html, "class=\"q-failure\""), 2u);
  EXPECT_NE(html.find("data-series=\"light-unknown\""), std::string::npos);
  // The decisions as the text tells them.
  EXPECT_EQ(Occurrences(html, "class=\"q-decision\""), e.decisions.size());
  EXPECT_NE(html.find(Html(ExplainedCycles(e))), std::string::npos);
  EXPECT_NE(html.find(Html(SwitchesHeadline(e.switches, e.decisions.size(), e.cycles_in_range))),
            std::string::npos);
  // The map names what it draws: a log's looks, not a dry run's seconds.
  EXPECT_NE(html.find("Qelmarin log: 2 ports, 4 looks with a port in range, 1 switch"),
            std::string::npos);
  EXPECT_EQ(html.find("Qelmarin dry run"), std::string::npos);
}

TEST(ExplainReport, AFileThatIsNoLogHasItsVerdictAlone) {
  const LogExplanation e = Explain("<script>alert(1)</script>\r\n");
  ASSERT_EQ(e.status, kExplainNotALog);
  const std::string html = ExplainReportHtml(e, "x.log");
  EXPECT_NE(html.find("q-verdict q-bad"), std::string::npos);
  EXPECT_NE(html.find("not a log of the module"), std::string::npos);
  EXPECT_EQ(html.find("id=\"timeline\""), std::string::npos);
  ExpectNoMarkupFromAFile(html);
}

// Whatever bytes a log holds around the module's own lines, none forms markup.
TEST(ExplainReport, NoByteOfALogBecomesMarkup) {
  const char* kLines[] = {
      "INIT: 1  - s1-51.47 s2--0.45 s3-5.0 s4-30.0 s5-",
      "INIT: Lat - 51.470000; Lon - -0.450000; Qelmarin - 5.000000; Range - 30.000000",
      "Sys_1Hz: Click! Time: FS clock = 12:00:16 ",
      "LIGHTS ON: Port 1, Visibility - 3.218000 km: lat: 51.470000, lon: -0.450000, Aircraft lat: "
      "51.500000, lon: -0.450000, Range:  3.335848 km",
      "Sys_1Hz: Click! Request for time failed: ",
      "Request for lights failed: ",
      "Sys_1Hz: Click! QEL module IPC server not opened !",
      "",
  };
  const char kAlphabet[] = "<>&#;\"'/=]x0123456789.,-:\r\n\t\x01\x1B\x7F\x80\xFF svgscriptimg";
  std::mt19937 random(21);
  for (int log = 0; log < 200; ++log) {
    std::string bytes = "Module init OK!\r\n";
    const int count = std::uniform_int_distribution<int>(0, 12)(random);
    for (int line = 0; line < count; ++line) {
      bytes += kLines[std::uniform_int_distribution<std::size_t>(0, std::size(kLines) - 1)(random)];
      const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 12)(random);
      for (std::size_t i = 0; i < size; ++i) {
        bytes +=
            kAlphabet[std::uniform_int_distribution<std::size_t>(0, sizeof kAlphabet - 2)(random)];
      }
      bytes += "\r\n";
    }
    if (log % 2 == 0) bytes += "Module deinit OK!\r\n";
    SCOPED_TRACE(EscapeText(bytes));
    ExpectNoMarkupFromAFile(ExplainReportHtml(Explain(bytes), bytes.substr(17, 10)));
  }
}

// The run's page says what its text says: the port list's lines, failures asked
// for, and the last line's verdict, which the sentence at the top repeats.
TEST(RunReport, SaysThePortListTheFailuresAskedForAndTheVerdictAsTheText) {
  DryRun run = SmallRun("EGLL");
  run.port_list_name = "Qel.ini";
  run.port_list = ExaminePortList("\r\n51.47;-0.45;5.5;25;EGLL\r\nno port here\r\n");
  run.asked.push_back({log_line::Kind::kValueFailed, "--ignore-messages 5-9"});
  std::string html = RunReportHtml(run);
  for (const PortListLine& line : PortListLines(run)) {
    std::string text = PortListLineText(run.port_list_name, line);
    text.pop_back();
    EXPECT_NE(html.find(">" + Html(text) + "</li>"), std::string::npos) << text;
  }
  EXPECT_NE(html.find("2 x Request for lights failed: &lt;b&gt; (asked for by --ignore-messages "
                      "5-9)"),
            std::string::npos);
  EXPECT_NE(html.find("<p id=\"final\">final light word: 0x0000</p>"), std::string::npos);
  EXPECT_NE(html.find("with 2 failures, all asked for; the final light word is 0x0000 (exit "
                      "status 0).</p>"),
            std::string::npos);
  // Not asked for, and a port list that gave no port: exit 1, said alike twice.
  run.asked.clear();
  run.port_list = ExaminePortList("no port here\r\n");
  html = RunReportHtml(run);
  const std::string said = Html(VerdictOf(run).Text());
  ASSERT_EQ(VerdictOf(run).status(), kExitProblems);
  EXPECT_NE(html.find("final light word: 0x0000" + said + "</p>"), std::string::npos) << said;
  EXPECT_NE(html.find("the final light word is 0x0000" + said + ".</p>"), std::string::npos);
  EXPECT_NE(html.find("q-verdict q-warn"), std::string::npos);
}

}  // namespace
}  // namespace qel::sim
