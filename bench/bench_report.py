"""The benchmarks' figures, gathered per figure and player, and the Markdown
page that shows them side by side."""

import datetime
import os
import statistics


class Results:
    def __init__(self):
        self.rows = {}  # (figure, player) -> list of values

    def add(self, figure, player, value):
        self.rows.setdefault((figure, player), []).append(value)
        print(f"  {figure} | {player}: {value:.3f}", flush=True)


def fmt(values):
    return f"{statistics.median(values):.3g} ({min(values):.3g}-{max(values):.3g})"


def report(R, failed, args, elapsed):
    """The Markdown page of the figures in R (a Results)."""
    figures = []
    for (figure, _) in R.rows:
        if figure not in figures:
            figures.append(figure)
    lines = [
        "# Performance",
        "",
        "Written by `scripts/bench.sh` "
        f"on {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, {os.cpu_count()} CPUs, "
        f"{args.runs} runs, {args.seconds:g} s of each play measured, {args.idle:g} s idle and paused; "
        f"the suite took {elapsed / 60:.1f} min.",
        "",
        "Every player plays the same files into the same PulseAudio null sink of a private X server and sound "
        "server; CPU is user + sys of the whole process from `/proc/PID/stat`, from the first sound at the sink to the end of "
        "the measured stretch, per minute of sound played, and the sound server's own CPU over the same stretch is given beside it. "
        "The machine is shared and noisy: compare figures and ratios within one run only. Each cell is the median "
        "and (min-max) of the runs; the ratio is mmplay's median over the peer's.",
        "",
        "| figure | player | median (min-max) | mmplay / this |",
        "|---|---|---|---|",
    ]
    for figure in figures:
        mine = R.rows.get((figure, "mmplay"))
        for (fig, player), values in R.rows.items():
            if fig != figure:
                continue
            ratio = ""
            if mine and player != "mmplay" and statistics.median(values) > 0:
                ratio = f"{statistics.median(mine) / statistics.median(values):.2f}"
            cells = [c.replace("|", "\\|") for c in (figure, player)]
            lines.append(f"| {cells[0]} | {cells[1]} | {fmt(values)} | {ratio} |")
    if failed:
        lines += ["", "Stopped early: " + "; ".join(failed)]
    return "\n".join(lines) + "\n"
