#!/usr/bin/python3
"""A read-only FUSE file system whose faults are real I/O errors, for the archiver
tests: root reads through any permission bits, not through these.

    faultyfs.py MOUNTPOINT SIZE FAULT_AT

/dados holds a-bom.txt, b-falha.bin (SIZE bytes whose reads fail with EIO from
FAULT_AT on) and c-depois.txt; /fechada cannot be opened and /ilegivel cannot be
listed (both EIO). /.pronto appears once the file system answers. Runs in the
foreground until unmounted, or until the process that started it is gone.
Exits with 77 when this machine cannot serve it (no fusepy, mount refused).
"""

import errno
import os
import random
import stat
import subprocess
import sys
import threading
import time

CANNOT_SERVE = 77

# Debian names the module "fusepy"; elsewhere it is "fuse". OSError: fusepy is
# there but libfuse2 is not.
try:
    from fusepy import FUSE, FuseOSError, Operations
except (ImportError, OSError) as error:
    try:
        from fuse import FUSE, FuseOSError, Operations
    except (ImportError, OSError):
        print("python3-fusepy is missing (%s)" % error, file=sys.stderr)
        sys.exit(CANNOT_SERVE)

GOOD = {
    "a-bom.txt": b"".join(b"Registo %d;cliente;Lisboa\r\n" % i for i in range(2000)),
    "c-depois.txt": b"depois da falha\n",
}
FAILING = "b-falha.bin"


class FaultyFs(Operations):
    def __init__(self, size, fault_at):
        self.size = size
        self.fault_at = fault_at
        # Does not pack: a few MiB read are a few MiB of deflated entry too.
        self.pattern = random.Random(7).randbytes(1 << 20)
        self.now = time.time()

    def _attrs(self, mode, size=0):
        return {"st_mode": mode, "st_nlink": 1, "st_size": size, "st_uid": 0, "st_gid": 0,
                "st_atime": self.now, "st_mtime": self.now, "st_ctime": self.now}

    def getattr(self, path, fh=None):
        if path in ("/", "/dados", "/fechada", "/ilegivel"):
            return self._attrs(stat.S_IFDIR | 0o755)
        if path == "/.pronto":
            return self._attrs(stat.S_IFREG | 0o644)
        if path.startswith("/dados/"):
            name = path[len("/dados/"):]
            if name in GOOD:
                return self._attrs(stat.S_IFREG | 0o644, len(GOOD[name]))
            if name == FAILING:
                return self._attrs(stat.S_IFREG | 0o644, self.size)
        raise FuseOSError(errno.ENOENT)

    def opendir(self, path):
        if path == "/fechada":
            raise FuseOSError(errno.EIO)
        return 0

    def readdir(self, path, fh):
        if path == "/ilegivel":
            raise FuseOSError(errno.EIO)
        names = {"/": ["dados", "fechada", "ilegivel", ".pronto"],
                 "/dados": sorted(list(GOOD) + [FAILING])}.get(path, [])
        return [".", ".."] + names

    def read(self, path, size, offset, fh):
        name = path[len("/dados/"):] if path.startswith("/dados/") else ""
        if name in GOOD:
            return GOOD[name][offset:offset + size]
        if name != FAILING:
            return b""
        end = min(offset + size, self.size)
        # A request that reaches the fault fails whole, as on a bad sector.
        if end > self.fault_at:
            raise FuseOSError(errno.EIO)
        out = bytearray()
        at = offset
        while at < end:
            start = at % len(self.pattern)
            piece = self.pattern[start:start + (end - at)]
            out += piece
            at += len(piece)
        return bytes(out)


def unmount_when_orphaned(mountpoint, parent):
    # A test that crashed cannot unmount: no mount is left behind all the same.
    while os.getppid() == parent:
        time.sleep(0.5)
    subprocess.run(["umount", "-l", mountpoint], check=False)


def main():
    mountpoint, size, fault_at = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    threading.Thread(target=unmount_when_orphaned, args=(mountpoint, os.getppid()),
                     daemon=True).start()
    try:
        FUSE(FaultyFs(size, fault_at), mountpoint, foreground=True, ro=True, nothreads=True)
    except RuntimeError:
        # libfuse has said why on standard error.
        print("the FUSE mount was refused", file=sys.stderr)
        sys.exit(CANNOT_SERVE)


if __name__ == "__main__":
    main()
