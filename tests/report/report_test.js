#!/usr/bin/env node
// qelsim's HTML reports checked in Debian's Chromium: each case runs qelsim with
// --report and then, at a desktop's 1280x800 and a phone's 390x844:
//  - the page loads with no request leaving it and no console error;
//  - every text on it is readable: it has a box, its rendered font is at least
//    9 px, it overlaps no other text, and it lies inside the viewport's width or
//    inside a container the pilot can scroll sideways (and inside its SVG);
//  - the verdict, every port, every finding, every switch and every timeline
//    series are there, and agree with qelsim's text output of the same run, check
//    or log (--explain);
//  - with scripts off it still reads; with them on, the pointer over the timeline
//    shows a look's values (so the page's own script ran);
//  - for the hostile files, their text is shown as text and no script runs but the
//    page's own (see HostileText).
// A screenshot of each kind of report is compared with the reference kept in
// tests/report/reference (see Screenshot); tests/report/remake-references makes them anew.
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const here = __dirname;
const browserDir = path.join(here, '..', 'browser');
module.paths.unshift(path.join(browserDir, 'node_modules'));
const {launch, open} = require(path.join(browserDir, 'browser.js'));
const png = require(path.join(browserDir, 'png.js'));

const DESKTOP = {width: 1280, height: 800};
const PHONE = {width: 390, height: 844, isMobile: true, hasTouch: true};
// A reference and a new screenshot may differ this much (share of pixels off by
// more than a quarter of a channel's range): font hinting and a path's length
// move a few edges; a missing section, a table row or the map moves far more.
const SCREENSHOT_TOLERANCE = 0.02;
const SMALLEST_FONT_PX = 9;

const fixtures = path.join(here, 'fixtures');
const scenarios = path.join(here, '..', 'e2e', 'scenarios');
// The labels of fixtures/hostile.ini as every view quotes them: cut to four
// characters by the module, control bytes and bytes outside ASCII as escapes.
const HOSTILE_LABELS = ['"<scr"', '"</sv"', '"]]>"', '"&#60"', '"a\\x02\\xE9\\""', '"\'\\"<>"'];

// Each case: the files it needs in its folder, qelsim's arguments, and what it checks.
const CASES = {
  run: {
    files: {'Qel.ini': 'examples/Qel.ini', 'flight.csv': 'examples/flight.csv'},
    args: ['--ini', 'Qel.ini', '--flight', 'flight.csv'],
    kind: 'run', screenshot: true,
  },
  route: {
    files: {'Qel.ini': path.join(fixtures, 'route.ini')},
    args: ['--ini', 'Qel.ini', '--route', 'EGLL,EGKK', '--vis-sm', '10,0.5,10'],
    kind: 'run', screenshot: true,
  },
  check: {
    files: {'Qel.ini': path.join(fixtures, 'check.ini')},
    args: ['--check', 'Qel.ini'],
    kind: 'check', screenshot: true,
  },
  hostile_check: {
    files: {'Qel.ini': path.join(fixtures, 'hostile.ini')},
    args: ['--check', 'Qel.ini'],
    kind: 'check',
    hostile: [...HOSTILE_LABELS, '"<script>window.__qelInjected=1</script>"',
              '"</svg><img src=x onerror=\\"window.__qelInjected=2\\">"',
              '"<img src=x onerror=window.__qelInjected=3>"', '"51.47\\"\'&#60x"',
              '"51.47\\x01\\x1B[31m"', '"-0.45\\x7F"'],
  },
  // A port list with a skipped line, and failures the options ask for: exit 0.
  asked_run: {
    files: {'Qel.ini': path.join(scenarios, 'skipped_lines.ini'), 'flight.csv': 'examples/flight.csv'},
    args: ['--ini', 'Qel.ini', '--flight', 'flight.csv', '--ignore-messages', '10-30'],
    kind: 'run',
  },
  // A port list saved as UTF-16: the module holds no port, exit 1.
  noport_run: {
    files: {'Qel.ini': path.join(scenarios, 'utf16.ini')},
    args: ['--ini', 'Qel.ini', '--seconds', '100'],
    kind: 'run',
  },
  explain: {
    files: {'Qel.log': path.join(here, '..', 'e2e', 'golden', 'example.log')},
    args: ['--explain', 'Qel.log'],
    kind: 'explain', screenshot: true,
  },
  // Edited lines the module cannot have written, over midnight; a failure.
  explain_edited: {
    files: {'Qel.log': path.join(here, '..', 'e2e', 'broken', 'edited.log')},
    args: ['--explain', 'Qel.log'],
    kind: 'explain',
  },
  explain_failures: {
    files: {'Qel.log': path.join(here, '..', 'e2e', 'golden', 'not_opened_once.log')},
    args: ['--explain', 'Qel.log'],
    kind: 'explain',
  },
  hostile_explain: {
    files: {'Qel.log': path.join(fixtures, 'hostile.log')},
    args: ['--explain', 'Qel.log'],
    kind: 'explain',
    hostile: ['"<scr"', '"</sv"', '"a\\x02\\xE9\\""', '"51.47<script>window.__qelInjected=1</script>"',
              '"51.5\\"\'&#60x"', '"-0.40]]>"', '"51.4\\x01\\x1B[31m"', '"-0.5\\x7F"',
              '"Request for time failed: <img src=x onerror=window.__qelInjected=3>"',
              '"<img src=x onerror=\\"window.__qelInjected=2\\"></svg>]]>&#60;\\x01"'],
  },
  hostile_run: {
    files: {'Qel.ini': path.join(fixtures, 'hostile.ini'), 'flight.csv': 'examples/flight.csv'},
    args: ['--ini', 'Qel.ini', '--flight', 'flight.csv'],
    kind: 'run', hostile: HOSTILE_LABELS,
  },
};

function parseArguments(argv) {
  const options = {cases: []};
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a.startsWith('--')) options[a.slice(2)] = argv[++i];
    else options.cases.push(a);
  }
  for (const name of ['qelsim', 'chromium', 'examples']) {
    if (!options[name]) throw new Error(`--${name} is needed`);
  }
  return options;
}

// Runs qelsim in a folder of the case's own; returns its text output and the page.
function runQelsim(options, name, c) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `qel-report-${name}-`));
  for (const [to, from] of Object.entries(c.files)) {
    const source = from.startsWith('examples/')
        ? path.join(path.resolve(options.examples), path.basename(from)) : from;
    fs.copyFileSync(source, path.join(dir, to));
  }
  const result = childProcess.spawnSync(path.resolve(options.qelsim), [...c.args, '--report', `${name}.html`],
                                        {cwd: dir, encoding: 'latin1', timeout: 120000});
  if (result.error) throw result.error;
  if (![0, 1].includes(result.status)) {
    throw new Error(`qelsim exited ${result.status}: ${result.stderr}`);
  }
  return {dir, text: result.stdout, status: result.status, page: path.join(dir, `${name}.html`)};
}

// ---- what the text output says ---------------------------------------------------

function lines(text) {
  return text.split('\n').filter((line) => line !== '');
}

// The run's decisions under their headline:
// "   672  12:11:12  on     2 \"EGLL\"    3.218 km  25.048 km  first"
function textDecisions(text) {
  const rows = [];
  const all = lines(text);
  const start = all.findIndex((l) => l.startsWith('light switches:'));
  if (start < 0) return rows;
  for (const line of all.slice(start + 2)) {
    const m = line.match(/^\s+(\d+)\s+(\S+)\s+(on|off)\s+(\d+(?: ".*")?)\s+(\S+ km)\s+(\S+ km)\s+(\S.*)$/);
    if (!m) break;
    rows.push({second: m[1], clock: m[2], light: m[3], port: m[4], visibility: m[5], distance: m[6],
               decision: m[7]});
  }
  return rows;
}

// What the run's text says of its port list before "cycles run:" (a route's
// description is said there too).
function textPortList(text) {
  const all = lines(text);
  return all.slice(0, Math.max(0, all.findIndex((l) => l.startsWith('cycles run:'))))
            .filter((l) => l.startsWith('Qel.ini:'));
}

// "  2 x Request for ... (asked for by --server none)"
function textFailures(text) {
  const all = lines(text);
  const start = all.findIndex((l) => l.startsWith('failures:'));
  const found = [];
  for (const line of all.slice(start + 1)) {
    if (!/^  \d+ x /.test(line)) break;
    found.push(line.trim());
  }
  return found;
}

// --explain's text: its lines naming a line of the log, its decisions and failures.
function explained(text, file) {
  const all = lines(text);
  const out = {warnings: [], problems: [], decisions: [], failures: [], ports: []};
  const prefix = file + ':';
  for (const line of all) {
    let m = line.startsWith(prefix) && line.slice(prefix.length).match(/^(\d+): (warning: )?(.*)$/);
    if (m) {
      if (m[2]) out.warnings.push(`${m[1]}|warning|${m[3]}`);
      else out.problems.push(`${m[1]}|${m[3]}`);
      continue;
    }
    m = line.match(/^  (.+) \(line (\d+)\): (on|off) by (port -?\d+(?: ".*")?), visibility (\S+ km), (\S+ km) from the port(?: \((.*)\))?$/);
    if (m) {
      out.decisions.push({clock: m[1], line: m[2], light: m[3], port: m[4], visibility: m[5], distance: m[6],
                          decision: m[7] || 'switch'});
      continue;
    }
    m = line.match(/^  (".*"(?:\.\.\.)?): (lines? .*)$/);
    if (m) out.failures.push({text: m[1], lines: m[2]});
  }
  const start = all.findIndex((l) => / loaded from modules\\Qel\.ini$/.test(l));
  if (start >= 0) {
    for (const line of all.slice(start + 2)) {
      const m = line.match(/^\s+(\d+)\s+(\d+)\s+(".*")\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)$/);
      if (!m) break;
      out.ports.push(m.slice(1, 8));
    }
  }
  out.find = (head) => all.find((l) => l.startsWith(head));
  return out;
}

// The exit status a sentence names, 0 where it names none.
function statusNamed(sentence) {
  const m = (sentence || '').match(/\(exit status (\d)\)\.?$/);
  return m ? Number(m[1]) : 0;
}

function textFindings(text, file) {
  const found = [];
  const prefix = file + ':';
  for (const line of lines(text)) {
    if (!line.startsWith(prefix)) continue;
    const m = line.slice(prefix.length).match(/^(?:(\d+):)? (warning|note): (.*)$/);
    if (m) found.push(`${m[1] || 0}|${m[2]}|${m[3]}`);
  }
  return found.sort();
}

// The check's port table: "port line label latitude longitude threshold range".
function textPorts(text) {
  const all = lines(text);
  const start = all.findIndex((l) => / as the module will hold them$/.test(l));
  if (start < 0) return [];
  const ports = [];
  for (const line of all.slice(start + 2)) {
    const m = line.match(/^\s+(\d+)\s+(\d+)\s+(".*")\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)$/);
    if (!m) break;
    ports.push([m[1], m[2], m[3], m[4], m[5], m[6], m[7]]);
  }
  return ports;
}

// ---- what the page shows ----------------------------------------------------------

// Runs in the page: every drawn text with its box, and what is wrong with it.
function measureTexts() {
  const viewportWidth = document.documentElement.clientWidth;
  const texts = [];
  const problems = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode());) {
    const text = node.textContent.trim();
    const element = node.parentElement;
    if (!text || element.closest('script,style,title')) continue;
    const inSvg = element instanceof SVGElement;
    let boxes;
    let fontPx = parseFloat(getComputedStyle(element).fontSize);
    if (inSvg) {
      boxes = [element.getBoundingClientRect()];
      const matrix = element.getScreenCTM();
      fontPx *= matrix ? Math.hypot(matrix.a, matrix.b) : 0;
    } else {
      const range = document.createRange();
      range.selectNodeContents(node);
      boxes = [...range.getClientRects()];
    }
    boxes = boxes.filter((b) => b.width > 0 && b.height > 0)
                 .map((b) => ({left: b.left + scrollX, right: b.right + scrollX,
                               top: b.top + scrollY, bottom: b.bottom + scrollY}));
    const name = text.length > 60 ? text.slice(0, 60) + '...' : text;
    if (boxes.length === 0) {
      problems.push(`"${name}" is not shown`);
      continue;
    }
    if (fontPx < 9) problems.push(`"${name}" is drawn at ${fontPx.toFixed(1)} px`);
    // Sideways: inside the viewport, or inside the scroll width of a container
    // that scrolls; an SVG's text inside the SVG as well.
    let scroller = element.parentElement;
    while (scroller && !['auto', 'scroll'].includes(getComputedStyle(scroller).overflowX)) {
      scroller = scroller.parentElement;
    }
    let low = 0, high = viewportWidth;
    if (scroller) {
      const r = scroller.getBoundingClientRect();
      low = r.left + scrollX - scroller.scrollLeft;
      high = low + scroller.scrollWidth;
    }
    const svg = inSvg ? element.ownerSVGElement && (function outer(s) {
      while (s.ownerSVGElement) s = s.ownerSVGElement;
      return s;
    })(element.ownerSVGElement) : null;
    const frame = svg ? svg.getBoundingClientRect() : null;
    for (const b of boxes) {
      // A text wholly outside its drawing is not on the page (the map leaves the
      // labels of ports far off outside its frame, and lists those ports below it);
      // one the drawing cuts is clipped.
      if (frame && (b.right <= frame.left + scrollX || b.left >= frame.right + scrollX ||
                    b.bottom <= frame.top + scrollY || b.top >= frame.bottom + scrollY)) {
        continue;
      }
      if (b.left < low - 0.5 || b.right > high + 0.5) {
        problems.push(`"${name}" runs outside ${scroller ? 'its scroll area' : 'the viewport'} ` +
                      `(${b.left.toFixed(1)}..${b.right.toFixed(1)} of ${low.toFixed(1)}..${high.toFixed(1)})`);
      }
      if (frame && (b.left < frame.left + scrollX - 0.5 || b.right > frame.right + scrollX + 0.5 ||
                    b.top < frame.top + scrollY - 0.5 || b.bottom > frame.bottom + scrollY + 0.5)) {
        problems.push(`"${name}" is clipped by its drawing`);
      }
      texts.push({name, box: b, map: !!element.closest('.q-map')});
    }
  }
  // Two texts overlap when their boxes share more than 2 px each way. Labels within
  // the map are placed by the map's renderer, and measured against each other by
  // its own test (tests/map_render): here, against everything else on the page.
  for (let i = 0; i < texts.length; ++i) {
    for (let k = i + 1; k < texts.length; ++k) {
      if (texts[i].map && texts[k].map) continue;
      const a = texts[i].box, b = texts[k].box;
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 2 && h > 2) problems.push(`"${texts[i].name}" overlaps "${texts[k].name}"`);
    }
  }
  return {count: texts.length, problems};
}

// Runs in the page: what a test compares with the text output.
function readPage() {
  const text = (e) => (e ? e.textContent : null);
  const rows = [...document.querySelectorAll('tr.q-switch-row')].map((tr) => {
    const cells = [...tr.cells].map((c) => c.textContent);
    return {second: cells[0], clock: cells[1], light: cells[2], port: cells[3],
            visibility: cells[4], distance: cells[5], decision: cells[6]};
  });
  const all = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
  const findings = [...document.querySelectorAll('li[data-finding]')].map(
      (li) => `${li.dataset.line}|${li.dataset.finding}|${text(li.querySelector('.q-finding-text'))}`);
  const ports = [...document.querySelectorAll('tr.q-port[data-port]')].map(
      (tr) => [...tr.cells].map((c) => c.textContent));
  const legend = [...document.querySelectorAll('.q-legend li[data-series]')].map((li) => li.dataset.series);
  const drawn = {};
  for (const e of document.querySelectorAll('.q-timeline svg [data-series]')) {
    const b = e.getBoundingClientRect();
    if (b.width > 0 || b.height > 0) drawn[e.dataset.series] = true;
  }
  const marks = [...document.querySelectorAll('.q-timeline line.q-switch')].map((l) => l.dataset.second);
  const decisions = [...document.querySelectorAll('tr.q-decision')].map((tr) => {
    const cells = [...tr.cells].map((c) => c.textContent);
    return {clock: cells[0], line: cells[1], light: cells[2], port: cells[3], visibility: cells[4],
            distance: cells[5], decision: cells[6]};
  });
  const flags = [...document.querySelectorAll('li[data-finding="flag"]')].map(
      (li) => `${li.dataset.line}|${text(li.querySelector('.q-finding-text'))}`);
  const problems = [...document.querySelectorAll('#problems li[data-problem]')].map(
      (li) => `${li.dataset.problem}|${text(li.querySelector('.q-finding-text'))}`);
  const logFailures = [...document.querySelectorAll('#failures li[data-lines]')].map(
      (li) => ({text: text(li.querySelector('.q-failure-text')), lines: text(li.querySelector('.q-failure-lines'))}));
  const failureMarks = document.querySelectorAll('.q-timeline .q-failure').length;
  return {decisions, flags, problems, logFailures, failureMarks,
          server: text(document.getElementById('server')),
          verdict: text(document.getElementById('verdict')), cycles: text(document.getElementById('cycles')),
          headline: text(document.getElementById('switch-count')), final: text(document.getElementById('final')),
          failureCount: text(document.getElementById('failure-count')),
          failures: all('#failures li'), portList: all('#port-list li'), switches: rows, findings: findings.sort(), ports, legend, drawn, marks};
}

// ---- the checks ---------------------------------------------------------------------

function checkLoaded(seen, where) {
  assert.deepStrictEqual(seen.outside, [], `${where}: requests left the page`);
  // The page's own script and style are the only inline code: a violation of
  // script-src-elem or style-src-elem is one of them blocked. Anything else is
  // judged by the DOM checks (no markup from a file may exist at all).
  const own = seen.violations.filter((v) => ['script-src-elem', 'style-src-elem'].includes(v.directive));
  assert.deepStrictEqual(own, [], `${where}: the page's own script or style was blocked`);
  const errors = seen.errors.filter((e) => !/Content Security Policy/.test(e));
  assert.deepStrictEqual(errors, [], `${where}: console errors`);
}

function checkAgreement(c, run, shown, where) {
  if (c.kind === 'run') {
    const text = lines(run.text);
    const decisions = textDecisions(run.text);
    assert.deepStrictEqual(shown.portList, textPortList(run.text), `${where}: the port list's lines`);
    assert.strictEqual(shown.cycles, text.find((l) => l.startsWith('cycles run:')), `${where}: the cycles line`);
    assert.strictEqual(shown.headline, text.find((l) => l.startsWith('light switches:')), `${where}: the headline`);
    assert.deepStrictEqual(shown.switches, decisions, `${where}: the decisions`);
    assert.strictEqual(shown.failureCount, text.find((l) => l.startsWith('failures:')), `${where}: the failures`);
    assert.deepStrictEqual(shown.failures, textFailures(run.text), `${where}: the failures`);
    // The last line: the light word and the verdict, which the sentence at the top
    // repeats with the exit status qelsim gave.
    assert.strictEqual(shown.final, text[text.length - 1], `${where}: the last line`);
    assert.strictEqual(statusNamed(shown.final), run.status, `${where}: the last line's exit status`);
    assert.strictEqual(statusNamed(shown.verdict), run.status, `${where}: the verdict's exit status`);
    assert.ok(shown.verdict.includes(shown.final.replace(/^final light word: (0x[0-9A-F]{4})/,
                                                         'the final light word is $1')),
              `${where}: the verdict ${shown.verdict} does not say the last line's ${shown.final}`);
    // The timeline marks where the light bit changed: each switch, and a first
    // decision that changed it.
    assert.deepStrictEqual(shown.marks, decisions.filter((d) => !d.decision.endsWith('(no change)'))
                                                 .map((d) => d.second),
                           `${where}: the changes marked on the timeline`);
    // Every series in the legend is drawn, and every one a run with switches has is there.
    for (const series of shown.legend) assert.ok(shown.drawn[series], `${where}: ${series} not drawn`);
    if (decisions.length > 0) {
      for (const series of ['visibility', 'distance', 'range', 'light', 'switch']) {
        assert.ok(shown.legend.includes(series), `${where}: no ${series} series`);
      }
      const deciding = new Set(decisions.map((s) => s.port.split(' ')[0]));
      for (const port of deciding) {
        assert.ok(shown.legend.includes(`threshold-${port}`), `${where}: no threshold of port ${port}`);
      }
    }
    // Port lines as the module reads them: the file ends at 0x1A, a line at its first NUL.
    const portLines = fs.readFileSync(path.join(run.dir, 'Qel.ini'), 'latin1').split('\x1A')[0].split('\n')
                          .map((l) => l.split('\0')[0]).filter((l) => (l.match(/;/g) || []).length >= 3);
    assert.strictEqual(shown.ports.length, portLines.length, `${where}: the ports`);
  } else if (c.kind === 'explain') {
    const e = explained(run.text, 'Qel.log');
    const last = lines(run.text).pop();
    assert.strictEqual(shown.verdict, last, `${where}: the verdict`);
    assert.strictEqual(shown.final, last, `${where}: the last line`);
    assert.strictEqual(statusNamed(last), run.status, `${where}: the exit status`);
    assert.deepStrictEqual(shown.ports.map((p) => p.slice(0, 7)), e.ports, `${where}: the ports`);
    assert.deepStrictEqual(shown.findings.filter((f) => /\|warning\|/.test(f)), e.warnings.sort(),
                           `${where}: each port's findings`);
    // Each LIGHTS line flagged beside its port is one of the problems the text names.
    for (const flag of shown.flags) assert.ok(e.problems.includes(flag), `${where}: the flag ${flag}`);
    assert.deepStrictEqual(shown.problems, e.problems, `${where}: the problems`);
    assert.strictEqual(shown.cycles, e.find('cycles:'), `${where}: the cycles line`);
    assert.strictEqual(shown.headline, e.find('light switches:'), `${where}: the headline`);
    assert.deepStrictEqual(shown.decisions, e.decisions, `${where}: the decisions`);
    assert.strictEqual(shown.failureCount, e.find('failures:'), `${where}: the failures`);
    assert.strictEqual(shown.logFailures.length, e.failures.length, `${where}: the kinds of failure`);
    shown.logFailures.forEach((f, i) => {
      const said = e.failures[i];
      assert.ok(f.text === said.text || (said.text.endsWith('...') && f.text.startsWith(said.text.slice(0, -4))),
                `${where}: failure ${f.text} where the text says ${said.text}`);
      assert.strictEqual(f.lines, said.lines, `${where}: the lines of ${f.text}`);
    });
    assert.strictEqual(shown.server, e.find('server:') || e.find('longest stretch') || null, `${where}: the server`);
    // The timeline marks each switch and each failure line.
    assert.strictEqual(shown.marks.length, e.decisions.filter((d) => d.decision === 'switch').length,
                       `${where}: the switches marked on the timeline`);
    const failures = Number((e.find('failures:').match(/\d+/) || [0])[0]);
    assert.strictEqual(shown.failureMarks, failures, `${where}: the failures marked on the timeline`);
    for (const series of shown.legend) assert.ok(shown.drawn[series], `${where}: ${series} not drawn`);
  } else {
    const last = lines(run.text).pop();
    assert.strictEqual(shown.verdict, last, `${where}: the verdict`);
    assert.deepStrictEqual(shown.findings, textFindings(run.text, 'Qel.ini'), `${where}: the findings`);
    const ports = textPorts(run.text);
    assert.deepStrictEqual(shown.ports.map((p) => p.slice(0, 7)), ports, `${where}: the ports`);
  }
}

async function checkPointer(page, where) {
  const hit = await page.$('.q-timeline .q-hit');
  if (!hit) return;
  await hit.scrollIntoView();
  const box = await hit.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const [readout, title] = await page.evaluate(() => [
    document.querySelector('.q-readout').textContent,
    document.querySelector('.q-timeline .q-hit title').textContent,
  ]);
  assert.strictEqual(readout, title, `${where}: the pointer shows no values (the page's script did not run)`);
}

// No file's text became markup: one script (the page's), no image, no handler,
// nothing the injected text would make, and the global it would set unset. Then
// the policy itself: an inline handler put in by the test is refused by it.
async function checkHostile(page, texts, where) {
  const found = await page.evaluate(() => {
    const handlers = [...document.querySelectorAll('*')].filter(
        (e) => [...e.attributes].some((a) => a.name.toLowerCase().startsWith('on')));
    return {injected: typeof window.__qelInjected, scripts: document.scripts.length,
            images: document.querySelectorAll('img,image,iframe,object,embed,foreignObject').length,
            handlers: handlers.length, body: document.body.textContent};
  });
  assert.strictEqual(found.injected, 'undefined', `${where}: an injected script ran`);
  assert.strictEqual(found.scripts, 1, `${where}: scripts beside the page's own`);
  assert.strictEqual(found.images, 0, `${where}: an element from a file's text`);
  assert.strictEqual(found.handlers, 0, `${where}: an event handler from a file's text`);
  for (const shown of texts) {
    assert.ok(found.body.includes(shown), `${where}: the text ${shown} is not shown as text`);
  }
  const blocked = await page.evaluate(async () => {
    const probe = document.createElement('div');
    probe.setAttribute('onclick', 'window.__qelInjected = "probe"');
    document.body.appendChild(probe);
    probe.click();
    await new Promise((done) => setTimeout(done, 50));
    probe.remove();
    return {ran: typeof window.__qelInjected !== 'undefined',
            refused: window.__qelViolations.some((v) => v.directive === 'script-src-attr')};
  });
  assert.ok(!blocked.ran && blocked.refused, `${where}: the policy does not refuse an inline handler`);
}

async function screenshot(page, options, name, where) {
  const shot = png.decode(Buffer.from(await page.screenshot({fullPage: true})));
  const reference = path.join(here, 'reference', `${name}.png`);
  if (options.remake) {
    fs.writeFileSync(reference, await page.screenshot({fullPage: true}));
    console.log(`${where}: reference written: ${reference}`);
    if (options.docs) {
      const docs = path.join(options.docs, `report-${name}.png`);
      fs.copyFileSync(reference, docs);
      console.log(`${where}: ${docs} written`);
    }
    return;
  }
  assert.ok(fs.existsSync(reference), `${where}: no reference ${reference} (tests/report/remake-references)`);
  const ratio = png.differenceRatio(shot, png.read(reference));
  console.log(`${where}: ${(100 * ratio).toFixed(2)}% of pixels differ from the reference ` +
              `(${shot.width}x${shot.height}; at most ${100 * SCREENSHOT_TOLERANCE}%)`);
  if (ratio > SCREENSHOT_TOLERANCE) {
    const kept = path.join(os.tmpdir(), `qel-report-${name}-new.png`);
    fs.writeFileSync(kept, await page.screenshot({fullPage: true}));
    assert.fail(`${where}: the screenshot differs from the reference; it is kept at ${kept}`);
  }
}

async function checkCase(session, options, name) {
  const c = CASES[name];
  if (!c) throw new Error(`no case ${name}`);
  const run = runQelsim(options, name, c);
  try {
    for (const [label, viewport] of [['1280x800', DESKTOP], ['390x844', PHONE]]) {
      const where = `${name} at ${label}`;
      const {page, seen} = await open(session.browser, run.page, viewport);
      checkLoaded(seen, where);
      const measured = await page.evaluate(measureTexts);
      assert.deepStrictEqual(measured.problems, [], `${where}: texts not readable`);
      checkAgreement(c, run, await page.evaluate(readPage), where);
      await checkPointer(page, where);
      if (c.hostile) await checkHostile(page, c.hostile, where);
      if (c.screenshot && viewport === DESKTOP) await screenshot(page, options, name, where);
      console.log(`${where}: ${measured.count} texts readable; page agrees with the text output`);
      await page.close();
    }
    // With scripts off the page still says it all.
    const {page, seen} = await open(session.browser, run.page, DESKTOP, {javaScript: false});
    checkLoaded(seen, `${name} without scripts`);
    checkAgreement(c, run, await page.evaluate(readPage), `${name} without scripts`);
    await page.close();
  } finally {
    fs.rmSync(run.dir, {recursive: true, force: true});
  }
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const names = options.cases.length ? options.cases : Object.keys(CASES);
  const session = await launch(options.chromium);
  let failed = 0;
  try {
    for (const name of names) {
      try {
        await checkCase(session, options, name);
      } catch (e) {
        ++failed;
        console.log(`FAILED ${name}: ${e.message}`);
      }
    }
  } finally {
    await session.close();
  }
  console.log(`${names.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.log(String(e && e.stack || e));
  process.exit(1);
});
