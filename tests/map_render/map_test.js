#!/usr/bin/env node
// qelsim's SVG maps opened in Debian's Chromium through the browser harness:
//  - render: the sample map's screenshot shows the track in both light colours,
//    the port circles and the switch marks;
//  - labels: dry-run maps drawn by qelsim (and a made-up crowded one), measured
//    on the rendered page at a desktop's and a phone's window: every label inside
//    the frame (legend text inside the drawing), none over a mark or another
//    label; the switch labels as they should read, a pile of switches grouped, the
//    pilot's text escaped once; then text in the map's fonts measured against the
//    room the map reserves for it.
// Either way Chromium keeps to a home of its own: nothing is written into the user's.
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const browserDir = path.join(__dirname, '..', 'browser');
module.paths.unshift(path.join(browserDir, 'node_modules'));
const {launch, open} = require(path.join(browserDir, 'browser.js'));
const png = require(path.join(browserDir, 'png.js'));

// ---- render -------------------------------------------------------------------------

const RENDER_WINDOW = {width: 800, height: 600};
// The map's colours, and how many pixels of each a correct render shows at least.
// Edges blend into the background, so a colour counts within a small distance.
const EXPECTED = [
  ['track, light on (amber)', [0xF0, 0xA0, 0x00], 200],
  ['track, light off (grey)', [0x8C, 0x8C, 0x8C], 200],
  ['port circle (blue)', [0x2A, 0x6F, 0xDB], 100],
  ['switch mark (red)', [0xD0, 0x02, 0x1B], 50],
];
const COLOUR_TOLERANCE = 40;

// ---- labels -------------------------------------------------------------------------

// Runs in the page: every text's box and class, every mark's box (its stroke
// included), the frame and the drawing's size, in the drawing's units.
function measureMap() {
  const box = (e, stroke) => {
    const b = e.getBBox();
    let half = 0;
    if (stroke) {
      const style = getComputedStyle(e);
      if (style.stroke !== 'none') half = parseFloat(style.strokeWidth) / 2;
    }
    return [b.x - half, b.y - half, b.x + b.width + half, b.y + b.height + half];
  };
  const root = document.documentElement;
  const view = root.viewBox.baseVal;
  const marks = '.port-centre, .airport, .start, .end, .switch-dot, .switch-ring, ' +
                '.legend-port, g.legend line';
  return {
    view: [view.x, view.y, view.x + view.width, view.y + view.height],
    frame: box(document.querySelector('rect.frame'), false),
    texts: [...document.querySelectorAll('text')].map((t) => ({
      text: t.textContent, cls: t.getAttribute('class') || '',
      legend: t.closest('g.legend') !== null, box: box(t, false)})),
    marks: [...document.querySelectorAll(marks)].map((m) => ({
      cls: m.getAttribute('class') || m.tagName, box: box(m, true)})),
    switches: [...document.querySelectorAll('g.switch')].map((g) => ({
      second: g.getAttribute('data-second'), count: g.getAttribute('data-count'),
      labels: [...g.querySelectorAll('text')].map((t) => t.textContent),
      marked: g.querySelector('.switch-dot') !== null})),
  };
}

// Runs in the page of sample texts: each text's drawn box beside the room the map
// keeps for it (its data-width, -ascent and -descent).
function measureFonts() {
  return [...document.querySelectorAll('text')].map((t) => {
    const b = t.getBBox();
    return {text: t.textContent, family: t.getAttribute('font-family'),
            size: t.getAttribute('font-size'), weight: t.getAttribute('font-weight'),
            width: b.width, top: b.y, bottom: b.y + b.height, baseline: t.y.baseVal[0].value,
            room: parseFloat(t.dataset.width), ascent: parseFloat(t.dataset.ascent),
            descent: parseFloat(t.dataset.descent)};
  });
}

// A desktop browser's window and a phone's: the map scales to either, and the
// browser sets its text at the size it comes to in pixels.
const LABEL_WINDOWS = [{width: 1280, height: 800}, {width: 390, height: 844}];
// The estimate must leave this much to spare over what the browser draws.
const WIDTH_HEADROOM = 1.05;

const SWITCH = /^(\d+) s: vis \d+\.\d{3}( to \d+\.\d{3})? km$/;
const SWITCHES = /^(\d+) switches, (\d+) s to (\d+) s: vis \d+\.\d{3}( to \d+\.\d{3})? km$/;

const meets = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
const within = (inner, outer) => inner[0] >= outer[0] && inner[1] >= outer[1] &&
                                 inner[2] <= outer[2] && inner[3] <= outer[3];
const show = (box) => '(' + box.map((v) => v.toFixed(1)).join(', ') + ')';
const quote = (text) => JSON.stringify(text);

// Every fault of the page's layout, in words.
function checkLayout(page) {
  const faults = [];
  const texts = page.texts.filter((t) => t.text.trim());
  for (const t of texts) {
    const [where, name] = t.legend ? [page.view, 'the drawing'] : [page.frame, 'the frame'];
    if (!within(t.box, where)) faults.push(`${quote(t.text)} ${show(t.box)} reaches outside ${name} ${show(where)}`);
    for (const m of page.marks) {
      if (meets(t.box, m.box)) {
        faults.push(`${quote(t.text)} ${show(t.box)} lies over a mark ${m.cls} ${show(m.box)}`);
      }
    }
  }
  for (let i = 0; i < texts.length; ++i) {
    for (let k = i + 1; k < texts.length; ++k) {
      if (meets(texts[i].box, texts[k].box)) {
        faults.push(`${quote(texts[i].text)} ${show(texts[i].box)} and ${quote(texts[k].text)} ` +
                    `${show(texts[k].box)} overlap`);
      }
    }
  }
  return faults;
}

// Each marked switch labelled as it should read; a pile of at least
// `leastInOnePlace` switches at one place, when asked for.
function checkSwitches(page, leastInOnePlace = 0) {
  const faults = [];
  let most = 0;
  for (const s of page.switches) {
    if (!s.marked) continue;
    if (s.labels.length !== 1) {
      faults.push(`switch at second ${s.second} has labels ${quote(s.labels)}`);
      continue;
    }
    const label = s.labels[0];
    const many = label.match(SWITCHES);
    if (s.count === null) {
      const one = label.match(SWITCH);
      if (!one || one[1] !== s.second) faults.push(`switch at second ${s.second} reads ${quote(label)}`);
    } else if (!many || many[1] !== s.count || many[2] !== s.second) {
      faults.push(`${s.count} switches from second ${s.second} read ${quote(label)}`);
    } else {
      most = Math.max(most, Number(s.count));
    }
  }
  if (!page.switches.some((s) => s.marked)) faults.push('no switch is marked');
  if (most < leastInOnePlace) {
    faults.push(`no mark holds ${leastInOnePlace} switches at one place (the most: ${most})`);
  }
  return faults;
}

function checkHostile(page) {
  const texts = new Set(page.texts.map((t) => t.text));
  const faults = ['<&">', 'Z\u00fcr', 'A\\tB'].filter((want) => !texts.has(want))
                                                .map((want) => `no label reads ${quote(want)}`);
  for (const t of texts) {
    if (['\\"', '&amp;', '&lt;', '&quot;'].some((twice) => t.includes(twice))) {
      faults.push(`${quote(t)} is escaped twice`);
    }
  }
  return faults;
}

function checkFonts(rows) {
  const faults = [];
  let widest = rows[0];
  for (const r of rows) {
    if (r.width / r.room > widest.width / widest.room) widest = r;
    const what = `${quote(r.text)} in ${r.family} ${r.size} ${r.weight}`;
    if (r.width * WIDTH_HEADROOM > r.room) {
      faults.push(`${what}: drawn ${r.width.toFixed(2)} wide, the map keeps ${r.room.toFixed(2)}`);
    }
    if (r.top < r.baseline - r.ascent || r.bottom > r.baseline + r.descent) {
      faults.push(`${what}: drawn from ${r.top.toFixed(2)} to ${r.bottom.toFixed(2)}, the map keeps ` +
                  `${(r.baseline - r.ascent).toFixed(2)} to ${(r.baseline + r.descent).toFixed(2)}`);
    }
  }
  console.log(`fonts: ${rows.length} texts measured; the widest takes ` +
              `${(100 * widest.width / widest.room).toFixed(1)}% of its room: ${quote(widest.text)} ` +
              `in ${widest.family} ${widest.size} ${widest.weight}`);
  return faults;
}

// ---- the runs -----------------------------------------------------------------------

function run(program, args, env) {
  const result = childProcess.spawnSync(program, args, {encoding: 'latin1', timeout: 300000, env});
  if (result.error) throw result.error;
  if (result.status !== 0) {
    throw new Error(`${path.basename(program)} ${args.join(' ')} exited ${result.status}:\n` +
                    result.stdout + result.stderr);
  }
}

// Every path below the places Chromium writes to in a home directory.
function homeEntries(home) {
  const found = new Set();
  const walk = (at) => {
    if (!fs.existsSync(at)) return;
    found.add(at);
    if (!fs.lstatSync(at).isDirectory()) return;
    for (const name of fs.readdirSync(at)) walk(path.join(at, name));
  };
  for (const top of ['.config/chromium', '.cache/chromium', '.cache/dconf', '.pki', '.local/share']) {
    walk(path.join(home, top));
  }
  return found;
}

async function render(session, options, work) {
  const svg = path.join(work, 'map.svg');
  run(options.sample, [svg]);
  const {page, seen} = await open(session.browser, svg, RENDER_WINDOW, {javaScript: false});
  assert.deepStrictEqual(seen.outside, [], 'the map asked for something outside itself');
  const bytes = Buffer.from(await page.screenshot());
  await page.close();
  fs.writeFileSync(path.join(work, 'map.png'), bytes);
  const shot = png.decode(bytes);
  assert.deepStrictEqual([shot.width, shot.height], [RENDER_WINDOW.width, RENDER_WINDOW.height],
                         'the screenshot has the window\'s size');
  const colours = new Map();
  for (let i = 0; i < shot.rgb.length; i += 3) {
    const key = (shot.rgb[i] << 16) | (shot.rgb[i + 1] << 8) | shot.rgb[i + 2];
    colours.set(key, (colours.get(key) || 0) + 1);
  }
  console.log(`${colours.size} colours in the screenshot`);
  const faults = [];
  for (const [name, [r, g, b], least] of EXPECTED) {
    let count = 0;
    for (const [key, n] of colours) {
      const d = [(key >> 16) - r, ((key >> 8) & 0xff) - g, (key & 0xff) - b];
      if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= COLOUR_TOLERANCE * COLOUR_TOLERANCE) count += n;
    }
    console.log(`${name}: ${count} pixels (at least ${least} expected)`);
    if (count < least) faults.push(`${name}: ${count} pixels`);
  }
  if (faults.length) throw new Error(`the map did not render as drawn: ${faults.join('; ')}`);
  return 0;
}

async function labels(session, options, work) {
  const scenario = (name) => path.join(options.scenarios, name);
  const runs = [
    ['the bundled example', []],
    ['EGLL to YSSY', ['--ini', scenario('egll_yssy.ini'), '--route', 'EGLL,YSSY', '--vis-sm', '0.5,10,0.5']],
    ['EGLL to EGKK, fog in the middle',
     ['--ini', path.join(options.e2e, 'egll_egkk.ini'), '--route', 'EGLL,EGKK', '--vis-sm', '10,0.5,10']],
    // Standing 12 km from Heathrow while the visibility sits on the 4-mile step.
    ['visibility on a step', ['--ini', scenario('step.ini'), '--flight', scenario('step.csv')]],
    ['labels of markup, UTF-8 and a tab', ['--ini', scenario('hostile.ini')]],
  ];
  const extra = {
    'visibility on a step': (page) => checkSwitches(page, 17),
    'labels of markup, UTF-8 and a tab': checkHostile,
    'crowded (made up)': () => [],
  };
  const maps = [];
  const env = {...process.env, TMPDIR: work};
  runs.forEach(([name, args], i) => {
    const file = path.join(work, `map${i}.svg`);
    run(options.qelsim, [...args, '--map', file], env);
    maps.push([name, file]);
  });
  const crowded = path.join(work, 'crowded.svg');
  run(options.sample, ['--crowded', crowded]);
  maps.push(['crowded (made up)', crowded]);
  const fonts = path.join(work, 'fonts.svg');
  run(options.sample, ['--fonts', fonts]);

  let failed = 0;
  for (const viewport of LABEL_WINDOWS) {
    for (const [name, file] of maps) {
      const {page, seen} = await open(session.browser, file, viewport, {javaScript: false});
      // The maps hold no script: the measuring runs from outside, as the driver's.
      const measured = await page.evaluate(measureMap);
      await page.close();
      const faults = [...checkLayout(measured), ...(extra[name] || checkSwitches)(measured)];
      if (seen.outside.length) faults.push(`asked for ${seen.outside.join(', ')}`);
      console.log(`${name} at ${viewport.width}x${viewport.height}: ${measured.texts.length} texts, ` +
                  `${measured.marks.length} marks, ${measured.switches.length} switch marks: ` +
                  `${faults.length ? faults.length + ' faults' : 'fine'}`);
      for (const fault of faults) console.log('  ' + fault);
      if (faults.length) ++failed;
    }
  }
  const {page} = await open(session.browser, fonts, {width: 1400, height: 1000}, {javaScript: false});
  await page.evaluate(() => document.fonts.ready.then(() => true));
  const faults = checkFonts(await page.evaluate(measureFonts));
  await page.close();
  for (const fault of faults) console.log('  ' + fault);
  if (faults.length) ++failed;
  return failed;
}

async function main() {
  const options = {};
  const argv = process.argv.slice(2);
  const test = argv.shift();
  for (let i = 0; i < argv.length; i += 2) options[argv[i].replace(/^--/, '')] = argv[i + 1];
  const tests = {render, labels};
  if (!tests[test] || !options.sample || !options.chromium) {
    console.log('usage: map_test.js render|labels --sample MAP_SAMPLE --chromium CHROMIUM ' +
                '[--qelsim QELSIM --scenarios DIR --e2e DIR]');
    process.exit(1);
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `qel-map-${test}-`));
  const realHome = os.homedir();
  const before = homeEntries(realHome);
  const session = await launch(options.chromium);
  let failed = 0;
  try {
    failed = await tests[test](session, options, work);
  } catch (e) {
    console.log(`FAILED ${test}: ${e.message}`);
    failed = 1;
  } finally {
    await session.close();
  }
  const written = [...homeEntries(realHome)].filter((p) => !before.has(p)).sort();
  if (written.length) {
    console.log(`Chromium wrote into the user's home: ${written.join(', ')}`);
    failed += 1;
  }
  if (failed) {
    console.log(`the maps are kept in ${work}`);
  } else {
    fs.rmSync(work, {recursive: true, force: true});
  }
  console.log(`${failed ? 0 : 1} passed, ${failed ? 1 : 0} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.log(String(e && e.stack || e));
  process.exit(1);
});
