#!/usr/bin/env python3
"""The cycle figures, each with its ratio measured in this run, on two shapes of
database: a large one (two tables of 600,000 rows) and one of 2,000 small tables and
2,000 sequences, where the work is in the metadata.
1. morvane AUTO (headless) against gbak -b then gbak -c through the service manager,
   as it is and net of the window's fixed pauses; the downtime its run report gives
   beside gbak's two commands; the floor of the cycle's own route (verbose backup and
   restore read in bulk, alone); and the error of the time left it estimated at 25, 50
   and 75 % of its backup and of its restore.
2. the header statistics request (our service component) against fbsvcmgr,
3. start-up to the header report shown against a minimal client's two round trips.
4. the health figures (morvane --health), header alone and with every table's
   statistics, as a share of the large database's cycle.
5. on the large database, the cycle that takes the database away and the one that keeps
   it readable (GarderLectureClients=1), alternated: each against gbak -b then gbak -c,
   with the read and the write downtime their run reports give.
MORVANE_BENCH_FIGURES (say "5" or "1,5") runs only the figures named;
MORVANE_BENCH_SHAPES (say "huge" or "large,huge") the shapes of figures 1 and 5:
large and tables by default (figure 5 on large), huge (four tables of 1,400,000 rows,
past 2 GiB; its database's path in MORVANE_BENCH_HUGE_DB) on demand.
usage: bench_cycle.py <morvane> <header_stats_request> <verbose_route> <large database> <tables database>
                      <work folder> [pairs] [repetitions]"""
import glob, json, os, re, shutil, signal, statistics, subprocess, sys, time

SERVER = "127.0.0.1"
USER = os.environ.get("ISC_USER", "SYSDBA")
PASSWORD = os.environ.get("ISC_PASSWORD", "plumtavern")
PAUSE = 0.250  # one colour mark, and the unattended start's delay
POINTS = (0.25, 0.50, 0.75)  # where in a step its estimate is judged

program, helper, route, reader, large_master, tables_master, work = sys.argv[1:8]
pairs = int(sys.argv[8]) if len(sys.argv) > 8 else 10
repetitions = int(sys.argv[9]) if len(sys.argv) > 9 else 30


def run(argv, cwd=None, env=None, check=True, input_text=None):
    start = time.perf_counter()
    result = subprocess.run(argv, cwd=cwd, env=env, input=input_text, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    elapsed = time.perf_counter() - start
    if check and result.returncode != 0:
        sys.exit(f"{' '.join(argv)} ended with {result.returncode}:\n{result.stdout}{result.stderr}")
    return elapsed, result


def as_firebird(path):
    shutil.chown(path, "firebird", "firebird")


def fresh_folder(path, owner="firebird"):
    """A new empty folder: the server's (databases, backups), or root's alone (the
    program's folder and those above it: a run as root refuses a file another user
    could change)."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    if owner == "firebird":
        as_firebird(path)
    else:
        os.chmod(path, 0o755)


def header_value(report, name):
    for line in report.splitlines():
        words = line.split()
        if line.strip().startswith(name) and words and words[-1].isdigit():
            return int(words[-1])
    sys.exit(f"no '{name}' in the header report")


def settled():
    """The disk written back before a timed command: neither side pays for what the
    other left to write."""
    os.sync()
    time.sleep(0.5)


headless = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
headless["QT_QPA_PLATFORM"] = "offscreen"

STATE_ROOT = "/var/lib/morvane" if os.geteuid() == 0 else os.path.join(
    os.environ.get("XDG_STATE_HOME") or os.path.expanduser("~/.local/state"), "morvane")


def seconds_of(text):
    """A duration as the program writes it: "1,25 s", "1 min 05 s", "1 h 02 min"."""
    text = text.strip()
    m = re.fullmatch(r"(\d+),(\d+) s", text)
    if m:
        return int(m.group(1)) + int(m.group(2)) / 100
    m = re.fullmatch(r"(\d+) s", text)
    if m:
        return int(m.group(1))
    m = re.fullmatch(r"(\d+) min (\d+) s", text)
    if m:
        return int(m.group(1)) * 60 + int(m.group(2))
    m = re.fullmatch(r"(\d+) h (\d+) min", text)
    if m:
        return int(m.group(1)) * 3600 + int(m.group(2)) * 60
    raise ValueError(text)


PROGRESS = re.compile(r"Progression (backup|restore) : \d+ % ; écoulé (.+?) ; (reste environ (.+)|reste inconnu|terminé)$")


def estimate_errors(log_text):
    """For each step, the error of the time left shown at 25, 50 and 75 % of its
    time: |estimated end - real end| / the step's duration, from the log's progress
    lines (the estimate shown at a moment is the last one logged before it)."""
    shown = {"backup": [], "restore": []}
    ends = {}
    for line in log_text.splitlines():
        m = PROGRESS.search(line)
        if not m:
            continue
        step, elapsed = m.group(1), seconds_of(m.group(2))
        if m.group(3) == "terminé":
            ends[step] = elapsed
        elif m.group(4) is not None:
            shown[step].append((elapsed, elapsed + seconds_of(m.group(4))))
        else:
            shown[step].append((elapsed, None))
    errors = {}
    for step, end in ends.items():
        for point in POINTS:
            at = point * end
            before = [e for e in shown[step] if e[0] <= at]
            foretold = before[-1][1] if before else None
            errors[(step, point)] = None if foretold is None or end <= 0 else abs(foretold - end) / end
    return errors, ends


class Shape:
    """One database shape: its copy, its program folder, its runs."""

    def __init__(self, key, title, master):
        self.key, self.title = key, title
        self.folder = os.path.join(work, key)
        fresh_folder(self.folder, "root")
        self.db_folder = os.path.join(self.folder, "db")
        fresh_folder(self.db_folder)
        # A name of its own: each database keeps its state in a folder named after it.
        self.database = os.path.join(self.db_folder, os.path.basename(master))
        shutil.copyfile(master, self.database)
        as_firebird(self.database)
        os.chmod(self.database, 0o660)
        self.dbfile = f"{SERVER}:{self.database}"
        self.stats = ["fbsvcmgr", f"{SERVER}:service_mgr", "-user", USER, "-password", PASSWORD,
                      "action_db_stats", "sts_hdr_pages", "dbname", self.database]
        _, header = run(self.stats)
        self.page_size = header_value(header.stdout, "Page size")
        self.buffers = header_value(header.stdout, "Page buffers")
        self.size_mb = os.path.getsize(self.database) / 1e6
        self.program_folder = os.path.join(self.folder, "program")
        self.backups = os.path.join(self.folder, "backups")
        fresh_folder(self.program_folder, "root")
        fresh_folder(self.backups)
        os.symlink(os.path.abspath(program), os.path.join(self.program_folder, "morvane"))
        self.rename_path = os.path.join(self.db_folder, "OLD.FIB.BKP")
        self.write_program_files(self.backups)
        self.forget_last_runs()

    def write_program_files(self, backup_folder, keep_readable=False, health_tables=0, force_disconnection=False):
        """Profile, job settings (forced disconnection off, empty batch files, old file
        renamed after the restore; the database kept readable when asked), every level
        logged to a file. The cycles are timed without the per-table health reading
        (figure 4 gives its cost on each shape): the rebuild alone against gbak."""
        folder = self.program_folder
        with open(os.path.join(folder, "Database.ini"), "w", newline="") as f:
            f.write(f"DatabaseName={self.dbfile}\r\n")
        os.chmod(os.path.join(folder, "Database.ini"), 0o600)  # a root run reads no profile others can read
        with open(os.path.join(folder, "morvane.ini"), "w") as f:
            f.write(f"[{self.dbfile}]\nForcerDeconnexionClient={int(force_disconnection)}\nBeforeBackup=0\nAfterRestore=1\n"
                    f"RenamePath={self.rename_path}\nEmplacementBackup={backup_folder}/\n"
                    "BatchFileBeforeBackup=StopServices.cmd\nBatchFileAfterBackup=MidProcess.cmd\n"
                    "BatchFileAfterRestore=StartServices.cmd\n"
                    + f"HealthTables={health_tables}\n"
                    + ("GarderLectureClients=1\n" if keep_readable else ""))
        with open(os.path.join(folder, "AppLogger.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<AppLogger Version="1.2"><AllStations><AllApplications>\n'
                    '  <Fichier class="TFileLogger" NiveauMax="255" LogSpecifique="0"><FileName>morvane.log</FileName>'
                    '</Fichier>\n</AllApplications></AllStations></AppLogger>\n')
        for batch in ("StopServices.cmd", "MidProcess.cmd", "StartServices.cmd"):
            path = os.path.join(folder, batch)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(path, 0o755)

    def state_reports(self):
        """This database's last reports in the program's state folders (one per
        database, named after its file)."""
        name = os.path.basename(self.database)
        found = []
        for path in glob.glob(os.path.join(STATE_ROOT, name + "-*", "last-run.json")):
            try:
                with open(path, encoding="utf-8") as f:
                    if json.load(f).get("database") == self.dbfile:
                        found.append(path)
            except (OSError, ValueError):
                pass
        return found

    def forget_last_runs(self):
        """The first run of this benchmark has no earlier report to learn from."""
        for report in self.state_reports():
            os.remove(report)

    def last_run_report(self):
        reports = self.state_reports()
        if not reports:
            sys.exit(f"no run report for {self.dbfile}")
        with open(max(reports, key=os.path.getmtime), encoding="utf-8") as f:
            return json.load(f)

    def clean_between_runs(self):
        for name in os.listdir(self.backups):
            os.remove(os.path.join(self.backups, name))
        for path in (self.rename_path, os.path.join(self.db_folder, "GBAK.FDB"),
                     os.path.join(self.db_folder, "ROUTE.FDB")):
            if os.path.exists(path):
                os.remove(path)

    def gbak(self):
        fbk = os.path.join(self.backups, "GBAK.FBK")
        b, _ = run(["gbak", "-b", "-g", "-se", f"{SERVER}:service_mgr", "-user", USER, "-password", PASSWORD,
                    self.database, fbk])
        # Page buffers 0 in the header: the server's default, which gbak -c takes when not told.
        buffers = ["-bu", str(self.buffers)] if self.buffers > 0 else []
        c, _ = run(["gbak", "-c", "-se", f"{SERVER}:service_mgr", "-user", USER, "-password", PASSWORD,
                    "-p", str(self.page_size), *buffers, fbk, os.path.join(self.db_folder, "GBAK.FDB")])
        return b, c

    def verbose_route(self):
        _, result = run([route, SERVER, self.database, os.path.join(self.backups, "ROUTE.FBK"),
                         os.path.join(self.db_folder, "ROUTE.FDB"), str(self.page_size), str(self.buffers),
                         USER, PASSWORD])
        m = re.match(r"backup ([\d.]+) s (\d+) lines; restore ([\d.]+) s (\d+) lines", result.stdout)
        return float(m.group(1)), float(m.group(3)), int(m.group(2)), int(m.group(4))

    def cycle(self):
        log = os.path.join(self.program_folder, "morvane.log")
        if os.path.exists(log):
            os.remove(log)
        t, result = run([os.path.join(self.program_folder, "morvane"), "AUTO"], cwd=self.program_folder,
                        env=headless, check=False)
        if result.returncode != 0:
            sys.exit(f"morvane AUTO ended with {result.returncode}:\n{result.stderr}")
        report = self.last_run_report()
        steps = report.get("steps", [])
        outcome = {s["name"]: s["outcome"] for s in steps}
        # The fixed pauses of one unattended run: the start delay, four colour marks
        # per header report (at start-up and after the swap), eight when the four
        # settings are written.
        marks = 4 + (4 if outcome.get("swap") == "ok" else 0)
        marks += 8 if outcome.get("écriture des réglages") == "ok" else 0
        with open(log, encoding="utf-8", errors="replace") as f:
            errors, ends = estimate_errors(f.read())
        return {"seconds": t, "pauses": (1 + marks) * PAUSE, "steps": {s["name"]: s.get("durationMs", 0) for s in steps},
                "downtime": report.get("downtimeMs"), "read_downtime": report.get("readDowntimeMs"),
                "errors": errors, "ends": ends,
                "outcomes": ", ".join(f"{s['name']} {s['outcome']}" for s in steps)}


def percent(value):
    return "n/a" if value is None else f"{value * 100:.0f} %"


def figure_one(shape):
    rows = []
    for pair in range(pairs):
        shape.clean_between_runs()
        settled()
        b, c = shape.gbak()
        shape.clean_between_runs()
        settled()
        rb, rc, lb, lc = shape.verbose_route()
        shape.clean_between_runs()
        settled()
        cyc = shape.cycle()
        rows.append({"gbak": (b, c), "route": (rb, rc), "lines": (lb, lc), **cyc})
        print(f"  {shape.key} pair {pair + 1}: gbak {b:.2f}+{c:.2f} s, verbose route {rb:.2f}+{rc:.2f} s, "
              f"morvane AUTO {cyc['seconds']:.2f} s (backup {cyc['steps'].get('backup', 0) / 1e3:.2f} s, "
              f"restore {cyc['steps'].get('restore', 0) / 1e3:.2f} s, downtime {cyc['downtime']} ms)", flush=True)

    gbak = sum(sum(r["gbak"]) for r in rows)
    route_total = sum(sum(r["route"]) for r in rows)
    cycle = sum(r["seconds"] for r in rows)
    pauses = sum(r["pauses"] for r in rows)
    net = cycle - pauses
    steps = sum(r["steps"].get("backup", 0) + r["steps"].get("restore", 0) for r in rows) / 1e3
    print(f"\nFigure 1, {shape.title} ({shape.size_mb:.0f} MB, page size {shape.page_size}, buffers {shape.buffers}, "
          f"{pairs} pairs alternated; verbose output {rows[-1]['lines'][0]} + {rows[-1]['lines'][1]} lines)")
    print(f"{'pair':>4} {'gbak -b + -c':>13} {'AUTO':>8} {'pauses':>7} {'AUTO-pauses':>12} {'ratio':>6} "
          f"{'net ratio':>9} {'route floor':>12} {'net/floor':>9} {'downtime':>9}")
    for i, r in enumerate(rows, 1):
        g, t, p, f = sum(r["gbak"]), r["seconds"], r["pauses"], sum(r["route"])
        down = "n/a" if r["downtime"] is None else f"{r['downtime'] / 1e3:.2f}"
        print(f"{i:>4} {g:>13.2f} {t:>8.2f} {p:>7.2f} {t - p:>12.2f} {t / g:>6.3f} {(t - p) / g:>9.3f} {f:>12.2f} "
              f"{(t - p) / f:>9.3f} {down:>9}")
    downs = [r["downtime"] / 1e3 for r in rows if r["downtime"] is not None]
    print(f" sum {gbak:>13.2f} {cycle:>8.2f} {pauses:>7.2f} {net:>12.2f} {cycle / gbak:>6.3f} {net / gbak:>9.3f} "
          f"{route_total:>12.2f} {net / route_total:>9.3f} {sum(downs):>9.2f}")
    print(f"  backup + restore steps: {steps:.2f} s, {steps / gbak:.3f} x gbak, {steps / route_total:.3f} x the route's "
          f"floor; the rest of the run {net - steps:.2f} s, {(net - steps) / pairs:.2f} s a run")
    print(f"  downtime (run report, from the cut to the database online at its path): median "
          f"{statistics.median(downs):.2f} s against gbak -b + -c {statistics.median(sum(r['gbak']) for r in rows):.2f} s")
    print("  steps of the last run: " + rows[-1]["outcomes"])

    print("  time left, |estimated end - real end| / step duration, at 25/50/75 % of the step:")
    for label, chosen in (("first run, nothing learnt yet", rows[:1]), ("from the second run on", rows[1:])):
        if not chosen:
            continue
        for step in ("backup", "restore"):
            cells = []
            for point in POINTS:
                values = [r["errors"].get((step, point)) for r in chosen]
                known = [v for v in values if v is not None]
                worst = None if len(known) < len(values) else max(known)
                cells.append(f"{int(point * 100)} %: worst {percent(worst)}"
                             + (f", median {percent(statistics.median(known))}" if len(chosen) > 1 and known else ""))
            print(f"    {label:<30} {step:<8} " + "; ".join(cells))
    later = [v for r in rows[1:] for v in r["errors"].values()]
    return {"title": shape.title, "size": shape.size_mb, "gbak": gbak, "cycle": cycle, "net": net,
            "floor": route_total, "down": statistics.median(downs) if downs else None,
            "gbak_median": statistics.median(sum(r["gbak"]) for r in rows),
            "worst_error": None if not later or None in later else max(later),
            "cycles": [r["seconds"] for r in rows]}


READER_USER = "MORVANE_BENCH_READER"
READER_PASSWORD = "lecteur8"


def server_sql(statements):
    run(["isql-fb", "-q", "-user", USER, "-password", PASSWORD, large.dbfile], check=True,
        input_text=statements)


# How long a reader waits, once cut or refused, before it attaches again: at once (every
# 20 ms) by default; MORVANE_BENCH_READER_RETRY_MS=1000 for applications that retry
# every second.
READER_RETRY_MS = int(os.environ.get("MORVANE_BENCH_READER_RETRY_MS", "20"))


class Readers:
    """Two clients of an ordinary user that read every 20 ms through a cycle and attach
    again when cut (after READER_RETRY_MS); their longest gaps once stopped."""

    def __init__(self, shape, tag):
        self.reports = [os.path.join(work, f"reader-{tag}-{i}.txt") for i in (1, 2)]
        env = dict(os.environ, ISC_USER=READER_USER, ISC_PASSWORD=READER_PASSWORD)
        self.processes = [subprocess.Popen([reader, shape.dbfile, report, "select count(*) from rdb$database",
                                            str(READER_RETRY_MS)],
                                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                          for report in self.reports]
        time.sleep(1)

    def stop(self):
        for process in self.processes:
            process.send_signal(signal.SIGTERM)
        longest = []
        for process, report in zip(self.processes, self.reports):
            # A reader that does not end writes what it saw twice a second anyway, as
            # the tests' own stop takes it.
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            with open(report) as f:
                fields = dict(line.split(" ", 1) for line in f.read().splitlines() if " " in line)
            longest.append(int(fields.get("longest-gap-ms", "0")))
        return max(longest)


def figure_five(shape):
    """Both modes alternated on one database with two readers attached: the cycle's time
    against gbak -b + -c run just before it, the two downtimes of its run report and the
    longest gap a reader saw."""
    # The readers' user is the benchmark's own, made for the figure and removed after it.
    server_sql(f"create or alter user {READER_USER} password '{READER_PASSWORD}';\ncommit;\n")
    try:
        rows = {False: [], True: []}
        for pair in range(pairs):
            for readable in (False, True):
                shape.write_program_files(shape.backups, keep_readable=readable, force_disconnection=True)
                shape.clean_between_runs()
                settled()
                b, c = shape.gbak()
                shape.clean_between_runs()
                settled()
                readers = Readers(shape, f"{pair}-{int(readable)}")
                try:
                    cyc = shape.cycle()
                finally:
                    gap = readers.stop()
                rows[readable].append({"gbak": b + c, "reader_gap": gap, **cyc})
                print(f"  {'readable' if readable else 'taken away'} pair {pair + 1}: gbak {b + c:.2f} s, AUTO "
                      f"{cyc['seconds']:.2f} s, read downtime {cyc['read_downtime']} ms, write downtime "
                      f"{cyc['downtime']} ms, a reader's longest gap {gap} ms", flush=True)
    finally:
        server_sql(f"drop user {READER_USER};\ncommit;\n")
    shape.write_program_files(shape.backups)
    print(f"\nFigure 5, {shape.title} ({shape.size_mb:.0f} MB), {pairs} pairs of each mode alternated, two "
          "readers attached as an ordinary user, "
          + ("re-attaching at once (every 20 ms)" if READER_RETRY_MS <= 20 else
             f"re-attaching {READER_RETRY_MS} ms after a cut") + " (medians)")
    print(f"{'mode':>34} {'gbak b+c':>9} {'AUTO':>7} {'ratio':>6} {'read down':>10} {'write down':>11} "
          f"{'reader gap':>11}")
    for readable in (False, True):
        r = rows[readable]
        g = statistics.median(x["gbak"] for x in r)
        t = statistics.median(x["seconds"] for x in r)
        reads = [x["read_downtime"] / 1e3 for x in r if x["read_downtime"] is not None]
        writes = [x["downtime"] / 1e3 for x in r if x["downtime"] is not None]
        name = "kept readable (GarderLectureClients=1)" if readable else "taken away"
        print(f"{name:>34} {g:>7.2f} s {t:>5.2f} s {t / g:>6.3f} "
              f"{(statistics.median(reads) if reads else float('nan')):>8.2f} s "
              f"{(statistics.median(writes) if writes else float('nan')):>9.2f} s "
              f"{statistics.median(x['reader_gap'] for x in r) / 1e3:>9.2f} s")
    print("  targets: read downtime <= 5 s; write downtime kept readable <= taken away + 2 s")


figures = os.environ.get("MORVANE_BENCH_FIGURES", "1,2,3,4,5").split(",")
shapes_wanted = os.environ.get("MORVANE_BENCH_SHAPES", "large,tables").split(",")
fresh_folder(work, "root")
large = Shape("large", "two tables of 600,000 rows", large_master)
tables = Shape("tables", "2,000 small tables and 2,000 sequences", tables_master)
huge = None
if "huge" in shapes_wanted:
    if not os.environ.get("MORVANE_BENCH_HUGE_DB"):
        sys.exit("MORVANE_BENCH_SHAPES names huge: MORVANE_BENCH_HUGE_DB must give its database")
    huge = Shape("huge", "four tables of 1,400,000 rows", os.environ["MORVANE_BENCH_HUGE_DB"])
chosen = [shape for shape in (large, tables, huge) if shape is not None and shape.key in shapes_wanted]
if "5" in figures:
    for shape in chosen:
        if shape is not tables:
            figure_five(shape)
if figures == ["5"]:
    sys.exit(0)
summary = {shape.key: figure_one(shape) for shape in chosen} if "1" in figures else {}
if huge is not None and shapes_wanted == ["huge"]:
    for s in summary.values():
        print(f"\nSummary, {s['title']} ({s['size']:.0f} MB): net {s['net'] / s['gbak']:.3f} x gbak, "
              f"{s['net'] / s['floor']:.3f} x the route's floor, downtime {s['down']:.2f} s against gbak's "
              f"{s['gbak_median']:.2f} s (target: net <= 1.02 x gbak)")
    sys.exit(0)

# Figure 2 ---------------------------------------------------------------------
ours, theirs = [], []
for i in range(repetitions):
    a, r = run([helper, SERVER, large.dbfile, USER, PASSWORD])
    b, _ = run(large.stats)
    ours.append(a)
    theirs.append(b)
lines = r.stdout.strip()
print(f"\nFigure 2: header statistics request, one process per request, {repetitions} alternated pairs "
      f"({lines} report lines)")
print(f"{'':>28} {'median (ms)':>12} {'mean (ms)':>10}")
print(f"{'our service component':>28} {statistics.median(ours) * 1e3:>12.2f} {statistics.mean(ours) * 1e3:>10.2f}")
print(f"{'fbsvcmgr sts_hdr_pages':>28} {statistics.median(theirs) * 1e3:>12.2f} {statistics.mean(theirs) * 1e3:>10.2f}")
print(f"{'ratio':>28} {statistics.median(ours) / statistics.median(theirs):>12.3f} "
      f"{statistics.mean(ours) / statistics.mean(theirs):>10.3f}   (target <= 1.2)")

# Figure 3 ---------------------------------------------------------------------
# The program has no switch to stop once idle: AUTO with a backup folder that does
# not exist ends right after start-up, the start delay and the cycle's refusal.
large.write_program_files(os.path.join(work, "no-such-folder"))
minimal_sql = os.path.join(work, "info.sql")
with open(minimal_sql, "w") as f:
    f.write("SELECT MON$PAGE_SIZE, MON$PAGE_BUFFERS, MON$SWEEP_INTERVAL, MON$FORCED_WRITES, MON$RESERVE_SPACE "
            "FROM MON$DATABASE;\n")
starts, minimal = [], []
for i in range(max(5, repetitions // 3)):
    t, result = run([os.path.join(large.program_folder, "morvane"), "AUTO"], cwd=large.program_folder, env=headless,
                    check=False)
    if result.returncode == 0:
        sys.exit("the start-up run was expected to be refused, it ran a cycle")
    starts.append(t - (1 + 4) * PAUSE)
    a, _ = run(["isql-fb", "-q", "-user", USER, "-password", PASSWORD, "-i", minimal_sql, large.dbfile])
    b, _ = run(large.stats)
    minimal.append(a + b)
start_ratio = statistics.median(starts) / statistics.median(minimal)
print(f"\nFigure 3: start-up to the header report shown (headless, {len(starts)} alternated pairs; "
      "the start delay and the four colour marks taken off)")
print(f"{'':>36} {'median (ms)':>12}")
print(f"{'morvane start-up (exit status ' + str(result.returncode) + ')':>36} {statistics.median(starts) * 1e3:>12.1f}")
print(f"{'minimal client: isql-fb + fbsvcmgr':>36} {statistics.median(minimal) * 1e3:>12.1f}")
print(f"{'ratio':>36} {start_ratio:>12.2f}   (target <= 1.1)")
print(f"  last refusal: {result.stderr.strip().splitlines()[-1] if result.stderr.strip() else '(no message)'}")

# Figure 4 ---------------------------------------------------------------------
# The health figures: morvane --health with the header alone (the transaction gaps)
# and with every table's statistics (a read of every data page), against the median
# unattended cycle of figure 1 on the same database. Both are read while the database
# is online: they lengthen the cycle, never its downtime.
def health_run(shape, tables):
    shape.write_program_files(shape.backups, health_tables=tables)
    t, result = run([os.path.join(shape.program_folder, "morvane"), "--health"], cwd=shape.program_folder,
                    env=headless, check=False)
    if result.returncode not in (0, 11):
        sys.exit(f"morvane --health ended with {result.returncode}:\n{result.stderr}")
    return t


for shape in (large, tables):
    shape_summary = summary.get(shape.key, {"title": shape.title, "cycles": []})
    header_only, with_tables = [], []
    for i in range(max(5, repetitions // 3)):
        header_only.append(health_run(shape, 0))
        with_tables.append(health_run(shape, 1))
    cycle_median = statistics.median(shape_summary["cycles"]) if shape_summary["cycles"] else None
    print(f"\nFigure 4: health figures on the {shape.size_mb:.0f} MB database ({shape_summary['title']}), "
          f"morvane --health, {len(header_only)} alternated pairs")
    print(f"{'':>36} {'median (ms)':>12} {'of a cycle':>11}")
    for label, times in (("header and transaction gaps", header_only),
                         ("with every table's statistics", with_tables)):
        share = "n/a" if not cycle_median else f"{statistics.median(times) / cycle_median * 100:.2f} %"
        print(f"{label:>36} {statistics.median(times) * 1e3:>12.1f} {share:>11}")
    print(f"  a cycle: {cycle_median:.2f} s (median of figure 1); target: header and gaps under 5 % of a cycle; "
          "a cycle with HealthTables=1 reads the tables twice (before and after)"
          if cycle_median else "  no cycle measured")

# Summary ----------------------------------------------------------------------
print(f"\nSummary ({pairs} pairs a shape)")
print(f"{'shape':>40} {'ratio':>6} {'net':>6} {'net/floor':>9} {'floor/gbak':>10} {'downtime':>9} {'gbak b+c':>9} "
      f"{'time left error':>16}")
for s in summary.values():
    down = "n/a" if s["down"] is None else f"{s['down']:.2f} s"
    name = f"{s['title']} ({s['size']:.0f} MB)"
    print(f"{name:>40} {s['cycle'] / s['gbak']:>6.3f} {s['net'] / s['gbak']:>6.3f} "
          f"{s['net'] / s['floor']:>9.3f} {s['floor'] / s['gbak']:>10.3f} {down:>9} {s['gbak_median']:>7.2f} s "
          f"{'worst ' + percent(s['worst_error']):>16}")
print(f"  targets: 2,000 tables net <= 1.2 x gbak (or within 1.05 of the route's floor), large net <= 1.02 x gbak, "
      f"time left error <= 20 % from the second run on; start-up {start_ratio:.2f} x the minimal client (<= 1.1)")
