#!/usr/bin/env python3
"""Times the program's archive step against Info-ZIP's zip on the same files.

For each corpus (see make_corpus.py) the program runs unattended with no display
(`copias AUTO` in a folder holding a copy.txt job that archives the corpus, a
wildcard entry for the small files) and `zip -6 -q` packs the same files; the
two alternate, several times, and the medians of wall time, CPU time, peak
memory and archive size are printed with the ratios program / Info-ZIP. The
exit status is 1 when a target (TARGETS below) is missed.

Corpora: big (backup.bak, record-like text), pages (pages.bak, 8 KiB database
pages) and small (2,000 small files); --corpus takes their names or the big
files' names, separated by commas.

The figures mean something only on a quiet machine: nothing else should run.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# What the program must reach, as ratios to Info-ZIP, and its memory ceiling. Size
# parity is the goal: libdeflate's level 6 is a little looser than zlib's on some
# data, and getting under 1.00x would cost memory or the time target.
TARGETS = {
    "big": {"wall": 0.33, "size": 1.001},
    "pages": {"wall": 0.33, "size": 1.001},
    "small": {"wall": 0.40, "size": 1.001},
}
ALIASES = {"backup.bak": "big", "pages.bak": "pages"}
PEAK_MEMORY_MIB = 64


GNU_TIME = "/usr/bin/time"


def measure(command, cwd, env, scratch):
    """Runs `command`; returns wall seconds, CPU seconds, peak KiB and exit status.

    GNU time starts the command: a child of this (much larger) Python process
    would count Python's own memory in its peak until it replaces itself."""
    report = os.path.join(scratch, "time.txt")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    process = subprocess.run([GNU_TIME, "-o", report, "-f", "%M"] + command, cwd=cwd, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    with open(report) as f:
        peak = int(f.read().split()[-1])
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return {
        "wall": wall,
        "cpu": cpu,
        "peak_kib": peak,
        "status": process.returncode,
        "stderr": process.stderr.decode(errors="replace"),
    }



def warm(paths):
    """Reads the files once so that both tools find them in the page cache."""
    for path in paths:
        with open(path, "rb") as f:
            while f.read(8 * 1024 * 1024):
                pass


def write_job(folder, title, entry, archive):
    lines = [f"T={title}", f"F={entry}", f"D={archive}"]
    with open(os.path.join(folder, "copy.txt"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


def check_archive(archive, expected_count):
    result = subprocess.run(["unzip", "-tq", archive], capture_output=True, text=True)
    listing = subprocess.run(["unzip", "-Z1", archive], capture_output=True, text=True)
    count = len(listing.stdout.splitlines())
    if result.returncode != 0 or count != expected_count:
        sys.exit(f"{archive}: unzip -t says {result.stdout.strip()!r}, {count} entries "
                 f"where {expected_count} were expected")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder holding bin/copias")
    parser.add_argument("--work", default="/tmp/copias-bench",
                        help="folder for the corpus, the program's copy and the archives")
    parser.add_argument("--runs", type=int, default=5, help="runs of each tool per corpus")
    parser.add_argument("--corpus", default="big,pages,small",
                        help="big, pages, small (or backup.bak, pages.bak), comma-separated")
    parser.add_argument("--seed", type=int, default=2008)
    parser.add_argument("--big-mib", type=int, default=1024)
    parser.add_argument("--small-count", type=int, default=2000)
    args = parser.parse_args()

    program = os.path.join(os.path.abspath(args.build), "bin", "copias")
    if not os.access(program, os.X_OK):
        sys.exit(f"{program} is missing: build the program first")
    for tool, package in (("zip", "zip"), ("unzip", "unzip"), (GNU_TIME, "time")):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing (Debian package {package})")

    work = os.path.abspath(args.work)
    corpus = os.path.join(work, "corpus")
    os.makedirs(corpus, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), corpus,
                    "--seed", str(args.seed), "--big-mib", str(args.big_mib),
                    "--small-count", str(args.small_count)], check=True)

    # The program reads its job from its own folder: it runs from a copy.
    program_folder = os.path.join(work, "program")
    os.makedirs(program_folder, exist_ok=True)
    shutil.copy2(program, os.path.join(program_folder, "copias"))
    for name in os.listdir(program_folder):
        if name.upper().startswith("LOG_"):
            os.remove(os.path.join(program_folder, name))
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "offscreen"

    big_file = os.path.join(corpus, "big", "backup.bak")
    pages_file = os.path.join(corpus, "big", "pages.bak")
    small_folder = os.path.join(corpus, "small")
    small_files = sorted(os.listdir(small_folder))
    corpora = {
        "big": {
            "title": "Ficheiro grande",
            "entry": big_file,
            "files": [big_file],
            "zip_args": ["-j", big_file],
            "count": 1,
        },
        "pages": {
            "title": "Paginas de base de dados",
            "entry": pages_file,
            "files": [pages_file],
            "zip_args": ["-j", pages_file],
            "count": 1,
        },
        "small": {
            "title": "Ficheiros pequenos",
            "entry": os.path.join(small_folder, "*"),
            "files": [os.path.join(small_folder, f) for f in small_files],
            "zip_args": ["-j"] + [os.path.join(small_folder, f) for f in small_files],
            "count": len(small_files),
        },
    }

    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.2f} at start")
    report = []
    failed = False
    names = [ALIASES.get(c.strip(), c.strip()) for c in args.corpus.split(",") if c.strip()]
    unknown = [name for name in names if name not in corpora]
    if unknown:
        sys.exit(f"unknown corpus {', '.join(unknown)}: use big, pages, small, backup.bak "
                 f"or pages.bak")
    for name in names:
        measured = corpora[name]
        warm(measured["files"])
        size = sum(os.path.getsize(f) for f in measured["files"])
        ours = os.path.join(out, f"copias-{name}.zip")
        theirs = os.path.join(out, f"zip-{name}.zip")
        write_job(program_folder, measured["title"], measured["entry"], ours)
        results = {"copias": [], "zip": []}
        for run in range(args.runs):
            for tool in (("copias", "zip") if run % 2 == 0 else ("zip", "copias")):
                if tool == "copias":
                    target = ours
                    command = [os.path.join(program_folder, "copias"), "AUTO"]
                else:
                    target = theirs
                    command = ["zip", "-6", "-q", theirs] + measured["zip_args"]
                if os.path.exists(target):
                    os.remove(target)
                m = measure(command, program_folder, env, out)
                if m["status"] != 0:
                    sys.exit(f"{tool} ended with status {m['status']}: {m['stderr'][-2000:]}")
                m["size"] = os.path.getsize(target)
                results[tool].append(m)
                print(f"  {name} run {run + 1} {tool:6}: {m['wall']:7.2f} s wall "
                      f"{m['cpu']:7.2f} s CPU {m['peak_kib'] / 1024:6.1f} MiB "
                      f"{m['size']:>12} bytes", flush=True)
        check_archive(ours, measured["count"])
        check_archive(theirs, measured["count"])

        medians = {tool: {key: statistics.median(r[key] for r in runs)
                          for key in ("wall", "cpu", "peak_kib", "size")}
                   for tool, runs in results.items()}
        ratios = {key: medians["copias"][key] / medians["zip"][key]
                  for key in ("wall", "cpu", "size")}
        report.append((name, size, measured["count"], medians, ratios))

    print()
    print(f"medians of {args.runs} runs each; ratios are copias / Info-ZIP zip -6")
    print(f"{'corpus':8} {'tool':7} {'wall s':>8} {'CPU s':>8} {'peak MiB':>9} "
          f"{'archive bytes':>14} {'size x zip':>10}")
    for name, size, count, medians, ratios in report:
        for tool in ("copias", "zip"):
            m = medians[tool]
            print(f"{name:8} {tool:7} {m['wall']:8.2f} {m['cpu']:8.2f} "
                  f"{m['peak_kib'] / 1024:9.1f} {int(m['size']):14d} "
                  f"{m['size'] / medians['zip']['size']:10.4f}")
        print(f"{name:8} {'ratio':7} {ratios['wall']:8.3f} {ratios['cpu']:8.3f} "
              f"{'':9} {'':14} {ratios['size']:10.4f}   ({count} files, {size} bytes)")
    print()
    for name, size, count, medians, ratios in report:
        target = TARGETS.get(name, {})
        checks = [(f"{key} <= {limit:g}x Info-ZIP", ratios[key] <= limit)
                  for key, limit in target.items()]
        peak = medians["copias"]["peak_kib"] / 1024
        checks.append((f"peak < {PEAK_MEMORY_MIB} MiB", peak < PEAK_MEMORY_MIB))
        for label, ok in checks:
            print(f"{name:8} {label:24} {'met' if ok else 'NOT MET'}")
            failed |= not ok
    print(f"machine load at the end: {os.getloadavg()[0]:.2f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
