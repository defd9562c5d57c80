#!/usr/bin/env python3
"""run_bench.py -- runs keycmd's benchmark suite and prints one table of ratios.

Started by scripts/bench after it has built BUILD_DIR (see bench/README.md):

    run_bench.py --build BUILD_DIR [--quick] [--armhf DIR]

Every figure is a ratio against a baseline measured in the same run. Wall
times come from hyperfine in interleaved rounds (the order of the two
commands alternates from round to round; the median of all runs is taken),
instruction counts from callgrind, system calls from `strace -c -f`, peak
memory from `/usr/bin/time -v`. Every program runs on temporary data
directories through KEYCMD_DATA_DIR, never on the real one.

measure.py measures, figures.py makes each figure and judges it by its
goal, report.py prints the table and saves the results; this file runs the
sections in turn.
"""
import argparse
import shutil
import signal
import sys
import time

from figures import Figures
from report import print_table, save_results


class Bench(Figures):
    def run(self):
        """Every section, the table, and the exit status: 1 when a quick run
        finds a figure beyond twice its goal."""
        start = time.perf_counter()
        try:
            self.startup()
            self.log_config()
            self.listing()
            self.banner()
            self.query()
            self.no_daemon()
            self.commit()
            self.transfer()
            self.kmsg()
            self.sizes()
        finally:
            if self.sim and self.sim.poll() is None:
                self.sim.send_signal(signal.SIGTERM)
                self.sim.wait(timeout=10)
            shutil.rmtree(self.tmp, ignore_errors=True)
        print_table(self.rows, self.quick, time.perf_counter() - start, self.out)
        save_results(self.results, self.out)
        if self.quick and self.hard_fail:
            print("FAIL: more than twice the goal: " + ", ".join(self.hard_fail))
            return 1
        return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--armhf")
    p.add_argument("--before", help="a build tree of an earlier revision with bench-transfer")
    sys.exit(Bench(p.parse_args()).run())


if __name__ == "__main__":
    main()
