"""measure.py -- how the benchmark suite measures a program: wall times
(hyperfine, interleaved rounds), instructions (callgrind), system calls
(strace -c -f) and peak memory (/usr/bin/time -v), each run on a temporary
data directory through KEYCMD_DATA_DIR. run_bench.py describes the suite.
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

DEVNULL = subprocess.DEVNULL


class Measure:
    """The runs of one suite: the build's programs, where the details go,
    and a scratch directory for the data directories (removed by the
    caller)."""

    def __init__(self, args):
        self.quick = args.quick
        self.bin = os.path.join(os.path.abspath(args.build), "bin")
        self.out = os.path.join(os.path.abspath(args.build), "bench-results")
        os.makedirs(self.out, exist_ok=True)
        self.tmp = tempfile.mkdtemp(prefix="keycmd-bench-")
        self.rounds = 3 if self.quick else 5
        self.round_seconds = 0.25 if self.quick else 0.8

    # ---- helpers -----------------------------------------------------------

    def exe(self, name):
        return os.path.join(self.bin, name)

    def env(self, data_dir):
        e = dict(os.environ)
        e["KEYCMD_DATA_DIR"] = data_dir
        return e

    def log(self, text):
        print("  .. " + text, file=sys.stderr, flush=True)

    def data_dir(self, name, records=0):
        d = os.path.join(self.tmp, name)
        if records:
            subprocess.run([self.exe("bench-gen-records"), d, str(records)], check=True,
                           stdout=DEVNULL)
        else:
            os.makedirs(d, exist_ok=True)
        return d

    def wall(self, name, cmds, data_dir):
        """Median wall seconds of each command (argv lists), interleaved."""
        env = self.env(data_dir)
        t0 = time.perf_counter()
        subprocess.run(cmds[0], env=env, stdout=DEVNULL, stderr=DEVNULL)
        probe = max(time.perf_counter() - t0, 1e-4)
        runs = int(max(3, min(40, self.round_seconds / probe)))
        times = [[] for _ in cmds]
        open(os.path.join(self.out, "%s.hyperfine.log" % name), "w").close()
        for r in range(self.rounds):
            order = list(range(len(cmds)))
            if r % 2:
                order.reverse()
            out = os.path.join(self.out, "%s.hyperfine.json" % name)
            argv = ["hyperfine", "-N", "--style", "none", "--warmup", "2", "--runs", str(runs),
                    "--export-json", out] + [" ".join(cmds[i]) for i in order]
            with open(os.path.join(self.out, "%s.hyperfine.log" % name), "a") as log:
                subprocess.run(argv, env=env, check=True, stdout=DEVNULL, stderr=log)
            with open(out) as f:
                res = json.load(f)["results"]
            for i, entry in zip(order, res):
                times[i].extend(entry["times"])
        return [statistics.median(t) for t in times]

    def instructions(self, name, argv, data_dir, extra_env=None):
        out = os.path.join(self.out, "%s.callgrind" % name)
        env = self.env(data_dir)
        env.update(extra_env or {})
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv,
                       env=env, check=True, stdout=DEVNULL,
                       stderr=open(os.path.join(self.out, "%s.valgrind.log" % name), "w"))
        with open(out) as f:
            for line in f:
                m = re.match(r"(?:summary|totals):\s+(\d+)", line)
                if m:
                    return int(m.group(1))
        raise RuntimeError("no instruction count in " + out)

    def strace_calls(self, name, argv, data_dir):
        """Every system call of the run (strace -c -f): calls by name. The
        summary's last row is strace's own total, not a call: it is checked
        against the sum of the rows above it and left out."""
        out = os.path.join(self.out, "%s.strace" % name)
        subprocess.run(["strace", "-f", "-c", "-o", out] + argv, env=self.env(data_dir),
                       check=True, stdout=DEVNULL, stderr=DEVNULL)
        return strace_summary(out)

    def syscalls(self, name, argv, data_dir):
        """The number of system calls of the run."""
        return sum(self.strace_calls(name, argv, data_dir).values())

    def max_rss_kib(self, argv, data_dir):
        vals = []
        for _ in range(3):
            out = os.path.join(self.tmp, "time.txt")
            subprocess.run(["/usr/bin/time", "-v", "-o", out] + argv, env=self.env(data_dir),
                           check=True, stdout=DEVNULL, stderr=DEVNULL)
            with open(out) as f:
                m = re.search(r"Maximum resident set size \(kbytes\):\s*(\d+)", f.read())
            vals.append(int(m.group(1)))
        return statistics.median(vals)


def strace_summary(path):
    """Calls by name from a `strace -c` summary:

        % time     seconds  usecs/call     calls    errors syscall
        ------ ----------- ----------- --------- --------- ----------------
         25.15    0.004859          14       338        18 openat
        ...
        ------ ----------- ----------- --------- --------- ----------------
        100.00    0.019323          11      1682       130 total

    The calls column is the fourth; errors may be blank. The row after the
    second rule is the total, which must be the sum of the rows."""
    calls, total, rules = {}, None, 0
    with open(path) as f:
        for line in f:
            tok = line.split()
            if not tok or tok[0] == "%":
                continue
            if tok[0].startswith("-"):
                rules += 1
                continue
            if len(tok) < 5 or not tok[3].isdigit():
                raise RuntimeError("%s: not a strace summary row: %r" % (path, line))
            if rules == 1:
                calls[tok[-1]] = calls.get(tok[-1], 0) + int(tok[3])
            elif rules == 2 and tok[-1] == "total":
                total = int(tok[3])
    if total is None or total != sum(calls.values()):
        raise RuntimeError("%s: the rows' calls (%d) are not the total (%s)"
                           % (path, sum(calls.values()), total))
    return calls
