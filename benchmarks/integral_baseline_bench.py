"""What a sample of a definite integral costs in this build and in another.

    python3 benchmarks/integral_baseline_bench.py --ours BUILD/korvane_integral_bench \\
        --baseline OTHER/korvane_integral_bench [--rounds N]

Both programs are built from this tree's integral_bench.cpp (copy it into the other
checkout to build the baseline there), in Release builds:

    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \\
        -DKORVANE_BUILD_MODULE=OFF -DKORVANE_BUILD_PYTHON=OFF
    cmake --build build/release --target korvane_integral_bench

Each round runs both programs' --per-sample mode, one after the other in alternating
order; the figures are the medians over the rounds: samples per integral, processor
nanoseconds per sample (the integral's whole cost over its samples) and the ratio of
ours to the baseline's, the interpreter's own nanoseconds per evaluation of the
integrand, and minor page faults per integral.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def run(program):
    output = subprocess.run([program, "--per-sample"], check=True, capture_output=True, text=True).stdout
    return json.loads(output.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", required=True, help="this tree's korvane_integral_bench")
    parser.add_argument("--baseline", required=True, help="the other build's korvane_integral_bench")
    parser.add_argument("--rounds", type=int, default=15)
    arguments = parser.parse_args()
    sys.path.insert(0, HERE)
    from bench_common import machine_load

    print(machine_load())
    builds = {"ours": arguments.ours, "baseline": arguments.baseline}
    results = {build: [] for build in builds}
    for index in range(arguments.rounds):
        order = list(builds) if index % 2 == 0 else list(reversed(builds))
        for build in order:
            results[build].append(run(builds[build]))
    print(machine_load())

    def median(build, case, field):
        return statistics.median(round_[case][field] for round_ in results[build])

    print(f"\nmedians of {arguments.rounds} rounds, the builds alternated")
    print(f"  {'integral':24s} {'samples':>15s} {'ns per sample':>21s} {'ratio':>6s} {'interpreter ns':>17s} "
          f"{'faults':>11s}")
    print(f"  {'':24s} {'ours':>7s} {'base':>7s} {'ours':>10s} {'base':>10s} {'':>6s} {'ours':>8s} {'base':>8s} "
          f"{'ours':>5s} {'base':>5s}")
    for case in results["ours"][0]:
        row = {build: {field: median(build, case, field) for field in results[build][0][case]} for build in builds}
        ours, base = row["ours"], row["baseline"]
        print(f"  {case:24s} {ours['samples']:7.0f} {base['samples']:7.0f} {ours['ns_per_sample']:10.1f} "
              f"{base['ns_per_sample']:10.1f} {ours['ns_per_sample'] / base['ns_per_sample']:6.3f} "
              f"{ours['interpreter_ns']:8.1f} {base['interpreter_ns']:8.1f} "
              f"{ours['faults_per_integral']:5.1f} {base['faults_per_integral']:5.1f}")


if __name__ == "__main__":
    main()
