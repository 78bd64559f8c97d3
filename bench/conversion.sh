#!/usr/bin/env bash
# Times the conversion of a large report against cat (the floor for a program
# that reads one file and writes another) and a sed one-liner that does the
# same replacement, and reports wendrak's peak memory.
#
#   bench/conversion.sh [WENDRAK_BINARY] [SIZE_MB]
#
# Each command runs three times on a warm page cache; the best time counts.
set -euo pipefail

binary=${1:-"$(dirname "$0")/../build/app/wendrak"}
binary=$(realpath "$binary")
size_mb=${2:-200}
runs=3

if [[ ! -x /usr/bin/time ]]; then
    echo "needs /usr/bin/time (Debian package: time)" >&2
    exit 2
fi

work=$(mktemp -d /tmp/wendrak-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Reports: lines of mixed length with CR LF ends and a marker line every 60
# lines, repeated up to the size; and one of 32,766-byte lines.
python3 - "$size_mb" <<'EOF'
import random, sys
size = int(sys.argv[1]) * 1024 * 1024
rng = random.Random(7)
words = [b"alpha", b"beta", b"gamma", b"delta", b"total", b"1234.56", b"page", b"-", b"report"]
lines = []
for number in range(6000):
    if number % 60 == 0:
        lines.append(b"****** PAGE %d" % (number // 60 + 1))
    else:
        length = rng.choice([0, 5, 20, 40, 60, 80, 100, 132, 200, 300])
        text = b" ".join(rng.choice(words) for _ in range(length // 5 + 1))[:length]
        lines.append(text)
block = b"\r\n".join(lines) + b"\r\n"
with open("report.txt", "wb") as out:
    written = 0
    while written < size:
        out.write(block)
        written += len(block)
long_line = b"x" * 32766 + b"\r\n"
marker = b"******" + b"\r\n"
with open("long.txt", "wb") as out:
    written = 0
    number = 0
    while written < size:
        piece = marker if number % 60 == 0 else long_line
        out.write(piece)
        written += len(piece)
        number += 1
EOF

# Prints "seconds peak_kilobytes" of the best of the runs of a shell command.
best_of() {
    local command=$1 best="" peak=0 line seconds kilobytes
    for _ in $(seq "$runs"); do
        rm -f out.prn new.txt sed.txt
        /usr/bin/time -o timing -f "%e %M" bash -c "$command" >/dev/null 2>&1 || true
        read -r seconds kilobytes < <(tail -n 1 timing)
        if [[ -z $best ]] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
        if ((kilobytes > peak)); then peak=$kilobytes; fi
    done
    echo "$best $peak"
}

sed_script='s/^\*\{6\}.*/\x0c\r\n\x00\r\n\x00\r\n\x00\r\n\x00\r\n\x00\r\n\x00\r/'

measure() {
    local input=$1
    cat "$input" >/dev/null  # warm the page cache
    read -r t_wendrak m_wendrak < <(best_of "'$binary' $input out.prn </dev/null")
    read -r t_cat m_cat < <(best_of "cat $input > new.txt")
    read -r t_pipe m_pipe < <(best_of "cat $input | cat > new.txt")
    read -r t_sed m_sed < <(best_of "LC_ALL=C sed '$sed_script' $input > sed.txt")
    # A last run to check the output is complete.
    rm -f out.prn
    "$binary" "$input" out.prn </dev/null >/dev/null 2>&1 || true
    local in_bytes out_bytes
    in_bytes=$(stat -c %s "$input")
    out_bytes=$(stat -c %s out.prn 2>/dev/null || echo 0)
    printf '%s: %d bytes in, %d bytes out\n' "$input" "$in_bytes" "$out_bytes"
    printf '  wendrak %6.2fs  peak %6d KB\n' "$t_wendrak" "$m_wendrak"
    printf '  cat     %6.2fs  peak %6d KB\n' "$t_cat" "$m_cat"
    printf '  cat|cat %6.2fs  (read and write through user space)\n' "$t_pipe"
    printf '  sed     %6.2fs  peak %6d KB\n' "$t_sed" "$m_sed"
    awk -v w="$t_wendrak" -v c="$t_cat" -v p="$t_pipe" -v s="$t_sed" 'BEGIN {
        if (c <= 0) c = 0.01; if (w <= 0) w = 0.01; if (p <= 0) p = 0.01;
        printf "  wendrak / cat = %.2f (target <= 1.5)   wendrak / cat|cat = %.2f   sed / wendrak = %.2f (target >= 3)\n", w / c, w / p, s / w }'
}

measure report.txt
measure long.txt
