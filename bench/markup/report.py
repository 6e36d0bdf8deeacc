#!/usr/bin/env python3
"""Turns the output of bench_markup (JSON) and bench_markup_memory (text) into
the Markdown tables of bench/README.md.

  report.py BENCH_JSON [MEMORY_TXT]

Times are CPU times of the benchmark thread: on a shared machine they move less
than wall-clock times. Each cell is the median of the repetitions with the
range (min-max) after it.
"""

import json
import sys

INPUTS = (("a", "(a) realistic"), ("b", "(b) tiny elements"), ("c", "(c) real-world"))
SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "aggregate":
            continue
        runs.setdefault(b["run_name"], {})[b["aggregate_name"]] = b
    return data.get("context", {}), runs


def seconds(b):
    return b["cpu_time"] * SCALE[b["time_unit"]]


def cell(values, fmt):
    med, lo, hi = values
    return ("%s (%s–%s)" % (fmt, fmt, fmt)) % (med, lo, hi)


def parse_table(runs):
    parsers = []
    for name in runs:
        parts = name.split("/", 2)
        if len(parts) < 3:
            continue
        kind, parser = parts[0], parts[2]
        if kind == "Parse" and parser not in parsers:
            parsers.append(parser)
    # The order of the tables: the baseline, CMarkup, then the peers.
    order = ["memchr", "CMarkup", "pugixml", "RapidXML", "tinyxml2", "libxml2", "expat (events)"]
    parsers.sort(key=lambda p: order.index(p) if p in order else len(order))
    rows = ["| parser | " + " | ".join(label for _, label in INPUTS) + " |",
            "|---|" + "---|" * len(INPUTS)]
    ratios = ["| CMarkup ÷ parser | " + " | ".join(label for _, label in INPUTS) + " |",
              "|---|" + "---|" * len(INPUTS)]
    mb = {}
    for parser in parsers:
        cells = []
        for key, _ in INPUTS:
            agg = runs.get("Parse/%s/%s" % (key, parser))
            if not agg:
                cells.append("–")
                continue
            values = tuple(agg[a]["bytes_per_second"] / 1e6 for a in ("median", "min", "max"))
            mb[(key, parser)] = values[0]
            cells.append(cell(values, "%.0f"))
        rows.append("| %s | %s |" % (parser, " | ".join(cells)))
    for parser in parsers:
        if parser == "CMarkup":
            continue
        cells = []
        for key, _ in INPUTS:
            if (key, parser) in mb and (key, "CMarkup") in mb:
                cells.append("%.2f×" % (mb[(key, "CMarkup")] / mb[(key, parser)]))
            else:
                cells.append("–")
        ratios.append("| %s | %s |" % (parser, " | ".join(cells)))
    return "\n".join(rows), "\n".join(ratios)


def navigate_table(runs):
    rows = ["| parser | " + " | ".join(label for _, label in INPUTS) + " |",
            "|---|" + "---|" * len(INPUTS)]
    for parser in ("CMarkup", "pugixml", "tinyxml2"):
        cells = []
        for key, _ in INPUTS:
            agg = runs.get("Navigate/%s/%s" % (key, parser))
            if not agg:
                cells.append("–")
                continue
            children = agg["median"]["children"]
            values = tuple(seconds(agg[a]) * 1e9 / children for a in ("median", "min", "max"))
            cells.append(cell(values, "%.0f"))
        rows.append("| %s | %s |" % (parser, " | ".join(cells)))
    return "\n".join(rows)


def build_table(runs):
    rows = ["| builder | ms per document | bytes of text |", "|---|---|---|"]
    for parser in ("CMarkup", "pugixml", "tinyxml2"):
        agg = runs.get("Build/%s" % parser)
        if not agg:
            continue
        values = tuple(seconds(agg[a]) * 1e3 for a in ("median", "min", "max"))
        rows.append("| %s | %s | %d |" % (parser, cell(values, "%.1f"), agg["median"]["bytes"]))
    return "\n".join(rows)


def repair_table(runs):
    rows = ["| text | size | ms per parse | MB/s |", "|---|---|---|---|"]
    for kind, label in (("unended", "`<a>` repeated (all unended)"),
                        ("lone", "`<a><b></c>` repeated (unended and lone end tags)")):
        for size in ("4MB", "8MB"):
            agg = runs.get("Repair/%s/%s" % (kind, size))
            if not agg:
                continue
            ms = tuple(seconds(agg[a]) * 1e3 for a in ("median", "min", "max"))
            mbs = tuple(agg[a]["bytes_per_second"] / 1e6 for a in ("median", "min", "max"))
            rows.append("| %s | %s | %s | %s |" % (label, size.replace("MB", " MiB"), cell(ms, "%.1f"),
                                                   cell(mbs, "%.0f")))
    return "\n".join(rows)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    context, runs = load(sys.argv[1])
    parse, ratios = parse_table(runs)
    print("Parse throughput, MB/s (10^6 bytes per CPU second):\n")
    print(parse)
    print("\nCMarkup's throughput relative to each parser (median over median):\n")
    print(ratios)
    print("\nNavigation, ns per child of the root (visit by name, read one attribute):\n")
    print(navigate_table(runs))
    print("\nBuilding 100,000 elements and producing the text:\n")
    print(build_table(runs))
    print("\nRepairing ill-formed markup (CMarkup::SetDoc):\n")
    print(repair_table(runs))
    if len(sys.argv) > 2:
        print("\nPeak heap of one parse, bytes and multiple of the input:\n")
        print("| input | parser | input bytes | peak bytes | × input |")
        print("|---|---|---|---|---|")
        with open(sys.argv[2]) as f:
            for line in f.readlines()[1:]:
                parts = line.split()
                if len(parts) < 5:
                    continue
                name, ratio, peak, size = parts[0], parts[-1], parts[-2], parts[-3]
                parser = " ".join(parts[1:-3])
                print("| %s | %s | %s | %s | %s |" % (name, parser, size, peak, ratio))
    print("\nMachine: %s CPUs at %s MHz, load average %s at the start."
          % (context.get("num_cpus"), context.get("mhz_per_cpu"),
             ", ".join("%.1f" % v for v in context.get("load_avg", []))))


if __name__ == "__main__":
    main()
