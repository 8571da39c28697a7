#!/usr/bin/python3
"""The quality benchmark's tables from its results (bench_quality.sh writes them).

Usage: summary.py --row JSON        one leveller's figures on one class, as the columns of a row
       summary.py RESULTS.jsonl     medians over the speech classes and over the music classes,
                                    each leveller a row, and the targets each median meets
"""
import json
import statistics
import sys

# The targets, on the medians over classes: (column, test, what it says).
SPEECH_TARGETS = (
    ("std", lambda v: v <= 1.5, "phrase loudness std <= 1.5 LU"),
    ("range", lambda v: v <= 2.0, "in-phrase gain range <= 2 dB"),
    ("steps/min", lambda v: v <= 1.0, "steps > 1 dB at most 1 a minute"),
    ("jump", lambda v: v <= 6.0, "no 20 ms jump > 6 dB"),
    ("swing", lambda v: abs(v) <= 3.0, "background swing within +-3 dB"),
    ("excess", lambda v: v <= 0.0, "pauses raised <= 6 dB or phrase gain + 3"),
)
MUSIC_TARGETS = (
    ("std", lambda v: v <= 2.0, "track loudness std <= 2 LU"),
    ("LRA d", lambda v: abs(v) <= 1.0, "track LRA changed <= 1 LU (median)"),
    ("LRA worst", lambda v: abs(v) <= 3.0, "track LRA changed <= 3 LU (worst)"),
)


def columns(result):
    f = result["figures"]
    minutes = f.get("minutes") or 1.0

    def text(value, digits=2):
        return "-" if value is None else ("%.*f" % (digits, value))

    swing = "-" if f["swing_median"] is None else "%s/%s" % (text(f["swing_median"], 1),
                                                             text(f["swing_worst"], 1))
    raise_db = None
    if f["pauses_before"] is not None and f["pauses_after"] is not None:
        raise_db = f["pauses_after"] - f["pauses_before"]
    lra = "-" if f["range_change_median"] is None else "%s/%s" % (
        text(f["range_change_median"], 1), text(f["range_change_worst"], 1))
    return {
        "leveller": result["leveller"],
        "std": f["phrase_std"],
        "range": f["gain_range_median"],
        "steps/min": f["gain_steps"] / minutes,
        "jump": f["largest_jump"],
        "swing": f["swing_median"],
        "swing worst": f["swing_worst"],
        "swing text": swing,
        "raise": raise_db if raise_db is not None else (
            "-inf" if f["pauses_after"] is None else None),
        "excess": f["pause_excess"],
        "LRA d": f["range_change_median"],
        "LRA worst": f["range_change_worst"],
        "LRA text": lra,
        "TP": f["true_peak"],
        "I": f["integrated"],
        "s": result["seconds"],
    }


def show(value, digits=2):
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    return "%.*f" % (digits, value)


def row(result):
    c = columns(result)
    print(" ".join([c["leveller"], show(c["std"]), show(c["range"]), show(c["steps/min"], 1),
                    show(c["jump"], 1), c["swing text"], show(c["raise"], 1),
                    show(c["excess"], 1), c["LRA text"], show(c["TP"]), show(c["I"]),
                    show(c["s"])]))


def medians(rows, key):
    values = [r[key] for r in rows if isinstance(r[key], (int, float))]
    return statistics.median(values) if values else None


def table(results, title, keys, targets):
    by_tool = {}
    for result in results:
        by_tool.setdefault(result["leveller"], []).append(columns(result))
    print("== %s: medians over %d classes ==" % (title, len({r["variant"] for r in results})))
    print("%-22s" % "leveller" + "".join("%12s" % key for key in keys) + "    worst TP")
    for tool, rows in by_tool.items():
        figures = [medians(rows, key) for key in keys]
        peaks = [r["TP"] for r in rows if isinstance(r["TP"], (int, float))]
        print("%-22s" % tool + "".join("%12s" % show(v) for v in figures) +
              "%12s" % show(max(peaks) if peaks else None))
    print("targets met (medians):")
    for tool, rows in by_tool.items():
        if tool == "input":
            continue
        met = [what for key, test, what in targets
               if medians(rows, key) is not None and test(medians(rows, key))]
        missed = [what for key, test, what in targets
                  if medians(rows, key) is None or not test(medians(rows, key))]
        print("  %-20s %d of %d; missed: %s" % (tool, len(met), len(targets),
                                                "; ".join(missed) or "none"))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--row":
        row(json.loads(sys.argv[2]))
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    results = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
    speech = [r for r in results if not r["variant"].startswith("music")]
    music = [r for r in results if r["variant"].startswith("music")]
    if speech:
        table(speech, "speech", ["std", "range", "steps/min", "jump", "swing", "swing worst",
                                 "raise", "excess", "TP", "s"], SPEECH_TARGETS)
    if music:
        print()
        table(music, "music", ["std", "steps/min", "jump", "LRA d", "LRA worst", "TP", "s"],
              MUSIC_TARGETS)


if __name__ == "__main__":
    main()
