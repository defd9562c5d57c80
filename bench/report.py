"""report.py -- the benchmark suite's one table of figures, its results
file, and how the table writes numbers.
"""
import json
import os


def print_table(rows, quick, seconds, out):
    """The rows (figure, keycmd, baseline, ratio, goal, verdict) in columns,
    and a line that sums the verdicts up."""
    head = ("figure", "keycmd", "baseline", "ratio", "goal", "")
    w = [max(len(str(r[i])) for r in rows + [head]) for i in range(6)]
    line = "  ".join("%-*s" % (w[i], head[i]) for i in range(6))
    print(line.rstrip())
    print("-" * len(line.rstrip()))
    for r in rows:
        print("  ".join("%-*s" % (w[i], r[i]) for i in range(6)).rstrip())
    verdicts = [r[5] for r in rows if r[5]]
    print("%d of %d goals met; %s run in %.0f s; details in %s" %
          (verdicts.count("PASS"), len(verdicts), "quick" if quick else "full", seconds, out))


def save_results(results, out):
    """The figures by name, as out/results.json."""
    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump(results, f, indent=1, sort_keys=True)


def fmt_n(n):
    return "%.2f M" % (n / 1e6) if n >= 1e6 else "%.0f k" % (n / 1e3)


def fmt_t(s):
    return "%.2f ms" % (s * 1e3) if s < 1 else "%.2f s" % s


def fmt_k(n):
    return "%dk" % (n // 1000)
