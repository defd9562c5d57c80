"""figures.py -- the benchmark suite's figures, each against its baseline
or floor, and the goals they are judged by (bench/README.md lists them).
"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

from measure import DEVNULL, Measure
from report import fmt_k, fmt_n, fmt_t

# Goals that the code misses by twice or about twice: the table shows their
# verdicts, a quick run does not fail on them. A key leaves this set once its
# figure is well within twice its goal; none is in it today (the readers of
# one look met their banner and memory goals).
REPORTED_ONLY = set()


class Figures(Measure):
    """Each section measures its figures and adds their rows; row() judges a
    figure against its goal."""

    def __init__(self, args):
        super().__init__(args)
        self.armhf = args.armhf
        self.rows = []      # (figure, ours, base, ratio, goal, verdict)
        self.results = {}   # name -> number, saved as JSON
        self.hard_fail = [] # figures more than twice their goal
        self.sim = None
        self.before = os.path.join(os.path.abspath(args.before), "bin") if args.before else None

    def row(self, figure, ours, base, ratio, goal=None, value=None, limit=None, key=None):
        """One table line. With a limit, value <= limit passes; in --quick a
        value above twice the limit makes the run fail, but for the keys in
        REPORTED_ONLY."""
        verdict = ""
        if limit is not None:
            verdict = "PASS" if value <= limit else "FAIL"
            if value > 2 * limit:
                if key in REPORTED_ONLY:
                    verdict += " (reported only)"
                else:
                    self.hard_fail.append(figure)
        self.rows.append((figure, ours, base, ratio, goal or "", verdict))
        if key:
            self.results[key] = value if value is not None else ratio

    # ---- sections ----------------------------------------------------------

    def startup(self):
        self.log("start-up")
        empty = self.data_dir("empty")
        k, b = [self.exe("keycmd")], [self.exe("bench-startup-baseline")]
        ik = self.instructions("startup-keycmd", k, empty)
        ib = self.instructions("startup-baseline", b, empty)
        r = ik / ib
        self.row("start-up instructions", fmt_n(ik), fmt_n(ib), "%.2fx" % r, "<= 1.2x", r, 1.2,
                 key="startup_instr_ratio")
        self.startup_instr = ik
        wk, wb = self.wall("startup", [k, b], empty)
        self.row("start-up wall", fmt_t(wk), fmt_t(wb), "%.2fx" % (wk / wb), key="startup_wall_ratio",
                 value=wk / wb)
        self.startup_rss = self.max_rss_kib(k, empty)
        self.empty = empty

    def log_config(self):
        """keycmd's start-up with a 64 KiB logging configuration of 1,000
        appenders against one of a single appender in as many bytes:
        the check reads the file in one pass."""
        self.log("logging configuration")
        d = tempfile.mkdtemp(prefix="logconf-", dir=self.tmp)
        os.chmod(d, 0o755)
        files = {}
        # The first appender writes a regular file (a device is refused); the
        # others, console appenders that no category uses, carry a file name
        # that the check's trial replaces.
        for n in (1, 1000):
            lines = ["rootCategory=INFO, a0", "appender.a0=FileAppender",
                     "appender.a0.fileName=%s" % os.path.join(d, "out.log")]
            for i in range(1, n):
                lines += ["appender.a%d=ConsoleAppender" % i, "appender.a%d.fileName=/dev/null" % i]
            text = "\n".join(lines) + "\n"
            while len(text) < 65536 - 64:
                text += "# padding to the size of the other file\n"
            files[n] = os.path.join(d, "appenders-%d.properties" % n)
            with open(files[n], "w") as f:
                f.write(text)
            os.chmod(files[n], 0o644)
        k = [self.exe("keycmd")]
        many = self.instructions("logconf-1000", k, self.empty, {"KEYCMD_LOG_CONFIG": files[1000]})
        one = self.instructions("logconf-1", k, self.empty, {"KEYCMD_LOG_CONFIG": files[1]})
        r = many / one
        self.row("log config 1,000 appenders", fmt_n(many), fmt_n(one), "%.2fx" % r, "<= 10x", r, 10,
                 key="logconf_instr_ratio")

    SIZES = (1000, 10000, 100000)

    def listing(self):
        """`keycmd s` against the listing floor at 1k, 10k and 100k records:
        wall time (10k's against its goal; 100k only in a full run),
        instructions a record at each size and their growth from 10k to 100k,
        system calls a record at 10k, and the peak memory at 100k."""
        dirs = {}
        for n in self.SIZES:
            self.log("generating %d records" % n)
            dirs[n] = self.data_dir("r%d" % n, n)
        k, f = [self.exe("keycmd"), "s"], [self.exe("bench-list-floor")]
        walls = {}
        for n in self.SIZES[:2] if self.quick else self.SIZES:
            self.log("listing %d" % n)
            wk, wf = self.wall("list-%d" % n, [k, f], dirs[n])
            walls[n] = (wk, wf)
            goal = n == 10000
            self.row("listing %s wall" % fmt_k(n), fmt_t(wk), fmt_t(wf), "%.2fx" % (wk / wf),
                     "<= 1.3x" if goal else None, wk / wf, 1.3 if goal else None,
                     key="list_%d_wall_ratio" % n)
        if 100000 in walls:
            s = walls[100000][0] / walls[10000][0]
            sf = walls[100000][1] / walls[10000][1]
            self.row("listing 100k / 10k wall", "%.2fx" % s, "%.2fx" % sf, "%.2fx" % s,
                     key="list_wall_scaling", value=s)
        k0 = self.instructions("list-0-keycmd", k, self.empty)
        f0 = self.instructions("list-0-floor", f, self.empty)
        per = {}
        for n in self.SIZES:
            self.log("listing %d under callgrind" % n)
            ik = (self.instructions("list-%d-keycmd" % n, k, dirs[n]) - k0) / n
            per[n] = ik
            # The floor's cost a record is flat: a quick run spares its 100k
            # run under callgrind (13 s).
            if self.quick and n == 100000:
                self.row("listing %s instructions/record" % fmt_k(n), "%.0f" % ik, "", "",
                         "<= 10,000/record", ik, 10000, key="list_%d_instr_per_record" % n)
                continue
            iff = (self.instructions("list-%d-floor" % n, f, dirs[n]) - f0) / n
            self.row("listing %s instructions/record" % fmt_k(n), "%.0f" % ik, "%.0f" % iff,
                     "%.2fx" % (ik / iff), "<= 10,000/record", ik, 10000,
                     key="list_%d_instr_per_record" % n)
        g = per[100000] * 100000 / (per[10000] * 10000)
        self.row("listing 100k / 10k instructions", "%.2fx" % g, "", "%.2fx" % g, "<= 10.2x", g, 10.2,
                 key="list_instr_scaling")
        n = 10000
        self.log("listing %d under strace" % n)
        sk = (self.syscalls("list-%d-keycmd" % n, k, dirs[n])
              - self.syscalls("list-0-keycmd", k, self.empty)) / n
        sf = (self.syscalls("list-%d-floor" % n, f, dirs[n])
              - self.syscalls("list-0-floor", f, self.empty)) / n
        self.row("listing %s syscalls/record" % fmt_k(n), "%.2f" % sk, "%.2f" % sf, "%.2fx" % (sk / sf),
                 "<= 4.2/record", sk, 4.2, key="list_syscalls_per_record")
        n = 100000
        self.log("listing %d: peak memory" % n)
        rss = self.max_rss_kib(k, dirs[n])
        frss = self.max_rss_kib(f, dirs[n])
        b = (rss - self.startup_rss) * 1024 / n
        self.row("peak RSS listing %s" % fmt_k(n), "%d KiB" % rss, "start-up %d KiB" % self.startup_rss,
                 "%+d KiB, %.0f B/record" % (rss - self.startup_rss, b), "<= 256 B/record", b, 256,
                 key="list_rss_bytes_per_record")
        self.rows.append(("  (C floor's peak RSS)", "%d KiB" % frss, "", "", "", ""))
        self.dirs = dirs

    def banner(self):
        """The banner's count of the committed records (keycmd with no
        command word) over 100k records against the count floor: wall time
        and instructions a record (marginal over the empty directory, which
        is the start-up's run)."""
        n = 100000
        self.log("banner count over %d" % n)
        k, f = [self.exe("keycmd")], [self.exe("bench-count-floor")]
        wk, wf = self.wall("count-%d" % n, [k, f], self.dirs[n])
        self.row("banner count %s wall" % fmt_k(n), fmt_t(wk), fmt_t(wf), "%.2fx" % (wk / wf),
                 "<= 1.5x", wk / wf, 1.5, key="count_wall_ratio")
        ik = (self.instructions("count-%d-keycmd" % n, k, self.dirs[n]) - self.startup_instr) / n
        iff = (self.instructions("count-%d-floor" % n, f, self.dirs[n])
               - self.instructions("count-0-floor", f, self.empty)) / n
        self.row("banner count %s instructions/record" % fmt_k(n), "%.0f" % ik, "%.0f" % iff,
                 "%.2fx" % (ik / iff), "<= 600/record", ik, 600, key="count_instr_per_record")

    def query(self):
        self.log("q against keyd-sim")
        d = self.data_dir("q")
        port_file = os.path.join(self.tmp, "sim.port")
        self.sim = subprocess.Popen([self.exe("keyd-sim"), "--port", "0", "--port-file", port_file,
                                     "--data-dir", d], stdin=DEVNULL, stdout=DEVNULL,
                                    stderr=open(os.path.join(self.out, "keyd-sim.log"), "w"))
        for _ in range(100):
            if os.path.exists(port_file) or self.sim.poll() is not None:
                break
            time.sleep(0.05)
        port = open(port_file).read().strip()
        with open(os.path.join(d, "keyd.conf"), "w") as f:
            f.write("server.port=%s\n" % port)
        k, b = [self.exe("keycmd"), "q"], [self.exe("bench-udp-baseline"), port]
        ik = self.instructions("q-keycmd", k, d)
        ib = self.instructions("q-baseline", b, d)
        self.row("q instructions", fmt_n(ik), fmt_n(ib), "%.2fx" % (ik / ib), "<= 1.3x",
                 ik / ib, 1.3, key="q_instr_ratio")
        wk, wb = self.wall("q", [k, b], d)
        self.row("q wall", fmt_t(wk), fmt_t(wb), "%.2fx" % (wk / wb), key="q_wall_ratio",
                 value=wk / wb)

    def no_daemon(self):
        """A request to a port where nothing listens, as a script asks for it
        (KEYCMD_EXIT_STATUS=result): the kernel's refusal ends it at once,
        where the default waits out the remaining receives (about 9 s)."""
        self.log("a request with no daemon")
        d = self.data_dir("no-daemon")
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        with open(os.path.join(d, "keyd.conf"), "w") as f:
            f.write("server.port=%d\n" % port)
        env = self.env(d)
        env["KEYCMD_EXIT_STATUS"] = "result"
        times = []
        for _ in range(10 if self.quick else 40):
            t0 = time.perf_counter()
            status = subprocess.run([self.exe("keycmd"), "q"], env=env, stdout=DEVNULL, stderr=DEVNULL).returncode
            times.append(time.perf_counter() - t0)
            if status != 6:
                raise RuntimeError("keycmd q with no daemon: status %d, expected 6" % status)
        t = statistics.median(times)
        self.row("q with no daemon, wall", fmt_t(t), "", "", "<= 50 ms", t * 1000, 50, key="no_daemon_ms")

    def commit(self):
        """A commit of N arrived records over N committed ones of the same
        locks (a transfer of the same set), on a fresh copy each run."""
        for n in (100, 1000):
            self.log("commit of %d records" % n)
            template = self.data_dir("commit-template-%d" % n, n)
            for name in os.listdir(template):
                if name.endswith(".s"):
                    shutil.copy(os.path.join(template, name), os.path.join(template, name[:-2] + ".a"))
            d = os.path.join(self.tmp, "commit-%d" % n)
            prepare = "rm -rf %s && cp -a %s %s" % (d, template, d)
            subprocess.run(["sh", "-c", prepare], check=True)
            calls = self.syscalls("commit-%d" % n, [self.exe("bench-commit")], d)
            out = os.path.join(self.out, "commit-%d.hyperfine.json" % n)
            subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "2", "--runs",
                            "10" if self.quick else "30", "--prepare", "sh -c '%s'" % prepare, "--export-json", out,
                            self.exe("bench-commit")], env=self.env(d), check=True, stdout=DEVNULL,
                           stderr=DEVNULL)
            with open(out) as f:
                seconds = statistics.median(json.load(f)["results"][0]["times"])
            self.row("commit of %d records, syscalls" % n, str(calls), "", "%.1f per record" % (calls / n),
                     key="commit_%d_syscalls" % n, value=calls)
            self.row("commit of %d records, time" % n, fmt_t(seconds), "", "", key="commit_%d_s" % n,
                     value=seconds)

    FLUSHES = ("fsync", "fdatasync", "syncfs", "sync", "sync_file_range", "msync")

    def one_transfer(self, name, exe, n, where=None):
        """A fresh data directory, and the argv of a transfer of n records into it."""
        d = os.path.join(where or self.tmp, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d, [exe, str(n)]

    def transfer_figures(self, label, bindir, sizes):
        exe = os.path.join(bindir, "bench-transfer")
        fig = {}
        for n in sizes:
            self.log("transfer of %d records (%s)" % (n, label))
            d, argv = self.one_transfer("transfer-%s-%d" % (label, n), exe, n)
            calls = self.strace_calls("transfer-%s-%d" % (label, n), argv, d)
            d, argv = self.one_transfer("transfer-%s-%d" % (label, n), exe, n)
            total = self.instructions("transfer-%s-%d" % (label, n), argv, d)
            d, argv = self.one_transfer("transfer-%s-%d" % (label, n), exe, n)
            commit = self.instructions("transfer-commit-%s-%d" % (label, n),
                                       ["--toggle-collect=commitTransactions*"] + argv, d)
            fig[n] = {"flushes": sum(calls.get(c, 0) for c in self.FLUSHES),
                      "syscalls": sum(calls.values()), "instr": total, "commit": commit}
        return fig

    def transfer_wall(self, label, bindir, where, n):
        exe = os.path.join(bindir, "bench-transfer")
        times = []
        for _ in range(3):
            d, argv = self.one_transfer("wall-%s-%d" % (label, n), exe, n, where)
            t0 = time.perf_counter()
            subprocess.run(argv, env=self.env(d), check=True, stdout=DEVNULL, stderr=DEVNULL)
            times.append(time.perf_counter() - t0)
            shutil.rmtree(d, ignore_errors=True)
        return statistics.median(times)

    def ext4_image(self):
        """A loop-mounted ext4 image (root only), or None."""
        if os.geteuid() != 0 or not shutil.which("mkfs.ext4") or not shutil.which("losetup"):
            return None
        image, mnt = os.path.join(self.tmp, "ext4.img"), os.path.join(self.tmp, "ext4")
        os.makedirs(mnt)
        subprocess.run(["truncate", "-s", "256M", image], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True, stdout=DEVNULL, stderr=DEVNULL)
        if subprocess.run(["mount", "-o", "loop", image, mnt], stdout=DEVNULL, stderr=DEVNULL).returncode != 0:
            return None
        return mnt

    def transfer(self):
        """keyd-sim's transfer of N records (bench-transfer): flush calls,
        system calls and instructions per record, the commit's share; with
        --before, the same of an earlier build beside it."""
        sizes = [100, 1000] if self.quick else [100, 1000, 10000]
        builds = [("after", self.bin)] + ([("before", self.before)] if self.before else [])
        figs = {label: self.transfer_figures(label, bindir, sizes) for label, bindir in builds}
        for label, _ in builds:
            fig = figs[label]
            for n in sizes:
                f = fig[n]
                self.row("transfer %s %d: flushes, syscalls" % (label, n), "%d, %d" % (f["flushes"], f["syscalls"]),
                         "", "%.2f, %.1f per record" % (f["flushes"] / n, f["syscalls"] / n),
                         key="transfer_%s_%d_flushes" % (label, n), value=f["flushes"])
            # Per record: marginal over the first size (start-up excluded).
            for n in sizes[1:]:
                per = (fig[n]["instr"] - fig[sizes[0]]["instr"]) / (n - sizes[0])
                commit = (fig[n]["commit"] - fig[sizes[0]]["commit"]) / (n - sizes[0])
                after = label == "after"
                self.row("transfer %s %d: instructions/record" % (label, n), "%.0f" % per, "", "",
                         "<= 20,000" if after else "", per, 20000 if after else None,
                         key="transfer_%s_%d_instr" % (label, n))
                self.row("commit %s %d: instructions/record" % (label, n), "%.0f" % commit, "", "",
                         "<= 3,000" if after else "", commit, 3000 if after else None,
                         key="commit_%s_%d_instr" % (label, n))
        f100, f1000 = figs["after"][100]["flushes"], figs["after"][1000]["flushes"]
        self.row("transfer flushes: 1,000 vs 100", "%d vs %d" % (f1000, f100), "", "", "<= 100's + 3",
                 f1000 - f100, 3, key="transfer_flush_growth")
        if f1000 > f100 + 3:
            self.hard_fail.append("transfer flushes")
        mnt = self.ext4_image()
        places = [("tmp", self.tmp)] + ([("ext4 loop", mnt)] if mnt else [])
        if not mnt:
            self.rows.append(("transfer on ext4", "skipped (not root, or no loop device)", "", "", "", ""))
        try:
            for place, where in places:
                for label, bindir in builds:
                    t = self.transfer_wall(label, bindir, where, 1000)
                    self.row("transfer %s 1,000 on %s: wall" % (label, place), fmt_t(t), "", "",
                             key="transfer_%s_%s_s" % (label, place.split()[0]), value=t)
        finally:
            if mnt:
                subprocess.run(["umount", mnt], check=False)

    def kmsg(self):
        exe = self.exe("kmsg_bench")
        if not os.path.exists(exe):
            self.rows.append(("kmsg micro-benchmark", "not built", "", "", "", ""))
            return
        self.log("kmsg micro-benchmark")
        out = os.path.join(self.out, "kmsg_bench.json")
        subprocess.run([exe, "--benchmark_repetitions=%d" % (3 if self.quick else 9),
                        "--benchmark_enable_random_interleaving=true",
                        "--benchmark_min_time=%s" % ("0.05" if self.quick else "0.2"),
                        "--benchmark_out=" + out, "--benchmark_out_format=json"],
                       check=True, stdout=DEVNULL, stderr=DEVNULL)
        med = {}
        for b in json.load(open(out))["benchmarks"]:
            if b.get("aggregate_name") == "median":
                med[b["run_name"]] = b
        base = med["BM_Memcpy"]["real_time"]
        size = int(med["BM_Memcpy"]["msg_bytes"])
        for name, label in (("BM_GetMsg", "getMsg"), ("BM_ParseMsg", "parseMsg"),
                            ("BM_ParseWalk", "parse + walk")):
            t = med[name]["real_time"]
            allocs = med[name]["allocs/msg"]
            self.row("kmsg %s %d B (allocs %g)" % (label, size, allocs), "%.0f ns" % t,
                     "memcpy %.1f ns" % base, "%.0fx" % (t / base), key="kmsg_%s_ratio" % label,
                     value=t / base)
            self.results["kmsg_%s_allocs" % label] = allocs

    def sizes(self):
        d = self.armhf
        files = [("keycmd", "bin/keycmd"), ("libkmsg.so.0", "lib/libkmsg.so.0"),
                 ("libklog.so.0", "lib/libklog.so.0")]
        strip = shutil.which("arm-linux-gnueabihf-strip")
        if not d or not all(os.path.exists(os.path.join(d, p)) for _, p in files) or not strip:
            self.rows.append(("armhf stripped sizes", "not built", "", "", "<= 100 KiB", ""))
            return
        total = 0
        parts = []
        for label, p in files:
            copy = os.path.join(self.tmp, label)
            shutil.copyfile(os.path.join(d, p), copy)
            subprocess.run([strip, "--strip-all", copy], check=True)
            size = os.path.getsize(copy)
            total += size
            parts.append("%s %.1f" % (label.split(".")[0], size / 1024))
        self.row("armhf stripped, KiB", " + ".join(parts), "", "%.1f KiB" % (total / 1024),
                 "<= 100 KiB", total / 1024, 100, key="armhf_kib")
