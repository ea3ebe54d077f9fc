#!/usr/bin/env python3
"""The real program under address-space limits (ulimit -v), from the lowest
at which it loads up to well past the lowest at which it decodes, its
standard output a pipe and a terminal. At each limit it must either decode
(exit 0, DEMO.WAV as without a limit) or give the memory message (exit 1,
the cause on standard error, DEMO.WAV not created); no run may end by a
signal, whatever allocation fails.

    low-memory.py PROGRAM STREAM

Exits 77 (skipped) under an emulator or a sanitizer, whose own address
space the limit would take.
"""
import os
import pty
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import tty

MEMORY_MESSAGE = b"\r\n\r\n*** Not enough memory available!  150K required ***\r\n"
MEMORY_CAUSE = b"trilvx: memory: Cannot allocate memory\n"
# Exit code of the dynamic loader when it cannot load the program.
NOT_LOADED = 127
KIB = 1024


def run(program, directory, limit_kib, terminal):
    """(exit code or -signal, standard output, standard error)."""

    def limit():
        if limit_kib is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit_kib * KIB, limit_kib * KIB))

    wav = os.path.join(directory, "DEMO.WAV")
    if os.path.exists(wav):
        os.remove(wav)
    if not terminal:
        done = subprocess.run([program], cwd=directory, stdin=subprocess.DEVNULL,
                              capture_output=True, preexec_fn=limit, check=False)
        return done.returncode, done.stdout, done.stderr
    master, slave = pty.openpty()
    tty.setraw(slave)  # the bytes as the program sends them
    child = subprocess.Popen([program], cwd=directory, stdin=slave, stdout=slave,
                             stderr=subprocess.PIPE, preexec_fn=limit, start_new_session=True)
    os.close(slave)
    output = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            child.kill()
            break
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal's last writer has gone
            break
        if not data:
            break
        output += data
    os.close(master)
    errors = child.stderr.read()
    return child.wait(), output, errors


def loads(program, directory, limit_kib):
    """Below the lowest limit the dynamic loader gives up (127), or the
    system cannot even start it and it ends by SIGSEGV, saying nothing."""
    code, output, errors = run(program, directory, limit_kib, False)
    return code != NOT_LOADED and not (code == -signal.SIGSEGV and not output and not errors)


def lowest_loading_limit(program, directory):
    low, high = 256, 256
    while not loads(program, directory, high):
        low, high = high, high * 2
        if high > 1 << 24:
            sys.exit("the program does not load under any limit tried")
    while high - low > 4:  # in KiB, a page
        middle = (low + high) // 2
        if loads(program, directory, middle):
            high = middle
        else:
            low = middle
    return high


def main():
    if os.environ.get("TRILVX_EMULATOR") or os.environ.get("TRILVX_SANITIZED") == "ON":
        print("skipped: an emulator or a sanitizer has an address space of its own")
        return 77
    program, stream = sys.argv[1], sys.argv[2]
    directory = tempfile.mkdtemp(prefix="trilvx-low-memory-")
    try:
        shutil.copy(stream, os.path.join(directory, "DEMO.MP2"))
        code, _, errors = run(program, directory, None, False)
        if code != 0:
            sys.exit(f"without a limit the program exits with {code}: {errors!r}")
        with open(os.path.join(directory, "DEMO.WAV"), "rb") as f:
            expected = f.read()

        lowest = lowest_loading_limit(program, directory)
        failures = []
        first_decoding = None
        limit = lowest
        # Page by page up to where it decodes, then on in larger steps over
        # the sizes at which the host claims its memory in halves.
        while first_decoding is None or limit <= first_decoding + 2048:
            for terminal in (False, True):
                where = f"ulimit -v {limit}, {'a terminal' if terminal else 'a pipe'}"
                code, output, errors = run(program, directory, limit, terminal)
                wav = os.path.join(directory, "DEMO.WAV")
                if code == 0:
                    with open(wav, "rb") as f:
                        if f.read() != expected:
                            failures.append(f"{where}: DEMO.WAV differs")
                    if first_decoding is None:
                        first_decoding = limit
                elif code == 1:
                    if MEMORY_MESSAGE not in output[-2 * len(MEMORY_MESSAGE):]:
                        failures.append(f"{where}: exit 1 without the memory message at the "
                                        f"end: {output[-120:]!r}")
                    if errors != MEMORY_CAUSE:
                        failures.append(f"{where}: standard error {errors!r}")
                    if os.path.exists(wav):
                        failures.append(f"{where}: DEMO.WAV created")
                elif code < 0:
                    failures.append(f"{where}: ended by signal {-code}: {errors!r}")
                else:
                    failures.append(f"{where}: exit code {code}: {errors!r}")
            if limit > (1 << 24):
                failures.append("no limit tried lets the program decode")
                break
            limit += 4 if first_decoding is None else 64
        print(f"loads from ulimit -v {lowest}, decodes from {first_decoding}")
        for failure in failures:
            print(failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
