#!/usr/bin/env python3
"""copias-senha on a terminal (a pseudo-terminal): what is typed at its prompts
is never echoed, and the terminal gets its echo back, also after Ctrl+C."""
import os
import pty
import select
import subprocess
import sys
import time
import unittest

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.environ.get("COPIAS_BIN_DIR", "build/bin"), "copias-senha")


def on_terminal(argv, replies, timeout=30):
    """Runs argv on a new pseudo-terminal; each (prompt, reply) pair sends the
    reply once the prompt has shown. Returns (exit status, everything shown)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    shown = b""
    seen_up_to = 0
    pending = list(replies)
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(0.0, left))
        if not ready:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            raise AssertionError("no answer within %ss; shown: %r" % (timeout, shown))
        try:
            data = os.read(fd, 4096)
        except OSError:  # EIO: the other side is closed
            data = b""
        if not data:
            break
        shown += data
        while pending:
            prompt, reply = pending[0]
            at = shown.find(prompt, seen_up_to)
            if at < 0:
                break
            seen_up_to = at + len(prompt)
            os.write(fd, reply)
            pending.pop(0)
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), shown.decode("utf-8", "replace")


def scrambled(password):
    return subprocess.run([PROGRAM, password], capture_output=True, check=True,
                          text=True).stdout.strip()


class Terminal(unittest.TestCase):
    password = "Pão segredo;1 "

    def test_asks_twice_without_echo(self):
        typed = self.password.encode() + b"\n"
        status, shown = on_terminal([PROGRAM], [(b"Senha: ", typed),
                                                (b"Repita a senha: ", typed)])
        self.assertEqual(status, 0, shown)
        self.assertNotIn("segredo", shown)
        self.assertIn(scrambled(self.password), shown.splitlines()[-1])

    def test_different_answers(self):
        status, shown = on_terminal([PROGRAM], [(b"Senha: ", b"um\n"),
                                                (b"Repita a senha: ", b"dois\n")])
        self.assertEqual(status, 2, shown)
        self.assertIn("as duas senhas não coincidem", shown)
        self.assertNotIn("[SS]", shown)

    def test_reads_value_without_echo(self):
        value = scrambled(self.password)
        status, shown = on_terminal([PROGRAM, "--ler"],
                                    [(b"Valor [SS]...: ", value.encode() + b"\n")])
        self.assertEqual(status, 0, shown)
        self.assertNotIn(value, shown)
        self.assertEqual(shown.splitlines()[-1], self.password)

    def test_echo_back_after_ctrl_c(self):
        # The shell's trap is not inherited: Ctrl+C ends the program only.
        script = 'trap ":" INT; "$0"; echo "estado $?"; stty -a'
        status, shown = on_terminal(["sh", "-c", script, PROGRAM],
                                    [(b"Senha: ", b"\x03")])
        self.assertEqual(status, 0, shown)
        self.assertIn("estado 130", shown)
        settings = shown[shown.index("estado 130"):].split()
        self.assertIn("echo", settings)
        self.assertNotIn("-echo", settings)


if __name__ == "__main__":
    unittest.main(verbosity=2)
