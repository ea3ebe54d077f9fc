#!/usr/bin/env python3
"""Times decoders against each other, alternating, and reads the stage
benchmarks' results as cycles. Two modes:

  time_runs.py runs [--rounds N] [--json FILE] [--medians-only]
               --stream LABEL=DIR ... --build NAME=COMMAND ... --peer NAME=COMMAND ...
               [--floor NAME=COMMAND]

Runs every build and every peer once per round on each stream, in a new
order each round (the list rotated by one), after one untimed run of each,
and prints for each stream the median user CPU, system CPU and wall time of
each program with the quartiles of its user CPU, then one table of user-CPU
ratios, build over peer: for each round the build's user CPU over the
peer's in that same round, and of those ratios the median and the lower and
upper quartiles (the extremes are in the JSON file). Load that comes and
goes on a shared machine touches both programs of a round alike, so ratios
taken within a round hold better than absolute times, and quartiles better
than the extremes, which one burst of load sets. A ratio below 1 means the
build is faster. A --floor is a program that does only what no decoder can
avoid (writing the same bytes); it runs in the rounds like a peer, has a row
of its own, and each build's wall time is given as a multiple of its wall
time in the same round, with quartiles, instead of a user-CPU ratio.

Each COMMAND is a program and its arguments, split as a shell would but run
without one, in the stream's DIR (which holds the stream as DEMO.MP2), its
output thrown away; leading VAR=VALUE words set the environment of that
program alone (the way to force a kernel set). --json writes every
measurement. Peak memory is left to /usr/bin/time -v: a child's peak as
rusage reports it counts this script's own memory from before the program
started.

  time_runs.py stages [--granules N] LABEL=FILE.json[,FILE.json...] ...

Reads Google Benchmark JSON files (--benchmark_out, with repetitions), the
files of one LABEL made on one stream, and prints the cycles per granule of
each kernel set's stages: a benchmark named STAGE/SET is a kernel set's
stage when SET is named under two stages or more; one iteration is a frame
of N granules (default 12); cycles are CPU time times the clock rate that
the benchmark "Clock" measured among the same LABEL's files, of the fastest
repetitions and of the medians. The other benchmarks are listed in their
own units, at the median.
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import time


def split_command(command):
    """The words of COMMAND, and the VAR=VALUE words before the program."""
    words = shlex.split(command)
    environment = {}
    while words and "=" in words[0] and words[0].split("=", 1)[0].isidentifier():
        name, value = words.pop(0).split("=", 1)
        environment[name] = value
    if not words:
        sys.exit(f"time_runs: no program in '{command}'")
    return words, environment


def run_once(command, directory):
    words, environment = split_command(command)
    start = time.perf_counter()
    process = subprocess.Popen(words, cwd=directory, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env={**os.environ, **environment})
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"time_runs: '{command}' failed with status {status} in {directory}")
    return {"user": usage.ru_utime, "system": usage.ru_stime, "wall": wall}


def named(pairs, what):
    out = []
    for pair in pairs or []:
        if "=" not in pair:
            sys.exit(f"time_runs: {what} '{pair}' is not NAME=VALUE")
        out.append(tuple(pair.split("=", 1)))
    return out


def quartiles(values):
    """The lower quartile, the median and the upper quartile."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    return tuple(statistics.quantiles(values, n=4, method="inclusive"))


def spread(values, digits):
    lower, middle, upper = quartiles(values)
    return f"{middle:.{digits}f} ({lower:.{digits}f}-{upper:.{digits}f})"


def runs(argv):
    parser = argparse.ArgumentParser(prog="time_runs.py runs")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--json")
    parser.add_argument("--medians-only", action="store_true")
    parser.add_argument("--stream", action="append", required=True)
    parser.add_argument("--build", action="append", required=True)
    parser.add_argument("--peer", action="append", default=[])
    parser.add_argument("--floor")
    args = parser.parse_args(argv)
    streams = named(args.stream, "stream")
    builds = named(args.build, "build")
    peers = named(args.peer, "peer")
    floors = named([args.floor] if args.floor else [], "floor")
    programs = builds + peers + floors

    results = {}
    for label, directory in streams:
        for _, command in programs:
            run_once(command, directory)
        samples = {name: [] for name, _ in programs}
        for round_number in range(args.rounds):
            first = round_number % len(programs)
            for name, command in programs[first:] + programs[:first]:
                samples[name].append(run_once(command, directory))
        results[label] = samples

    width = max(len(name) for name, _ in programs)
    for label, samples in results.items():
        print(f"  {label}: {args.rounds} rounds; medians, user CPU with its quartiles")
        print(f"    {'':<{width}}  {'user s':<20} {'system s':>8} {'wall s':>8}")
        for name, _ in programs:
            runs_of = samples[name]
            print(f"    {name:<{width}}  {spread([r['user'] for r in runs_of], 3):<20} "
                  f"{statistics.median(r['system'] for r in runs_of):8.3f} "
                  f"{statistics.median(r['wall'] for r in runs_of):8.3f}")

    ratios = {}
    if peers and not args.medians_only:
        print("  user CPU, build / peer in the same round: median (quartiles)")
        stream_width = max(len(label) for label, _ in streams)
        print((f"    {'':<{width}}  {'':<{stream_width}}" +
               "".join(f"  {'/ ' + peer:<19}" for peer, _ in peers)).rstrip())
        for name, _ in builds:
            for label, _ in streams:
                samples = results[label]
                row = []
                for peer, _ in peers:
                    values = [b["user"] / p["user"] for b, p in zip(samples[name], samples[peer])
                              if p["user"] > 0]
                    ratios.setdefault(label, {}).setdefault(name, {})[peer] = values
                    row.append(spread(values, 3) if values else "-")
                print(f"    {name:<{width}}  {label:<{stream_width}}" +
                      "".join(f"  {cell:<19}" for cell in row))

    floor_ratios = {}
    for floor, _ in floors:
        print(f"  wall time, build / {floor} in the same round: median (quartiles)")
        stream_width = max(len(label) for label, _ in streams)
        for name, _ in builds:
            for label, _ in streams:
                samples = results[label]
                values = [b["wall"] / f["wall"] for b, f in zip(samples[name], samples[floor])
                          if f["wall"] > 0]
                floor_ratios.setdefault(label, {})[name] = values
                print(f"    {name:<{width}}  {label:<{stream_width}}  "
                      f"{spread(values, 2) if values else '-'}")

    if args.json:
        with open(args.json, "w") as out:
            json.dump({"rounds": args.rounds, "programs": dict(programs), "streams": dict(streams),
                       "runs": results, "user_ratios": ratios, "floor_wall_ratios": floor_ratios},
                      out, indent=1)


def stages(argv):
    parser = argparse.ArgumentParser(prog="time_runs.py stages")
    parser.add_argument("--granules", type=int, default=12)
    parser.add_argument("file", nargs="+", help="LABEL=FILE.json[,FILE.json...]")
    args = parser.parse_args(argv)
    files = named(args.file, "file")

    unit_ns = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

    def ns_of(entry):
        return entry["cpu_time"] * unit_ns[entry["time_unit"]]

    medians = {}  # label -> benchmark name -> its median (or its one run)
    repetitions = {}  # label -> benchmark name -> CPU times in ns
    order = {}  # label -> benchmark names in the order they were registered
    for label, paths in files:
        medians[label], repetitions[label], order[label] = {}, {}, []
        for path in paths.split(","):
            with open(path) as source:
                report = json.load(source)
            # Repetitions run interleaved, in a random order.
            registered = sorted(report["benchmarks"], key=lambda entry: (
                entry.get("family_index", 0), entry.get("per_family_instance_index", 0)))
            for entry in registered:
                name = entry.get("run_name", entry["name"])
                if name not in order[label]:
                    order[label].append(name)
                if entry.get("run_type") == "aggregate":
                    if entry.get("aggregate_name") == "median":
                        medians[label][name] = entry
                else:
                    repetitions[label].setdefault(name, []).append(ns_of(entry))
                    medians[label].setdefault(name, entry)

    labels = [label for label, _ in files]
    names = [name for name in order[labels[0]] if name != "Clock"]
    sets, stage_names = [], []
    for name in names:
        stage, _, set_name = name.partition("/")
        if set_name and sum(1 for other in names if other.endswith("/" + set_name)) >= 2:
            if set_name not in sets:
                sets.append(set_name)
            if stage not in stage_names:
                stage_names.append(stage)

    # Load on a shared machine only ever adds time, so the fastest of the
    # repetitions is the least disturbed one; the median shows how much the
    # load added.
    clocks = {}  # label -> (the fastest repetition's clock rate, the median's)
    for label in labels:
        times = repetitions[label].get("Clock")
        if not times:
            sys.exit(f"time_runs: no Clock benchmark among {label}'s results")
        clocks[label] = (1000 / min(times) * 1e9, 1000 / statistics.median(times) * 1e9)
    print("  clock from a chain of dependent additions, fastest repetition (median): " +
          ", ".join(f"{label} {fast / 1e9:.2f} GHz ({median / 1e9:.2f})"
                    for label, (fast, median) in clocks.items()))
    print(f"  cycles per granule, CPU time of a frame x clock / {args.granules}: the fastest"
          " repetition (median)")
    cells = {}
    for set_name in sets:
        for label in labels:
            for stage in stage_names:
                times = repetitions[label].get(f"{stage}/{set_name}")
                if not times:
                    cells[set_name, label, stage] = "-"
                    continue
                fast, median = clocks[label]
                per_granule = 1e-9 / args.granules
                cells[set_name, label, stage] = (f"{min(times) * per_granule * fast:,.0f} "
                                                 f"({statistics.median(times) * per_granule * median:,.0f})")
    first = max(len(f"{s} {label}") for s in sets for label in labels)
    cell = max(len(text) for text in list(cells.values()) + stage_names) + 2
    print(f"    {'':<{first}}" + "".join(f"{stage:>{cell}}" for stage in stage_names))
    for set_name in sets:
        for label in labels:
            print(f"    {set_name + ' ' + label:<{first}}" +
                  "".join(f"{cells[set_name, label, stage]:>{cell}}" for stage in stage_names))
    per_set = {f"{stage}/{s}" for stage in stage_names for s in sets}
    for name in names:
        if name in per_set:
            continue
        cells = []
        for label in labels:
            entry = medians[label].get(name)
            if entry is None:
                continue
            if "bytes_per_second" in entry:
                cells.append(f"{entry['bytes_per_second'] / 1e9:.2f} GB/s ({label})")
            else:
                cells.append(f"{ns_of(entry):,.0f} ns a frame ({label})")
        print(f"    {name}: " + ", ".join(cells))


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("runs", "stages"):
        sys.exit(__doc__)
    (runs if sys.argv[1] == "runs" else stages)(sys.argv[2:])


if __name__ == "__main__":
    main()
