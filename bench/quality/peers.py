"""The settings under test as command lines: the trelvane tool, or ffmpeg
filters run on chroma alone (the peers a user already has), and the speed of
each on one thread."""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# How a settings line names an ffmpeg run; see settings.txt.
PEER_KINDS = ("@ffmpeg", "@graph", "@chroma", "@planes")


class Setting:
    """A label and either the tool's arguments or an ffmpeg peer: kind is
    None for the tool, else one of PEER_KINDS with its graph (for @ffmpeg the
    line, 640 or 720)."""

    def __init__(self, label, args, kind=None, graph=None):
        self.label = label
        self.args = args
        self.kind = kind
        self.graph = graph

    @property
    def peer_line(self):
        return self.graph if self.kind == "@ffmpeg" else None

    @property
    def is_peer(self):
        """An ffmpeg filter that is not the tool's own mode 1 done again."""
        return self.kind in ("@graph", "@chroma", "@planes")

    @property
    def line(self):
        """The kernel the setting names, or None when it leaves the tool's choice."""
        if self.peer_line:
            return self.peer_line
        for i, arg in enumerate(self.args):
            if arg == "--line" and i + 1 < len(self.args):
                return self.args[i + 1]
            if arg.startswith("--line="):
                return arg.split("=", 1)[1]
        return None

    def describe(self):
        if self.peer_line:
            return f"ffmpeg `convolution`, row mode, the {self.peer_line}-sample taps on Cb and Cr"
        if self.kind == "@graph":
            return f"ffmpeg `{self.graph}`"
        if self.kind == "@chroma":
            return f"ffmpeg `{self.graph}`, luma taken back from the input"
        if self.kind == "@planes":
            return f"ffmpeg `{self.graph}` on each chroma plane alone"
        return f"`{' '.join(self.args)}`" if self.args else "(none: the tool's defaults)"


def read_settings(path):
    """A settings file: a label, then the tool's arguments or a peer kind and
    its graph (the rest of the line, spaces and quotes kept)."""
    settings = []
    with open(path) as f:
        for line in f:
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            words = text.split()
            label = words[0]
            if len(words) > 1 and words[1] in PEER_KINDS:
                graph = text.split(None, 2)[2].strip() if len(words) > 2 else ""
                setting = Setting(label, [], words[1], graph)
                if setting.kind == "@ffmpeg" and graph not in ("640", "720"):
                    sys.exit(f"quality: {path}: '{text}': @ffmpeg takes 640 or 720")
                if not graph:
                    sys.exit(f"quality: {path}: '{text}': {words[1]} needs a filter graph")
            else:
                setting = Setting(label, words[1:])
            if any(s.label == setting.label for s in settings):
                sys.exit(f"quality: {path}: label '{setting.label}' appears twice")
            settings.append(setting)
    return settings


def convolution_graphs():
    """ffmpeg convolution graphs with the kernels' own 19 taps, read from the
    tool's source so that the peer cannot drift from what the tool applies."""
    text = open(os.path.join(ROOT, "src", "kernels", "scalar", "chroma_filters.h")).read()
    graphs = {}
    for line in ("640", "720"):
        match = re.search(r"kLowPass%sTaps\[10\]\s*=\s*\{([^}]*)\}" % line, text)
        half = [int(v) for v in match.group(1).replace("\n", " ").split(",")]
        taps = half[:0:-1] + half
        if len(taps) != 19 or sum(taps) != 65536:
            sys.exit(f"quality: cannot read the {line}-sample taps")
        matrix = " ".join(str(t) for t in taps)
        rdiv = 1.0 / 65536.0
        graphs[line] = (f"convolution=1m='{matrix}':2m='{matrix}':1rdiv={rdiv}:2rdiv={rdiv}"
                        ":1bias=0:2bias=0:1mode=row:2mode=row")
    return graphs


def filter_graph(setting, convolutions):
    """The -filter_complex graph of a peer on an 8-bit 4:2:2 input."""
    if setting.kind == "@ffmpeg":
        return convolutions[setting.graph]
    if setting.kind == "@graph":
        return setting.graph
    if setting.kind == "@chroma":
        return f"split[a][b];[b]{setting.graph}[f];[a][f]mergeplanes=0x001112:yuv422p"
    # @planes: each chroma plane as a grey picture of its own.
    return (f"extractplanes=y+u+v[y][u][v];[u]{setting.graph}[fu];[v]{setting.graph}[fv];"
            "[y][fu][fv]mergeplanes=0x001020:yuv422p")


def command(setting, tool, source, result, convolutions):
    """The command that filters source into result on one thread."""
    if setting.kind is None:
        return [tool, "-q", "--threads", "1", *setting.args, source, result]
    return ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-filter_threads", "1",
            "-filter_complex_threads", "1", "-i", source,
            "-filter_complex", filter_graph(setting, convolutions),
            "-f", "yuv4mpegpipe", "-y", result]


# Speed: CPU time (user and system) of the whole run, reading the clip and
# writing to /dev/null, repeated until it adds up to this much.
SPEED_SECONDS = 1.0
SPEED_MAX_RUNS = 20


def frames_per_second(setting, tool, clip, frames, convolutions):
    """Frames a second of CPU time for the setting on the clip: the tool's or
    ffmpeg's whole run, decoding and encoding y4m included, one thread."""
    cpu = 0.0
    runs = 0
    while runs < SPEED_MAX_RUNS and (runs == 0 or cpu < SPEED_SECONDS):
        args = command(setting, tool, clip, os.devnull, convolutions)
        process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        message = process.stderr.read().decode(errors="replace").strip()
        process.stderr.close()
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            raise RuntimeError(f"{' '.join(args)}: status {process.returncode}: {message}")
        cpu += usage.ru_utime + usage.ru_stime
        runs += 1
    return frames * runs / max(cpu, 1e-6)
