#!/usr/bin/env python3
"""Runs two decoders on the same stream, alternating, and reports the median
user CPU, system CPU and wall time of each and the ratios of the medians,
all measured side by side in this one run. (Peak memory is left to
/usr/bin/time -v: a child's peak as rusage reports it counts this script's
own memory from before the program started.)

usage: time_runs.py RUNS DIR NAME=COMMAND NAME=COMMAND

Each COMMAND is a program and its arguments (split as a shell would, but run
without one) run in DIR with its output thrown away. The
first program is compared with the second: a ratio below 1 means the first
is faster.
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def run_once(command, directory):
    start = time.perf_counter()
    process = subprocess.Popen(shlex.split(command), cwd=directory, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"time_runs: '{command}' failed with status {status}")
    return usage.ru_utime, usage.ru_stime, wall


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    runs = int(sys.argv[1])
    directory = sys.argv[2]
    programs = [argument.split("=", 1) for argument in sys.argv[3:]]
    results = {name: [] for name, _ in programs}
    for _ in range(runs):
        for name, command in programs:
            results[name].append(run_once(command, directory))

    def median(name, field):
        return statistics.median(sample[field] for sample in results[name])

    print(f"{runs} runs of each, alternating; medians:")
    print(f"  {'program':<10} {'user s':>8} {'sys s':>8} {'wall s':>8}")
    for name, _ in programs:
        print(f"  {name:<10} {median(name, 0):8.3f} {median(name, 1):8.3f} {median(name, 2):8.3f}")
    first, second = programs[0][0], programs[1][0]
    print(f"  ratio {first}/{second}: user {median(first, 0) / median(second, 0):.3f}, "
          f"wall {median(first, 2) / median(second, 2):.3f}")


if __name__ == "__main__":
    main()
