"""The chroma delay bench: tape captures whose colour lies a known distance
right of (and below) the picture, measured by `trelvane measure` and
corrected by --chroma-delay, against the clean source. Run it through
bench/quality/run delay (see README.md there); it writes bench/DELAY.md and
bench/DELAY.csv."""

import argparse
import concurrent.futures
import csv
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

import analog
import measure
import quality
import y4m_io

HERE = quality.HERE
ROOT = quality.ROOT

# Where the colour lies: full-rate pixels right, and lines of a field down
# (the sources are interlaced, so one line down is two rows of the frame).
CASES = [(0.0, 0), (1.5, 0), (3.0, 0), (1.5, 1)]
QUICK_CASES = [(0.0, 0), (1.5, 1)]
# The settings compared, each on every case: the input itself, the measured
# shift alone, the tape preset's filter without the shift, the preset as it
# is (it measures the delay and shifts it back), and the preset given the true
# delay (what a perfect measurement would reach).
SETTINGS = [
    ("input", None),
    ("auto", ["--mode", "0", "--guide", "0", "--chroma-delay", "auto"]),
    ("vhs-unshifted", ["--preset", "vhs", "--chroma-delay", "0"]),
    ("preset-vhs", ["--preset", "vhs"]),
    ("vhs+true", ["--preset", "vhs", "--chroma-delay", "{true}"]),
]
ESTIMATE_LIMIT = 0.25  # pixels or lines: the accuracy asked of every measured case
OVERSHOOT_LIMIT = 8.0
# The shift's own ringing: the clean bars (sharp chroma edges) moved by one
# pixel, half a 4:2:2 sample, where the interpolator overshoots most.
RINGING_SHIFTS = ["1", "1,1", "1.5"]


def case_name(across, down):
    return f"{across:g} px right" + (f", {down:g} line down" if down else "")


def tape(y, cb, cr, width, rng, across, down, noise_sigma=analog.VHS["noise_sigma"]):
    """The bench's colour-under model with a chosen delay instead of its
    150 ns: chroma Gaussian -3 dB at 0.5 MHz, `across` full-rate pixels
    later, `down` lines of each field lower (the first lines repeat), noise."""
    fs = analog.sampling_mhz(width)
    band = analog.gaussian_response(analog.VHS["chroma_mhz"])
    rows = 2 * down
    out = []
    for plane in (cb, cr):
        limited = analog.filter_rows(plane - 128.0, fs, band, across)
        if rows:
            limited = np.concatenate([limited[:, :rows], limited[:, :-rows]], axis=1)
        noise = analog.band_limited_noise(rng, plane.shape, fs, analog.VHS["noise_mhz"], noise_sigma)
        out.append(128.0 + limited + noise)
    return y, out[0], out[1]


def run_measure(tool, path):
    """`trelvane measure`: (across, down) offsets, None where it gave none."""
    text = subprocess.run([tool, "measure", path], check=True, stdout=subprocess.PIPE).stdout.decode()
    found = {}
    for axis in ("across", "down"):
        line = re.search(r"^  %s:\s*(.*)$" % axis, text, re.M).group(1)
        value = re.search(r"([+-]\d+\.\d+) \u00b1", line)
        found[axis] = float(value.group(1)) if value else None
    return found["across"], found["down"]


def measure_picture(picture, width, frames, cases, tool, workdir):
    planes = analog.render(picture, width, quality.HEIGHT, frames)
    y, cb, cr = analog.clean_full_rate(planes)
    clean = analog.to_422(y, cb, cr)
    still = measure.is_still(clean[1]) and measure.is_still(clean[2])
    groups = measure.row_groups(clean[1].astype(int) * 256 + clean[2]) if still else None
    aspect = "A1:1" if width == 640 else "A10:11"
    rows = []
    for across, down in cases:
        name = f"{picture}-{width}-tape-{across:g}-{down:g}"
        rng = analog.rng_for(name)
        source = analog.to_422(*tape(y, cb, cr, width, rng, across, down))
        path = os.path.join(workdir, name + ".y4m")
        y4m_io.write(path, y4m_io.Clip(*source, ["F30000:1001", "It", aspect]))
        est_across, est_down = run_measure(tool, path)
        base = {"picture": picture, "width": width, "across": across, "down": down,
                "est_across": est_across, "est_down": est_down}
        for label, args in SETTINGS:
            if args is None:
                out_cb, out_cr, luma_same = source[1], source[2], True
            else:
                args = [a.replace("{true}", f"{across:g},{down:g}") for a in args]
                out = quality.run_setting(quality.Setting(label, args), path, tool, {})
                out_cb, out_cr, luma_same = out.cb, out.cr, bool((out.y == source[0]).all())
            rows.append({**base, "setting": label, "luma_same": luma_same,
                         **quality.scores(out_cb, out_cr, clean, groups)})
        os.unlink(path)
    if groups is not None:
        path = os.path.join(workdir, f"{picture}-{width}-clean.y4m")
        y4m_io.write(path, y4m_io.Clip(*clean, ["F30000:1001", "It", aspect]))
        for shift in RINGING_SHIFTS:
            shift_alone = ["--mode", "0", "--guide", "0", "--chroma-delay", shift]
            out = quality.run_setting(quality.Setting("shift", shift_alone), path, tool, {})
            rows.append({"picture": picture, "width": width, "across": None, "down": None, "setting": f"shift {shift}",
                         "est_across": None, "est_down": None, "luma_same": bool((out.y == clean[0]).all()),
                         **quality.scores(out.cb, out.cr, clean, groups)})
        os.unlink(path)
    return rows


def chroma_psnr(row):
    return measure.psnr((row["mse_cb"] + row["mse_cr"]) / 2.0)


def fmt(value, signed=True):
    if value is None:
        return "none"
    return (f"{value:+.2f}" if signed else f"{value:.2f}").replace("-", "\u2212")


def write_report(path, rows, cases, command, elapsed, frames):
    by = {(r["picture"], r["width"], r["across"], r["down"], r["setting"]): r for r in rows}
    sources = sorted({(r["picture"], r["width"]) for r in rows}, key=lambda s: (-s[1], s[0]))
    labels = [label for label, _ in SETTINGS]
    tree = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
    lines = [
        "# Chroma delay: measured and corrected",
        "",
        "Written by the chroma delay bench (bench/quality/delay.py); do not edit by hand. Made with",
        "",
        "```sh", command, "```", "",
        f"on {datetime.date.today()} in {elapsed:.0f} s, tree {tree or 'unknown'}, {frames} frames a source.",
        "Every measurement is in [DELAY.csv](DELAY.csv).",
        "",
        "## How to read this",
        "",
        "- Each clean picture of the quality bench (interlaced, 720 and 640 pixels wide) goes through its "
        "colour-under model (chroma Gaussian \u22123 dB at 0.5 MHz, noise \u03c3 3 codes) with the colour "
        "placed a known distance right of the picture (full-rate pixels) and, in one case, one line of each "
        "field lower.",
        "- **estimate error**: what `trelvane measure` found minus the true delay, in pixels (across) and "
        "lines (down); *none* where it gave no estimate (too little evidence, or colour edges that do not "
        f"follow the luma's). Asked for: within {ESTIMATE_LIMIT} wherever it gives one.",
        "- **\u0394** is the chroma PSNR gain over the delayed input (dB, Cb and Cr pooled), per setting: "
        "`auto` shifts alone (`--mode 0 --guide 0 --chroma-delay auto`), `vhs-unshifted` is the tape preset's filter "
        "without a shift (`--preset vhs --chroma-delay 0`), `preset-vhs` the preset as it is (it measures "
        "and shifts first), `vhs+true` the preset given the true delay.",
        "- **overshoot**: on the SMPTE bars, as in QUALITY.md (codes beyond the clean bars' range).",
        "",
        "## Summary: mean over the pictures and widths of each case",
        "",
    ]
    head = ["case", "input dB"] + [f"{l}: \u0394" for l in labels[1:]] + ["largest estimate error", "no estimate"]
    lines += ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    worst_all = 0.0
    for across, down in cases:
        rs = [by[(p, w, across, down, "input")] for p, w in sources]
        cells = [case_name(across, down), f"{np.mean([chroma_psnr(r) for r in rs]):.2f}"]
        for label in labels[1:]:
            gains = [chroma_psnr(by[(p, w, across, down, label)]) - chroma_psnr(by[(p, w, across, down, "input")])
                     for p, w in sources]
            cells.append(fmt(float(np.mean(gains))))
        errors, missing = [], 0
        for r in rs:
            for est, true in ((r["est_across"], across), (r["est_down"], down)):
                if est is None:
                    missing += 1
                else:
                    errors.append(abs(est - true))
        worst = max(errors) if errors else 0.0
        worst_all = max(worst_all, worst)
        cells += [fmt(worst, False), f"{missing} of {2 * len(rs)}"]
        lines.append("| " + " | ".join(cells) + " |")
    lines += ["", f"Largest estimate error of all: {worst_all:.3f} "
              f"({'within' if worst_all <= ESTIMATE_LIMIT else 'beyond'} {ESTIMATE_LIMIT}).", ""]
    ringing = [r for r in rows if r["setting"].startswith("shift ")]
    if ringing:
        worst = max(r["overshoot"] for r in ringing)
        lines += ["## The shift's ringing", "",
                  "The clean SMPTE bars (sharp chroma edges, no delay) shifted with `--mode 0 --guide 0 --chroma-delay` "
                  "by one pixel (half a 4:2:2 sample, where the cubic overshoots most), by that and a line, and "
                  "by a pixel and a half: overshoot in codes beyond the clean bars' range (limit "
                  f"{OVERSHOOT_LIMIT:g}).", "",
                  "| source | " + " | ".join(f"`{s}`" for s in RINGING_SHIFTS) + " |",
                  "|---|" + "---|" * len(RINGING_SHIFTS)]
        for p, w in sources:
            cells = [f"{r['overshoot']:.1f}" for s in RINGING_SHIFTS for r in ringing
                     if (r["picture"], r["width"], r["setting"]) == (p, w, f"shift {s}")]
            if cells:
                lines.append(f"| {p} {w} | " + " | ".join(cells) + " |")
        lines += ["", f"Largest: {worst:.1f} codes "
                  f"({'within' if worst <= OVERSHOOT_LIMIT else 'beyond'} {OVERSHOOT_LIMIT:g}).", ""]
    lines += ["## Each source", "",
              "Estimate (across, down) and \u0394 of each setting; overshoot on the bars in brackets.", ""]
    head = ["source", "case", "estimate", "input dB"] + [f"{l}: \u0394" for l in labels[1:]]
    lines += ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for p, w in sources:
        for across, down in cases:
            r0 = by[(p, w, across, down, "input")]
            cells = [f"{p} {w}", case_name(across, down), f"{fmt(r0['est_across'])}, {fmt(r0['est_down'])}",
                     f"{chroma_psnr(r0):.2f}"]
            for label in labels[1:]:
                r = by[(p, w, across, down, label)]
                cell = fmt(chroma_psnr(r) - chroma_psnr(r0))
                if "overshoot" in r:
                    cell += f" ({r['overshoot']:.1f})"
                cells.append(cell)
            lines.append("| " + " | ".join(cells) + " |")
    lines.append("")
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines))
    os.replace(tmp, path)


def write_csv(path, rows):
    keys = ["picture", "width", "across", "down", "setting", "est_across", "est_down", "psnr",
            "mse_cb", "mse_cr", "overshoot", "luma_same"]
    tmp = path + ".tmp"
    with open(tmp, "w", newline="") as f:
        out = csv.DictWriter(f, keys, extrasaction="ignore")
        out.writeheader()
        for r in rows:
            out.writerow({**r, "psnr": f"{chroma_psnr(r):.4f}"})
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(prog="bench/quality/run delay", description=__doc__)
    parser.add_argument("--quick", action="store_true", help="smoke run: two pictures at 720, two cases, 3 frames")
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "default", "tools", "trelvane"))
    parser.add_argument("--out", help="the report (default bench/DELAY.md; with --quick build/quality/DELAY-quick.md)")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    started = time.monotonic()
    plan = quality.QUICK_PLAN if args.quick else {
        "frames": quality.FULL_PLAN["frames"],
        "pictures": [(p, w) for w in (720, 640) for p in analog.PICTURES]}
    cases = QUICK_CASES if args.quick else CASES
    out = args.out or (os.path.join(ROOT, "build", "quality", "DELAY-quick.md") if args.quick
                       else os.path.join(ROOT, "bench", "DELAY.md"))
    if not os.access(args.tool, os.X_OK):
        sys.exit(f"delay: no trelvane program at '{args.tool}' (build it, or give --tool)")
    workdir = tempfile.mkdtemp(prefix="trelvane-delay.")
    pool = concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs))
    try:
        futures = [pool.submit(measure_picture, p, w, plan["frames"], cases, args.tool, workdir)
                   for p, w in plan["pictures"]]
        rows = []
        for (p, w), future in zip(plan["pictures"], futures):
            rows.extend(future.result())
            print(f"delay: {p} {w} wide measured ({time.monotonic() - started:.0f} s)", file=sys.stderr)
    except (RuntimeError, OSError, subprocess.CalledProcessError, ValueError) as error:
        pool.shutdown(cancel_futures=True)
        sys.exit(f"delay: {error}")
    finally:
        pool.shutdown()
        shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    command = "bench/quality/run delay" + "".join(f" {a}" for a in sys.argv[1:])
    write_report(out, rows, cases, command, time.monotonic() - started, plan["frames"])
    write_csv(os.path.splitext(out)[0] + ".csv", rows)
    print(f"delay: report in {out}", file=sys.stderr)
    bad = [r for r in rows if not r["luma_same"]]
    if bad:
        sys.exit(f"delay: luma changed in {len(bad)} runs")


if __name__ == "__main__":
    main()
