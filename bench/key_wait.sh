#!/usr/bin/env bash
# Measures the processor time that wendrak uses while it waits at the print
# question (target: under 10 ms for 5 s of waiting), against `head -c 1`
# waiting for a key on the same kind of terminal (the floor: a blocking read).
#
#   bench/key_wait.sh [WENDRAK_BINARY] [SECONDS]
#
# The program runs on a pty of its own. Its processor time during the wait is
# read from the kernel's scheduler account (/proc/PID/schedstat, nanoseconds)
# at the start and the end of the wait; the whole run's time, from wait4, is
# shown beside a run that is answered at once, as a cross-check.
set -euo pipefail

binary=${1:-"$(dirname "$0")/../build/app/wendrak"}
binary=$(realpath "$binary")
seconds=${2:-5}

work=$(mktemp -d /tmp/wendrak-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'Alpha\r\n******\r\nBeta\r\n' > in.txt

python3 - "$binary" "$seconds" <<'EOF_PY'
import os, pty, select, sys, time

binary, seconds = sys.argv[1], float(sys.argv[2])
QUESTION = b"Would You Like To Print This File [Y/N]"

def on_cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])

def read_until(fd, text, timeout=10.0):
    seen, deadline = b"", time.monotonic() + timeout
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise SystemExit(f"no {text!r} on the terminal")
        try:
            seen += os.read(fd, 65536)
        except OSError:
            raise SystemExit("the terminal closed")
    return seen

def run(argv, ready, wait, answer=b"n"):
    """Starts argv on a pty, waits for `ready`, then `wait` seconds, answers n.
    Returns (processor seconds during the wait, processor seconds of the run)."""
    if os.path.exists("out.prn"):
        os.remove("out.prn")
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    if ready:
        read_until(fd, ready)
    else:
        time.sleep(0.2)  # head prints nothing: give it time to reach its read
    before = on_cpu_ns(pid)
    time.sleep(wait)
    during = (on_cpu_ns(pid) - before) / 1e9
    os.write(fd, answer)
    _, status, usage = os.wait4(pid, 0)
    os.close(fd)
    return during, usage.ru_utime + usage.ru_stime

wendrak = [binary, "in.txt", "out.prn"]
during, total = run(wendrak, QUESTION, seconds)
_, total_at_once = run(wendrak, QUESTION, 0)
# The terminal is in line mode for head: the key is followed by Enter.
head_during, _ = run(["/usr/bin/head", "-c", "1"], None, seconds, b"n\n")

print(f"{seconds:g} s at the print question:")
print(f"  wendrak  {during * 1000:8.3f} ms processor time while waiting (target < 10 ms)")
print(f"  head -c1 {head_during * 1000:8.3f} ms processor time while waiting (a blocking read)")
print(f"  wendrak whole run {total * 1000:.3f} ms, answered at once {total_at_once * 1000:.3f} ms,"
      f" difference {(total - total_at_once) * 1000:.3f} ms")
print("  PASS" if during < 0.010 else "  FAIL: over 10 ms")
EOF_PY
