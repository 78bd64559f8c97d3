#!/usr/bin/env bash
# Times the conversion of large reports of five shapes against cat (a copy
# into a new file, the floor for a program that reads one file and writes
# another), dd through a 128 KB buffer (a copy through user memory) and a sed
# one-liner that does the same replacement, on the disk and on tmpfs; and
# into a FIFO that cat reads, against cat into the same FIFO.
#
#   bench/conversion.sh [WENDRAK_BINARY] [SIZE_MB] [ROUNDS]
#
# The commands run in interleaved rounds on a warm page cache, each into a
# new file, so that a busy machine slows all of them alike; every round gives
# wendrak's time as a ratio to cat's in the same round. Printed per shape:
# the median and the minimum of those ratios, sed's time against wendrak's,
# the median user and system times, and wendrak's peak memory. Every shape
# runs twice: with every command on one core ($WENDRAK_BENCH_ONE_CORE, 13
# unless set) and on two ($WENDRAK_BENCH_TWO_CORES, 12,13 unless set), by
# taskset. $WENDRAK_BENCH_WHERE (disk tmpfs fifo) and $WENDRAK_BENCH_SHAPES
# (the file names below, all unless set) choose what runs.
set -euo pipefail

binary=${1:-"$(dirname "$0")/../build/app/wendrak"}
binary=$(realpath "$binary")
size_mb=${2:-200}
rounds=${3:-9}
disk_dir=${WENDRAK_BENCH_DISK:-/var/tmp}
memory_dir=${WENDRAK_BENCH_TMPFS:-/dev/shm}
export WENDRAK_BENCH_ONE_CORE=${WENDRAK_BENCH_ONE_CORE:-13}
export WENDRAK_BENCH_TWO_CORES=${WENDRAK_BENCH_TWO_CORES:-12,13}
export WENDRAK_BENCH_WHERE=${WENDRAK_BENCH_WHERE:-disk tmpfs fifo}
export WENDRAK_BENCH_SHAPES=${WENDRAK_BENCH_SHAPES:-}

exec python3 - "$binary" "$size_mb" "$rounds" "$disk_dir" "$memory_dir" <<'EOF'
import os, random, shutil, statistics, subprocess, sys, tempfile, time

binary, size_mb, rounds, disk_dir, memory_dir = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
core_sets = [("1 core", os.environ["WENDRAK_BENCH_ONE_CORE"]), ("2 cores", os.environ["WENDRAK_BENCH_TWO_CORES"])]
places = os.environ["WENDRAK_BENCH_WHERE"].split()
chosen_shapes = os.environ["WENDRAK_BENCH_SHAPES"].split()
cores = core_sets[0][1]  # the processor set the commands run on now
size = size_mb * 1024 * 1024
words = [b"alpha", b"beta", b"gamma", b"delta", b"total", b"1234.56", b"page", b"-", b"report", b"Q3"]


def marker(number):
    return b"****** PAGE %d" % (number // 60 + 1)


# Each shape: a function giving the text of line `number` (without CR LF);
# in the first three every 60th line is a marker line.
def mixed_words(rng):
    return b" ".join(rng.choice(words) for _ in range(rng.randint(0, 14)))


def mixed(rng, number):
    return marker(number) if number % 60 == 0 else mixed_words(rng)


def long_lines(rng, number):
    return marker(number) if number % 60 == 0 else b"x" * rng.randint(8, 32766)


def short_lines(rng, number):
    if number % 60 == 0:
        return marker(number)
    return bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 ") for _ in range(rng.randint(5, 15)))


# Mixed lines with a page break every other line.
def breaks(rng, number):
    return b"****** PAGE %d" % (number // 2 + 1) if number % 2 == 0 else mixed_words(rng)


# Mixed lines, every 100th with a lone LF or a NUL in it, by turns.
def odd_bytes(rng, number):
    text = mixed(rng, number)
    if number % 100 == 50:
        at = rng.randint(0, len(text))
        text = text[:at] + (b"\n" if number // 100 % 2 == 0 else b"\0") + text[at:]
    return text


shapes = [("mixed lines (0-14 words)", "mixed.txt", mixed),
          ("long lines (8-32,766 bytes)", "long.txt", long_lines),
          ("short lines (5-15 bytes)", "short.txt", short_lines),
          ("a page break every other line", "breaks.txt", breaks),
          ("a lone LF or a NUL in every 100th line", "odd.txt", odd_bytes)]
if chosen_shapes:
    shapes = [shape for shape in shapes if shape[1] in chosen_shapes]


def make_report(path, line_of):
    rng = random.Random(7)
    # A block of lines repeated up to the size: the shape stays, the making stays quick.
    lines = []
    total = 0
    number = 0
    while total < 8 * 1024 * 1024:
        text = line_of(rng, number)
        lines.append(text)
        total += len(text) + 2
        number += 1
    block = b"\r\n".join(lines) + b"\r\n"
    with open(path, "wb") as out:
        written = 0
        while written < size:
            out.write(block)
            written += len(block)


sed_script = r's/^\*\{6\}.*/\x0c\r\n\x00\r\n\x00\r\n\x00\r\n\x00\r\n\x00\r\n\x00\r/'


def commands(input_name):
    return {
        "cat": (["/usr/bin/cat", input_name], "new.txt"),
        "wendrak": ([binary, input_name, "out.prn"], None),
        "dd": (["/usr/bin/dd", "if=" + input_name, "of=dd.txt", "bs=128K", "status=none"], None),
        "sed": (["/usr/bin/sed", sed_script, input_name], "sed.txt"),
    }


def run(argv, stdout_name):
    for stale in ("new.txt", "out.prn", "dd.txt", "sed.txt"):
        if os.path.exists(stale):
            os.unlink(stale)
    os.sync()
    stdin = os.open("/dev/null", os.O_RDONLY)
    stdout = os.open(stdout_name or "/dev/null", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    # /usr/bin/time reports the peak memory of its child alone, not of this
    # big process that starts it.
    timed = ["/usr/bin/taskset", "-c", cores, "/usr/bin/time", "-f", "%M", "-o", "peak.txt"] + argv
    start = time.perf_counter()
    pid = os.posix_spawn(timed[0], timed, dict(os.environ, LC_ALL="C"),
                         file_actions=[(os.POSIX_SPAWN_DUP2, stdin, 0), (os.POSIX_SPAWN_DUP2, stdout, 1)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    os.close(stdin)
    os.close(stdout)
    with open("peak.txt") as timing:
        peak = int(timing.read().split()[-1])
    return wall, usage.ru_utime, usage.ru_stime, peak


def measure(where, label, input_name):
    subprocess.run(["cat", input_name], stdout=subprocess.DEVNULL, check=True)  # warm the page cache
    table = commands(input_name)
    times = {name: [] for name in table}
    ratios, sed_ratios, dd_ratios = [], [], []
    peak = 0
    for number in range(rounds):
        # The order turns from round to round: no command always runs first.
        names = list(table)
        names = names[number % len(names):] + names[:number % len(names)]
        got = {}
        for name in names:
            got[name] = run(*table[name])
            times[name].append(got[name])
        ratios.append(got["wendrak"][0] / got["cat"][0])
        dd_ratios.append(got["dd"][0] / got["cat"][0])
        sed_ratios.append(got["sed"][0] / got["wendrak"][0])
        peak = max(peak, got["wendrak"][3])
    run(*table["wendrak"])
    out_bytes = os.path.getsize("out.prn")

    def median(name, field):
        return statistics.median(t[field] for t in times[name])

    print("%s, %s, cores %s: %d bytes in, %d bytes out" % (where, label, cores, os.path.getsize(input_name), out_bytes))
    print("  wendrak / cat per round: %s" % " ".join("%.2f" % ratio for ratio in ratios))
    print("  wendrak / cat: median %.2f, min %.2f   (dd / cat median %.2f)   sed / wendrak: median %.1f" %
          (statistics.median(ratios), min(ratios), statistics.median(dd_ratios), statistics.median(sed_ratios)))
    for name in table:
        print("  %-8s wall %.3f s (min %.3f)  user %.3f s  system %.3f s  peak %d KB" %
              (name, median(name, 0), min(t[0] for t in times[name]), median(name, 1), median(name, 2),
               max(t[3] for t in times[name])))
    return statistics.median(ratios), min(ratios), statistics.median(sed_ratios), peak


# A FIFO as the output: its reader, cat into /dev/null, is there before
# the writer starts and drains it to the end.
def run_into_fifo(argv, stdout_name):
    if not os.path.exists("fifo.prn"):
        os.mkfifo("fifo.prn")
    reader = subprocess.Popen(["/usr/bin/cat", "fifo.prn"], stdout=subprocess.DEVNULL)
    got = run(argv, stdout_name)
    reader.wait()
    return got


def measure_fifo(label, input_name):
    subprocess.run(["cat", input_name], stdout=subprocess.DEVNULL, check=True)
    table = {"cat": (["/usr/bin/cat", input_name], "fifo.prn"), "wendrak": ([binary, input_name, "fifo.prn"], None)}
    times = {name: [] for name in table}
    ratios = []
    peak = 0
    for number in range(rounds):
        names = list(table) if number % 2 == 0 else list(reversed(table))
        got = {name: run_into_fifo(*table[name]) for name in names}
        for name in table:
            times[name].append(got[name])
        ratios.append(got["wendrak"][0] / got["cat"][0])
        peak = max(peak, got["wendrak"][3])
    print("fifo, %s, cores %s: %d bytes in" % (label, cores, os.path.getsize(input_name)))
    print("  wendrak / cat per round: %s" % " ".join("%.2f" % ratio for ratio in ratios))
    print("  wendrak / cat: median %.2f, min %.2f" % (statistics.median(ratios), min(ratios)))
    for name in table:
        print("  %-8s wall %.3f s (min %.3f)  user %.3f s  system %.3f s  peak %d KB" %
              (name, statistics.median(t[0] for t in times[name]), min(t[0] for t in times[name]),
               statistics.median(t[1] for t in times[name]), statistics.median(t[2] for t in times[name]),
               max(t[3] for t in times[name])))
    return statistics.median(ratios), min(ratios), float("nan"), peak


summary = []
for where, parent in (("disk", disk_dir), ("tmpfs", memory_dir), ("fifo", disk_dir)):
    if where not in places:
        continue
    work = tempfile.mkdtemp(prefix="wendrak-bench.", dir=parent)
    try:
        os.chdir(work)
        for label, name, line_of in shapes:
            make_report(name, line_of)
            for core_label, cores in core_sets:
                if where == "fifo":
                    summary.append((where, label, core_label) + measure_fifo(label, name))
                else:
                    summary.append((where, label, core_label) + measure(where, label, name))
            os.unlink(name)
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)

print()
print("| where | report shape | cores | wendrak / cat median | min | sed / wendrak | peak memory |")
print("|---|---|---|---|---|---|---|")
for where, label, core_label, ratio, lowest, sed_ratio, peak in summary:
    sed_text = "-" if sed_ratio != sed_ratio else "%.1f" % sed_ratio  # no sed into the FIFO
    print("| %s | %s | %s | %.2f | %.2f | %s | %.1f MB |" % (where, label, core_label, ratio, lowest, sed_text, peak / 1024))
print("(%d MB each, %d rounds)" % (size_mb, rounds))
EOF
