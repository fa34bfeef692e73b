#!/usr/bin/env python3
"""Peak memory of the archive step against the number of files it lists.

The program runs unattended with no display (`copias AUTO` in a folder holding a
copy.txt job, as run_bench.py runs it) on one folder of many small files:

  base      one file alone in its own folder: the program's own footprint;
  one       one wildcard entry that selects a single file of that folder;
  all       one wildcard entry that selects every file of the folder;
  all+1     the same wildcard, then one more F= line (a file of another folder);
  all+1 V=S the same, with V=S: the archive is read back after the last file.

Each case runs a few times; the median peak resident memory (GNU time's maximum
RSS) is printed with the bytes per file above `base`, and the archive is checked
with `unzip -t` and its entry count. The target: under 48 MiB for 70,000 files in
each of the three large cases; the exit status is 1 when one misses it.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

from run_bench import check_archive

GNU_TIME = "/usr/bin/time"
PEAK_MEMORY_MIB = 48
LARGE_CASES = ("all", "all+1", "all+1 V=S")


def write_job(folder, title, entries, archive, verify=False):
    lines = [f"T={title}"] + [f"F={entry}" for entry in entries] + [f"D={archive}"]
    if verify:
        lines.append("V=S")
    with open(os.path.join(folder, "copy.txt"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


def make_folder(folder, count):
    """`count` small files, a few hundred bytes each; kept for the next run."""
    marker = os.path.join(os.path.dirname(folder), f".{os.path.basename(folder)}-{count}")
    if os.path.exists(marker):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i in range(count):
        with open(os.path.join(folder, f"registo-{i:06d}.txt"), "w") as f:
            f.write(f"Registo {i};cliente {i * 37 % 1000};Vendas;Lisboa\n" * (1 + i % 9))
    open(marker, "w").close()


def run_once(program_folder, archive, env, scratch):
    if os.path.exists(archive):
        os.remove(archive)
    report = os.path.join(scratch, "time.txt")
    # GNU time starts the program, so Python's own memory is not counted.
    process = subprocess.run([GNU_TIME, "-o", report, "-f", "%M %e",
                              os.path.join(program_folder, "copias"), "AUTO"],
                             cwd=program_folder, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    with open(report) as f:
        peak_kib, wall = f.read().split()[-2:]
    if process.returncode != 0:
        sys.exit(f"copias ended with status {process.returncode}: "
                 f"{process.stderr.decode(errors='replace')[-2000:]}")
    return int(peak_kib), float(wall)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder holding bin/copias")
    parser.add_argument("--work", default="/tmp/copias-many",
                        help="folder for the files, the program's copy and the archives")
    parser.add_argument("--count", type=int, default=70000, help="files in the folder")
    parser.add_argument("--runs", type=int, default=3, help="runs of each case")
    args = parser.parse_args()

    program = os.path.join(os.path.abspath(args.build), "bin", "copias")
    if not os.access(program, os.X_OK):
        sys.exit(f"{program} is missing: build the program first")
    for tool, package in (("unzip", "unzip"), (GNU_TIME, "time")):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing (Debian package {package})")

    work = os.path.abspath(args.work)
    many = os.path.join(work, "muitos")
    alone = os.path.join(work, "sozinho")
    os.makedirs(work, exist_ok=True)
    make_folder(many, args.count)
    make_folder(alone, 1)

    # The program reads its job from its own folder: it runs from a copy.
    program_folder = os.path.join(work, "program")
    os.makedirs(program_folder, exist_ok=True)
    shutil.copy2(program, os.path.join(program_folder, "copias"))
    for name in os.listdir(program_folder):
        if name.upper().startswith("LOG_"):
            os.remove(os.path.join(program_folder, name))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "offscreen"

    middle = f"registo-{args.count // 2:06d}"
    every = os.path.join(many, "*")
    other = os.path.join(alone, "registo-000000.txt")
    # name, F= lines, V=S, files archived
    cases = [
        ("base", [os.path.join(alone, "*")], False, 1),
        ("one", [os.path.join(many, middle + ".*")], False, 1),
        ("all", [every], False, args.count),
        ("all+1", [every, other], False, args.count + 1),
        ("all+1 V=S", [every, other], True, args.count + 1),
    ]
    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.2f} at start")
    results = {}
    for name, entries, verify, count in cases:
        archive = os.path.join(work, f"copia-{name.replace(' ', '-').replace('=', '')}.zip")
        write_job(program_folder, "Muitos ficheiros", entries, archive, verify)
        runs = []
        for run in range(args.runs):
            peak, wall = run_once(program_folder, archive, env, work)
            runs.append(peak)
            print(f"  {name:9} run {run + 1}: {peak / 1024:7.1f} MiB peak, {wall:6.2f} s",
                  flush=True)
        check_archive(archive, count)
        results[name] = statistics.median(runs) / 1024

    print()
    print(f"median peak resident memory of {args.runs} runs, {args.count} files in the folder")
    base = results["base"]
    for name, entries, verify, count in cases:
        above = (results[name] - base) * 1024 * 1024 / count if count > 1 else 0
        per_file = f"{above:6.0f} bytes a file above base" if count > 1 else ""
        print(f"  {name:9} {results[name]:7.1f} MiB  ({count} file(s) archived) {per_file}")
    failed = False
    for name in LARGE_CASES:
        met = results[name] < PEAK_MEMORY_MIB
        failed |= not met
        print(f"  {name:9} under {PEAK_MEMORY_MIB} MiB: {'met' if met else 'NOT MET'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
