#!/usr/bin/env python3
# Draws dry-run maps with qelsim, opens each in headless Chromium and measures the
# rendered page: every label inside the frame (legend text inside the drawing),
# none over a mark or another label; the switch labels as they should read and
# the pilot's text escaped once. Then measures text in the map's fonts against
# the room the map reserves for it.
"""Usage: label_check.py QELSIM MAP_SAMPLE CHROMIUM SCENARIOS E2E_SCENARIOS

Exits 0 when every map holds, 1 when one does not, 77 (skipped) without Chromium.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import chromium

# What a page gives back: every text's box and class, every mark's box (its
# stroke included), the frame and the drawing's size, in the drawing's units.
MEASURE = r"""
(() => {
  const box = (e, stroke) => {
    const b = e.getBBox();
    let half = 0;
    if (stroke) {
      const style = getComputedStyle(e);
      if (style.stroke !== "none") half = parseFloat(style.strokeWidth) / 2;
    }
    return [b.x - half, b.y - half, b.x + b.width + half, b.y + b.height + half];
  };
  const root = document.documentElement;
  const view = root.viewBox.baseVal;
  const marks = ".port-centre, .airport, .start, .end, .switch-dot, .switch-ring, " +
                ".legend-port, g.legend line";
  return {
    view: [view.x, view.y, view.x + view.width, view.y + view.height],
    frame: box(document.querySelector("rect.frame"), false),
    texts: [...document.querySelectorAll("text")].map(t => ({
      text: t.textContent, cls: t.getAttribute("class") || "",
      legend: t.closest("g.legend") !== null, box: box(t, false)})),
    marks: [...document.querySelectorAll(marks)].map(m => ({
      cls: m.getAttribute("class") || m.tagName, box: box(m, true)})),
    switches: [...document.querySelectorAll("g.switch")].map(g => ({
      second: g.getAttribute("data-second"), count: g.getAttribute("data-count"),
      labels: [...g.querySelectorAll("text")].map(t => t.textContent),
      marked: g.querySelector(".switch-dot") !== null})),
  };
})()
"""

FONTS = r"""
[...document.querySelectorAll("text")].map(t => {
  const b = t.getBBox();
  return {text: t.textContent, family: t.getAttribute("font-family"),
          size: t.getAttribute("font-size"), weight: t.getAttribute("font-weight"),
          width: b.width, top: b.y, bottom: b.y + b.height, baseline: t.y.baseVal[0].value,
          room: parseFloat(t.dataset.width), ascent: parseFloat(t.dataset.ascent),
          descent: parseFloat(t.dataset.descent)};
})
"""

# A desktop browser's window and a phone's: the map scales to either, and the
# browser sets its text at the size it comes to in pixels.
WINDOWS = [(1280, 800), (390, 844)]

# The estimate must leave this much to spare over what the browser draws.
WIDTH_HEADROOM = 1.05

SWITCH = re.compile(r"^(\d+) s: vis \d+\.\d{3}( to \d+\.\d{3})? km$")
SWITCHES = re.compile(r"^(\d+) switches, (\d+) s to (\d+) s: vis \d+\.\d{3}( to \d+\.\d{3})? km$")


def meets(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def within(inner, outer):
    return inner[0] >= outer[0] and inner[1] >= outer[1] and inner[2] <= outer[2] and \
        inner[3] <= outer[3]


def show(box):
    return "(" + ", ".join(f"{v:.1f}" for v in box) + ")"


def check_layout(page):
    """Every fault of the page's layout, in words."""
    faults = []
    texts = [t for t in page["texts"] if t["text"].strip()]
    for t in texts:
        where, name = (page["view"], "the drawing") if t["legend"] else (page["frame"], "the frame")
        if not within(t["box"], where):
            faults.append(f"{t['text']!r} {show(t['box'])} reaches outside {name} {show(where)}")
        for m in page["marks"]:
            if meets(t["box"], m["box"]):
                faults.append(f"{t['text']!r} {show(t['box'])} lies over a mark "
                              f"{m['cls']} {show(m['box'])}")
    for i, a in enumerate(texts):
        for b in texts[i + 1:]:
            if meets(a["box"], b["box"]):
                faults.append(f"{a['text']!r} {show(a['box'])} and {b['text']!r} "
                              f"{show(b['box'])} overlap")
    return faults


def check_switches(page, least_in_one_place=0):
    """Each marked switch labelled as it should read; a pile of at least
    `least_in_one_place` switches at one place, when asked for."""
    faults = []
    most = 0
    for s in page["switches"]:
        if not s["marked"]:
            continue
        if len(s["labels"]) != 1:
            faults.append(f"switch at second {s['second']} has labels {s['labels']}")
            continue
        label = s["labels"][0]
        many = SWITCHES.match(label)
        if s["count"] is None:
            if not SWITCH.match(label) or SWITCH.match(label).group(1) != s["second"]:
                faults.append(f"switch at second {s['second']} reads {label!r}")
        elif not many or many.group(1) != s["count"] or many.group(2) != s["second"]:
            faults.append(f"{s['count']} switches from second {s['second']} read {label!r}")
        else:
            most = max(most, int(s["count"]))
    if not any(s["marked"] for s in page["switches"]):
        faults.append("no switch is marked")
    if most < least_in_one_place:
        faults.append(f"no mark holds {least_in_one_place} switches at one place "
                      f"(the most: {most})")
    return faults


def check_hostile(page):
    texts = {t["text"] for t in page["texts"]}
    faults = [f"no label reads {want!r}" for want in ('<&">', "Z\u00fcr", "A\\tB")
              if want not in texts]
    for t in texts:
        if '\\"' in t or "&amp;" in t or "&lt;" in t or "&quot;" in t:
            faults.append(f"{t!r} is escaped twice")
    return faults


def check_fonts(rows):
    faults = []
    worst = 0
    for r in rows:
        worst = max(worst, r["width"] / r["room"])
        what = f"{r['text']!r} in {r['family']} {r['size']} {r['weight']}"
        if r["width"] * WIDTH_HEADROOM > r["room"]:
            faults.append(f"{what}: drawn {r['width']:.2f} wide, the map keeps {r['room']:.2f}")
        if r["top"] < r["baseline"] - r["ascent"] or r["bottom"] > r["baseline"] + r["descent"]:
            faults.append(f"{what}: drawn from {r['top']:.2f} to {r['bottom']:.2f}, the map keeps "
                          f"{r['baseline'] - r['ascent']:.2f} to {r['baseline'] + r['descent']:.2f}")
    widest = max(rows, key=lambda r: r["width"] / r["room"])
    print(f"fonts: {len(rows)} texts measured; the widest takes {worst:.1%} of its room: "
          f"{widest['text']!r} in {widest['family']} {widest['size']} {widest['weight']}")
    return faults


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 1
    qelsim, sample, browser_path, scenarios, e2e = sys.argv[1:]
    if not chromium.installed(browser_path):
        print(f"{browser_path} is not installed: label test skipped")
        return chromium.SKIPPED

    work = tempfile.mkdtemp(prefix="qel-map-labels-")
    keep = False
    try:
        def scenario(name):
            return os.path.join(scenarios, name)

        runs = {
            "the bundled example": [],
            "EGLL to YSSY": ["--ini", scenario("egll_yssy.ini"), "--route", "EGLL,YSSY",
                             "--vis-sm", "0.5,10,0.5"],
            "EGLL to EGKK, fog in the middle": ["--ini", os.path.join(e2e, "egll_egkk.ini"),
                                                "--route", "EGLL,EGKK", "--vis-sm", "10,0.5,10"],
            # Standing 12 km from Heathrow while the visibility sits on the 4-mile step.
            "visibility on a step": ["--ini", scenario("step.ini"), "--flight",
                                     scenario("step.csv")],
            "labels of markup, UTF-8 and a tab": ["--ini", scenario("hostile.ini")],
        }
        extra = {"visibility on a step": lambda page: check_switches(page, 17),
                 "labels of markup, UTF-8 and a tab": check_hostile}
        maps = {}
        env = dict(os.environ, TMPDIR=work)
        for i, (name, args) in enumerate(runs.items()):
            path = os.path.join(work, f"map{i}.svg")
            result = subprocess.run([qelsim, *args, "--map", path], capture_output=True,
                                    text=True, timeout=300, env=env)
            if result.returncode != 0:
                print(f"{name}: qelsim exited {result.returncode}:\n{result.stdout}{result.stderr}")
                return 1
            maps[name] = path
        maps["crowded (made up)"] = os.path.join(work, "crowded.svg")
        subprocess.run([sample, "--crowded", maps["crowded (made up)"]], check=True, timeout=60)
        fonts = os.path.join(work, "fonts.svg")
        subprocess.run([sample, "--fonts", fonts], check=True, timeout=60)

        real_home = os.path.expanduser("~")
        before = chromium.home_entries(real_home)
        browser = chromium.Browser(browser_path, work)
        failed = False
        try:
            for width, height in WINDOWS:
                browser.window(width, height)
                for name, path in maps.items():
                    browser.open("file://" + path)
                    page = browser.evaluate(MEASURE)
                    faults = check_layout(page)
                    if name != "crowded (made up)":
                        faults += extra.get(name, check_switches)(page)
                    print(f"{name} at {width}x{height}: {len(page['texts'])} texts, "
                          f"{len(page['marks'])} marks, {len(page['switches'])} switch marks: "
                          f"{'fine' if not faults else str(len(faults)) + ' faults'}")
                    for fault in faults:
                        print("  " + fault)
                    failed = failed or bool(faults)
            browser.window(1400, 1000)
            browser.open("file://" + fonts)
            faults = check_fonts(browser.evaluate(FONTS))
            for fault in faults:
                print("  " + fault)
            failed = failed or bool(faults)
        finally:
            browser.close()
        written = sorted(chromium.home_entries(real_home) - before)
        if written:
            print("Chromium wrote into the user's home: " + ", ".join(written))
            return 1
        if failed:
            keep = True
            print("the maps are kept in " + work)
            return 1
        return 0
    except chromium.DevToolsError as error:
        print(f"Chromium: {error}")
        return 1
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
