"""How the whole transpile grows with the script, beside a build of another commit.

Runs korvane_transpile_growth_bench of this tree and the same program built from
another commit in turn, one round of every size per run (25 to 800 blocks of
transpile_script.hpp, 250 to 8 000 statements), and prints the medians of the rounds in
milliseconds, the slope of log time over log size for each build, and this tree's time
over the other's at each size.

    python3 benchmarks/transpile_growth_bench.py --cxx THIS --earlier OTHER [--rounds 9] [--chain | --shape NAME]

Build the program in a Release directory of each tree (for another commit, a worktree
of it with this file, transpile_growth_bench.cpp and the benchmark list entry copied in):
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_PYTHON=OFF
    cmake --build build/bench --target korvane_transpile_growth_bench
"""

import argparse
import math
import statistics
import subprocess

from bench_common import machine_load


def one_round(program, shape):
    """{blocks: seconds} from one run of the program."""
    output = subprocess.run([program, "--once", *shape], capture_output=True, text=True, check=True).stdout
    return {int(blocks): float(seconds) for blocks, seconds in (line.split() for line in output.splitlines())}


def slope(medians):
    """The least-squares slope of log(seconds) over log(statements)."""
    xs = [math.log(blocks * 10) for blocks in medians]
    ys = [math.log(seconds) for seconds in medians.values()]
    mean_x, mean_y = statistics.fmean(xs), statistics.fmean(ys)
    return sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / sum((x - mean_x) ** 2 for x in xs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cxx", required=True, help="korvane_transpile_growth_bench of this tree")
    parser.add_argument("--earlier", required=True, help="the same program built from the other commit")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--chain", action="store_true", help="the chain of functions instead of the mixed script")
    parser.add_argument("--shape", choices=["chain", "bodies", "redefined", "where"],
                        help="one of the program's other scripts instead of the mixed one")
    options = parser.parse_args()
    shape = [f"--{options.shape}"] if options.shape else ["--chain"] if options.chain else []
    builds = {"this tree": options.cxx, "earlier": options.earlier}
    samples = {name: {} for name in builds}
    for _ in range(options.rounds):
        for name, program in builds.items():
            for blocks, seconds in one_round(program, shape).items():
                samples[name].setdefault(blocks, []).append(seconds)
    medians = {name: {blocks: statistics.median(times) for blocks, times in sizes.items()}
               for name, sizes in samples.items()}
    print(f"medians of {options.rounds} interleaved rounds; {machine_load()}")
    print(f"{'blocks':>6} {'statements':>10} {'this tree ms':>13} {'earlier ms':>11} {'ratio':>6}")
    for blocks in medians["this tree"]:
        mine, earlier = medians["this tree"][blocks], medians["earlier"][blocks]
        print(f"{blocks:>6} {blocks * 10:>10} {mine * 1e3:>13.2f} {earlier * 1e3:>11.2f} {mine / earlier:>6.3f}")
    for name in builds:
        print(f"slope of log time over log statements, {name}: {slope(medians[name]):.3f}")


if __name__ == "__main__":
    main()
