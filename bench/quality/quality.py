"""The quality bench: clean pictures from ffmpeg, degraded along analog paths,
through every setting in settings.txt, measured against the clean source.
Run it through bench/quality/run (see README.md there)."""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy

import analog
import measure
import peers
import report
import y4m_io

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
HEIGHT = 480

# 704-wide lines are sampled as 720-wide ones (13.5 MHz), so two pictures
# there show that the kernels behave the same on both.
FULL_PLAN = {
    "frames": 8,
    "pictures": ([(p, 720) for p in analog.PICTURES] + [("testsrc2", 704), ("smptebars", 704)]
                 + [(p, 640) for p in analog.PICTURES]),
}
# The peers' sweep: the five pictures at 720 wide.
SWEEP_PLAN = {
    "frames": 8,
    "pictures": [(p, 720) for p in analog.PICTURES],
}
# Six frames at least: ffmpeg 5.1's atadenoise (p=6) on one thread never
# finishes a clip shorter than its window.
QUICK_PLAN = {
    "frames": 6,
    "pictures": [("testsrc2", 720), ("smptebars", 720)],
}
DEGRADATIONS = (["clean", "broadcast", "broadcast-weak", "vhs", "vhs-worn"]
                + [f"noise{s:g}" for s in analog.NOISE_LEVELS])


def make_sources(picture, width, frames):
    """The clean 4:2:2 source and each degradation of it, as (y, cb, cr) uint8."""
    planes = analog.render(picture, width, HEIGHT, frames)
    y, cb, cr = analog.clean_full_rate(planes)
    clean = analog.to_422(y, cb, cr)
    def rng(degradation):
        return analog.rng_for(f"{picture}-{width}-{degradation}")
    sources = {
        "clean": clean,
        "broadcast": analog.to_422(*analog.broadcast(y, cb, cr, width)),
        "broadcast-weak": analog.to_422(*analog.broadcast(
            y, cb, cr, width, rng("broadcast-weak"), analog.WEAK_SIGNAL_SNR_DB)),
        "vhs": analog.to_422(*analog.vhs(y, cb, cr, width, rng("vhs"))),
        "vhs-worn": analog.to_422(*analog.vhs(y, cb, cr, width, rng("vhs-worn"),
                                              analog.WORN_VHS_NOISE_SIGMA)),
    }
    for sigma in analog.NOISE_LEVELS:
        noisy = analog.chroma_noise(clean[1], clean[2], sigma, rng(f"noise{sigma:g}"))
        sources[f"noise{sigma:g}"] = (clean[0], *noisy)
    assert list(sources) == DEGRADATIONS
    return clean, sources


# The analog paths carry interlaced video (their fields alternate by row,
# even rows the first: top field first); the clean and noisy pictures are
# progressive digital ones. The y4m header says so, as a capture's would.
def interlacing(degradation):
    return "It" if degradation.startswith(("broadcast", "vhs")) else "Ip"


def run_setting(setting, path, tool, convolutions):
    """The setting's output for the source at path (written beside it, read
    back and removed: a file is quicker to take in than a pipe)."""
    result = path[:-len(".y4m")] + "." + setting.label + ".out.y4m"
    command = peers.command(setting, tool, path, result, convolutions)
    done = subprocess.run(command, stderr=subprocess.PIPE)
    try:
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(command)}: status {done.returncode}: "
                               f"{done.stderr.decode(errors='replace').strip()}")
        return y4m_io.read(result)
    finally:
        if os.path.exists(result):
            os.unlink(result)


def scores(out_cb, out_cr, clean, groups):
    row = {"mse_cb": measure.mse(out_cb, clean[1]), "mse_cr": measure.mse(out_cr, clean[2])}
    if groups is not None:
        row["overshoot"] = max(measure.overshoot(out_cb, clean[1], groups),
                               measure.overshoot(out_cr, clean[2], groups))
    return row


def source_path(workdir, picture, width, degradation):
    return os.path.join(workdir, f"{picture}-{width}-{degradation}.y4m")


def measure_picture(picture, width, frames, settings, tool, convolutions, workdir):
    """Every degradation of one picture through every setting: result rows."""
    clean, sources = make_sources(picture, width, frames)
    still = measure.is_still(clean[1]) and measure.is_still(clean[2])
    groups = measure.row_groups(clean[1].astype(int) * 256 + clean[2]) if still else None
    aspect = "A1:1" if width == 640 else "A10:11"
    rows = []
    for degradation in DEGRADATIONS:
        y, cb, cr = sources[degradation]
        source = f"{picture}-{width}-{degradation}"
        path = source_path(workdir, picture, width, degradation)
        y4m_io.write(path, y4m_io.Clip(y, cb, cr, ["F30000:1001", interlacing(degradation), aspect]))
        base = {"picture": picture, "width": width, "degradation": degradation}
        rows.append({**base, "setting": "input", **scores(cb, cr, clean, groups)})
        for setting in settings:
            out = run_setting(setting, path, tool, convolutions)
            if out.y.shape != y.shape or out.cb.shape != cb.shape:
                raise RuntimeError(f"{setting.label} on {source}: the output's geometry differs")
            rows.append({**base, "setting": setting.label, "luma_same": bool((out.y == y).all()),
                         **scores(out.cb, out.cr, clean, groups)})
    return rows


SPEED_FRAMES = 120


def speed_clip(workdir, plan):
    """The plan's 720-wide broadcast sources one after another, repeated to
    SPEED_FRAMES frames: the clip every setting's speed is measured on
    (interlaced, 720x480 4:2:2)."""
    parts = [y4m_io.read(source_path(workdir, p, w, "broadcast"))
             for p, w in plan["pictures"] if w == 720]
    def frames(plane):
        return numpy.resize(numpy.concatenate([getattr(c, plane) for c in parts]),
                            (SPEED_FRAMES, *getattr(parts[0], plane).shape[1:]))
    clip = y4m_io.Clip(frames("y"), frames("cb"), frames("cr"), parts[0].tags)
    path = os.path.join(workdir, "speed-720x480.y4m")
    y4m_io.write(path, clip)
    return path, clip.frames


def measure_speeds(settings, tool, convolutions, workdir, plan):
    """Frames a second of each setting on one thread, one setting at a time."""
    path, frames = speed_clip(workdir, plan)
    try:
        return {s.label: peers.frames_per_second(s, tool, path, frames, convolutions)
                for s in settings}
    finally:
        os.unlink(path)


def main():
    parser = argparse.ArgumentParser(prog="bench/quality/run", description=__doc__)
    parser.add_argument("--quick", action="store_true",
                        help="smoke run: two pictures at 720 wide, 6 frames")
    parser.add_argument("--sweep", nargs="?", const=os.path.join(HERE, "peers.txt"),
                        metavar="FILE", help="the peers' sweep (default bench/quality/peers.txt) "
                        "on the 720-wide pictures: bench/PEERS.md")
    parser.add_argument("--tool",
                        default=os.path.join(ROOT, "build", "default", "tools", "trelvane"))
    parser.add_argument("--settings", default=os.path.join(HERE, "settings.txt"))
    parser.add_argument("--out", help="the report (default bench/QUALITY.md, bench/PEERS.md "
                        "with --sweep; with --quick build/quality/QUALITY-quick.md)")
    parser.add_argument("--jobs", type=int, default=2, help="pictures measured at once (default 2)")
    parser.add_argument("--keep", metavar="DIR", help="keep the degraded sources in DIR")
    parser.add_argument("--no-speed", action="store_true", help="leave out the frames/s column")
    args = parser.parse_args()

    started = time.monotonic()
    plan = QUICK_PLAN if args.quick else (SWEEP_PLAN if args.sweep else FULL_PLAN)
    out = args.out
    if out is None:
        name = "PEERS" if args.sweep else "QUALITY"
        out = os.path.join(ROOT, "build", "quality", f"{name}-quick.md") if args.quick \
            else os.path.join(ROOT, "bench", f"{name}.md")
    if not os.access(args.tool, os.X_OK):
        sys.exit(f"quality: no trelvane program at '{args.tool}' (build it, or give --tool)")
    settings = peers.read_settings(args.sweep or args.settings)
    convolutions = peers.convolution_graphs()
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        workdir = args.keep
    else:
        workdir = tempfile.mkdtemp(prefix="trelvane-quality.")
    pool = concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs))
    try:
        rows = []
        futures = [pool.submit(measure_picture, picture, width, plan["frames"], settings,
                               args.tool, convolutions, workdir)
                   for picture, width in plan["pictures"]]
        for (picture, width), future in zip(plan["pictures"], futures):
            rows.extend(future.result())
            print(f"quality: {picture} {width} wide measured "
                  f"({time.monotonic() - started:.0f} s)", file=sys.stderr)
        pool.shutdown()
        speeds = {}
        if not args.no_speed:
            speeds = measure_speeds(settings, args.tool, convolutions, workdir, plan)
            print(f"quality: speeds measured ({time.monotonic() - started:.0f} s)",
                  file=sys.stderr)
    except (RuntimeError, OSError, subprocess.CalledProcessError, ValueError) as error:
        pool.shutdown(cancel_futures=True)
        sys.exit(f"quality: {error}")
    finally:
        pool.shutdown()
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)
    elapsed = time.monotonic() - started

    bad = [r for r in rows if r.get("luma_same") is False]
    command = "bench/quality/run" + "".join(f" {a}" for a in sys.argv[1:])
    context = report.Context(command=command, frames=plan["frames"], elapsed=elapsed,
                             settings=settings, degradations=DEGRADATIONS, speeds=speeds)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    (report.write_sweep if args.sweep else report.write)(out, rows, context)
    print(f"quality: {len(rows)} measurements in {elapsed:.0f} s; report in {out}", file=sys.stderr)
    if bad:
        for r in bad:
            print(f"quality: luma changed: {r['setting']} on "
                  f"{r['picture']}-{r['width']}-{r['degradation']}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
