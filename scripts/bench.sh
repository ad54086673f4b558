#!/usr/bin/env bash
# Measures veskmail-cli (and the window's refresh) against the cost of moving
# the same bytes, side by side in one run, and prints the table of ratios:
#   bash scripts/bench.sh [BUILD_DIR]        (default build-bench, a Release build)
#   BENCH_ONLY=sshfs bash scripts/bench.sh   (only the sshfs row, a minute or so)
#   BENCH_ONLY=users bash scripts/bench.sh   (only the row of `users`, half a minute)
#   BENCH_ONLY=search bash scripts/bench.sh  (only the row of the text search, a minute or so)
#   BENCH_ONLY=refresh bash scripts/bench.sh (only the rows of the window's refresh after one
#                                             delivery and of its memory, a few minutes)
# Installs the tools it compares with when they are missing (as root or with
# sudo). Data, raw hyperfine/Google Benchmark results and the table go to
# BUILD_DIR/bench-data and BUILD_DIR/bench-results. Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(realpath -m "${1:-build-bench}")
DATA=$BUILD/bench-data
OUT=$BUILD/bench-results
SIZES=(1000 10000 100000)
BIG=100000
HUGE=1000000
PLANTED=200000  # *.vp names planted in a mail directory for `users`
KEEP=$BUILD/bench-keep  # the million-message mailbox: made once, kept across runs (it takes a while)
ONLY=${BENCH_ONLY:-}
case $ONLY in "" | sshfs | users | search | refresh) ;;
  *) echo "BENCH_ONLY is sshfs, users, search, refresh or unset, not $ONLY" >&2; exit 2 ;; esac
# The window's benchmarks keep their generated mailboxes here, across runs and
# between the runs of one (the million-message one is the client's).
export VESK_BENCH_KEEP=$KEEP/window
# shellcheck source=scripts/sshfs-pair.sh source-path=SCRIPTDIR/..
source "$ROOT/scripts/sshfs-pair.sh"

# ---------------------------------------------------------------------------
# Tools: the floors and the programs compared with
# ---------------------------------------------------------------------------
install_tools() {
  local packages=(hyperfine mailutils liblockfile-bin strace time jq libbenchmark-dev cmake g++ make)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=ON \
    > "$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log"; exit 1; }
  cmake --build "$BUILD" -j"$(nproc)" > "$BUILD.build.log" 2>&1 || { tail -40 "$BUILD.build.log"; exit 1; }
}

# ---------------------------------------------------------------------------
# Data: one mail directory per size (owner "bench"), the same messages as
# mbox, a pristine copy of the big mailbox for the delete, and the scratch
# directories of send and of the dot-locked append.
# ---------------------------------------------------------------------------
generate() {
  rm -rf "$DATA"
  mkdir -p "$DATA"
  for n in "${SIZES[@]}"; do
    mkdir -p "$DATA/m$n"
    "$BUILD/bench/vesk-genmail" bench "$n" "$DATA/m$n/bench.vp" "$DATA/m$n.mbox"
  done
  mkdir -p "$DATA/delete" "$DATA/send" "$DATA/empty" "$DATA/dotlock"
  cp "$DATA/m$BIG/bench.vp" "$DATA/pristine.vp"
  cp "$DATA/m$BIG/bench.vp" "$DATA/send/bench.vp"
  cp "$DATA/m$BIG.mbox" "$DATA/dotlock/bench.mbox"
  : > "$DATA/empty/bench.vp"
  keep_huge
  mkdir -p "$DATA/delete$HUGE"
  # A text of 1,000 bytes of words, as a message typed in a few lines.
  local line="please send the budget figures to the office before the meeting on friday"
  for _ in $(seq 14); do echo "$line"; done | head -c 1000 > "$DATA/text.txt"
  sync
}

# The million-message mailbox, made once into KEEP; the window's benchmarks
# take the same bytes (the same generator, owner and count) through a
# symbolic link (a second hard link would make the client refuse the file).
keep_huge() {
  if [ ! -s "$KEEP/m$HUGE/bench.vp" ]; then
    echo "== generating $HUGE messages once into $KEEP" >&2
    mkdir -p "$KEEP/m$HUGE"
    "$BUILD/bench/vesk-genmail" bench "$HUGE" "$KEEP/m$HUGE/bench.vp.part"
    mv "$KEEP/m$HUGE/bench.vp.part" "$KEEP/m$HUGE/bench.vp"
  fi
  mkdir -p "$VESK_BENCH_KEEP"
  ln -sfn "$KEEP/m$HUGE/bench.vp" "$VESK_BENCH_KEEP/$HUGE.box"
}

# A mail directory of PLANTED empty files of 8 random letters and ".vp", as
# anyone who may write the directory can plant them.
plant_users() {
  rm -rf "$DATA/users"
  mkdir -p "$DATA/users"
  awk -v n="$PLANTED" 'BEGIN { srand(7); for (i = 0; i < n; i++) { s = ""
    for (k = 0; k < 8; k++) s = s sprintf("%c", 97 + int(rand() * 26)); print s ".vp" } }' |
    (cd "$DATA/users" && xargs touch)
}

# ---------------------------------------------------------------------------
# Measuring
# ---------------------------------------------------------------------------
cli() { echo "$BUILD/cli/veskmail-cli --user $1 --dir $2"; }

# hyperfine NAME RUNS WARMUP [hyperfine arguments and commands...]
measure() {
  local name=$1 runs=$2 warmup=$3
  shift 3
  echo "== $name" >&2
  hyperfine -N --style basic --runs "$runs" --warmup "$warmup" --export-json "$OUT/$name.json" "$@" \
    >> "$OUT/hyperfine.log" 2>&1 || { tail -20 "$OUT/hyperfine.log"; exit 1; }
}

run_hyperfine() {
  for n in "${SIZES[@]}"; do
    local runs=40
    measure "list$n" $runs 3 "cat $DATA/m$n/bench.vp" "$(cli bench "$DATA/m$n") list" \
      "$(cli bench "$DATA/m$n") read $n"
  done
  measure delete 5 1 \
    --prepare "sh -c 'cp $DATA/pristine.vp $DATA/delete/bench.vp && rm -f $DATA/delete/copy.vp && sync'" \
    "$(cli bench "$DATA/delete") delete 1" \
    "sh -c 'cp $DATA/pristine.vp $DATA/delete/copy.vp && sync $DATA/delete/copy.vp'"
  # The same three at a million messages (about 1.4 GB): fewer runs.
  measure "list$HUGE" 5 1 "cat $KEEP/m$HUGE/bench.vp" "$(cli bench "$KEEP/m$HUGE") list" \
    "$(cli bench "$KEEP/m$HUGE") read $HUGE"
  measure "delete$HUGE" 3 0 \
    --prepare "sh -c 'cp $KEEP/m$HUGE/bench.vp $DATA/delete$HUGE/bench.vp && rm -f $DATA/delete$HUGE/copy.vp && sync'" \
    "$(cli bench "$DATA/delete$HUGE") delete 1" \
    "sh -c 'cp $KEEP/m$HUGE/bench.vp $DATA/delete$HUGE/copy.vp && sync $DATA/delete$HUGE/copy.vp'"
  rm -f "$DATA/delete$HUGE"/*
  local mbox="$DATA/dotlock/bench.mbox"
  # Each send waits for one fsync, whose time varies most: many runs.
  measure send 100 10 \
    --prepare "true" "$(cli alice "$DATA/send") send bench --title Budget --file $DATA/text.txt" \
    --prepare "truncate -s 0 $DATA/empty/bench.vp" "$(cli alice "$DATA/empty") send bench --title Budget --file $DATA/text.txt" \
    --prepare "true" "sh -c 'dotlockfile -l -r 0 $mbox.lock && cat $DATA/text.txt >> $mbox && sync $mbox && dotlockfile -u $mbox.lock'"
  for n in "${SIZES[@]}"; do
    local runs=10 warmup=2
    [ "$n" = "$BIG" ] && runs=3 warmup=0
    cat "$DATA/m$n.mbox" > /dev/null
    # frm's exit status says whether there is new mail, not whether it worked.
    measure "mbox$n" $runs $warmup -i "mail -H -f $DATA/m$n.mbox" "frm $DATA/m$n.mbox"
  done
}

# The big mailbox read over sshfs: a directory served by a throwaway sshd on
# a loopback port (scripts/sshfs-pair.sh), `list` through the mount against
# `cat` of the same file through the same mount. sshfs's defaults are kept,
# as a user would have them: it asks for neither kernel_cache nor auto_cache,
# so the kernel drops a file's cached pages at each open and every run reads
# all of its bytes over SFTP again (the file stays in the page cache of the
# serving side); what is cached is attributes and names, by the kernel for 1 s
# and by sshfs's own directory cache for 20 s. The warm-up runs fill those
# caches and the serving side's page cache the same way for both commands.
# Sets SSHFS_WHY when the row cannot be measured here.
run_sshfs() {
  SSHFS_WHY=""
  local status=0
  sshfs_pair_start /tmp || status=$?
  if [ "$status" -ne 0 ]; then
    SSHFS_WHY=$(printf "%s" "$SSHFS_PAIR_WHY" | head -1 | tr '|' '/')
    [ -n "$SSHFS_WHY" ] || SSHFS_WHY="sshfs setup failed ($status)"
    echo "== sshfs$BIG: not measured: $SSHFS_WHY" >&2
    return 0
  fi
  cp "$DATA/m$BIG/bench.vp" "$SSHFS_PAIR_SRV/bench.vp"
  sync "$SSHFS_PAIR_SRV/bench.vp"
  # About half a second a run over loopback.
  measure "sshfs$BIG" 10 2 "cat $SSHFS_PAIR_M1/bench.vp" "$(cli bench "$SSHFS_PAIR_M1") list"
  run_sshfs_refresh
  sshfs_pair_stop
}

# The window's refresh after one delivery against its whole refresh at BIG
# messages, in one run of the window's benchmark, with the mail directory on
# the first mount of the sshfs pair and the deliveries made through the
# second, as another station on another machine makes them (the window's
# station sees the new bytes only through the share). Needs the pair up.
run_sshfs_refresh() {
  [ -x "$BUILD/bench/vesk-bench-window" ] || return 0
  echo "== window refresh over sshfs" >&2
  QT_QPA_PLATFORM=offscreen VESK_BENCH_MAIL_DIR=$SSHFS_PAIR_M1 VESK_BENCH_DELIVER_DIR=$SSHFS_PAIR_M2 \
    "$BUILD/bench/vesk-bench-window" --benchmark_filter="^BM_WindowRefresh(AfterDelivery)?/$BIG(/|\$)" \
    --benchmark_repetitions=3 --benchmark_out="$OUT/gbench_sshfs_refresh.json" --benchmark_out_format=json \
    > "$OUT/gbench_sshfs_refresh.txt" 2>&1 || { tail -20 "$OUT/gbench_sshfs_refresh.txt"; exit 1; }
}

# `users` over the planted names against listing and sorting them.
run_users() {
  measure "users$PLANTED" 10 2 "sh -c 'ls -f $DATA/users | sort > /dev/null'" "$(cli bench "$DATA/users") users"
}

# The client's word search through the texts against `grep -c` of the same
# word over the same file, on the kept million-message mailbox (made here
# when it is missing). The word is one of the 64 that bench/mailgen.cpp
# draws for texts and titles alike, so it stands in most messages but not in
# all; SEARCH_FOUND and SEARCH_LINES say in how many messages the client
# found it and on how many lines grep did.
SEARCH_WORD=invoice
run_search() {
  local box=$KEEP/m$HUGE/bench.vp
  keep_huge
  # shellcheck disable=SC2046
  SEARCH_FOUND=$($(cli bench "$KEEP/m$HUGE") list --grep "$SEARCH_WORD" --text | head -n -1 | wc -l)
  SEARCH_LINES=$(grep -c "$SEARCH_WORD" "$box")
  # Into a pipe, not /dev/null: grep stops at the first match when its
  # output is /dev/null.
  measure "search$HUGE" 5 1 --output=pipe "grep -c $SEARCH_WORD $box" \
    "$(cli bench "$KEEP/m$HUGE") list --grep $SEARCH_WORD --text"
}

search_row() {
  row "client text search (\`list --grep $SEARCH_WORD --text\`: $SEARCH_FOUND of $HUGE messages) / \`grep -c $SEARCH_WORD\` ($SEARCH_LINES lines) at 1,000,000" \
    "$(cell search$HUGE 1)" "$(cell search$HUGE 0)" "$(ratio "$(hf search$HUGE 1 median)" "$(hf search$HUGE 0 median)")" "<=" 1.5
}

# Read calls (read + pread64) of one command, counted by strace.
read_calls() {
  strace -f -c -e trace=read,pread64 -o "$OUT/strace.tmp" "$@" > /dev/null
  awk '$NF == "read" || $NF == "pread64" { n += $4 } END { print n + 0 }' "$OUT/strace.tmp"
}

# Peak resident memory in KiB of one command: the largest of three runs.
peak_kib() {
  local peak=0 kib
  for _ in 1 2 3; do
    /usr/bin/time -f %M -o "$OUT/time.tmp" "$@" > /dev/null
    kib=$(tail -1 "$OUT/time.tmp")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$peak"
}

# The window program's peak memory holding a million lines, less its peak
# holding a thousand (what the program is without its list), against the
# bytes of the lines' texts (the client's list output without its end line).
run_window_memory() {
  WIN_PEAK_GROWTH="" LINE_BYTES="" WIN_FIND_GROWTH=""
  [ -x "$BUILD/bench/vesk-bench-window" ] || return 0
  local small huge found
  small=$(QT_QPA_PLATFORM=offscreen peak_kib \
    "$BUILD/bench/vesk-bench-window" --benchmark_filter='BM_WindowRefresh/1000$' --benchmark_min_time=0.01)
  huge=$(QT_QPA_PLATFORM=offscreen peak_kib \
    "$BUILD/bench/vesk-bench-window" --benchmark_filter="BM_WindowRefresh/$HUGE\$" --benchmark_min_time=0.01)
  # The same list refreshed while the find bar filters it by a letter most
  # lines hold: what the view of the lines that show adds.
  found=$(QT_QPA_PLATFORM=offscreen peak_kib \
    "$BUILD/bench/vesk-bench-window" --benchmark_filter="BM_WindowRefreshFiltered/$HUGE\$" --benchmark_min_time=0.01)
  WIN_PEAK_GROWTH=$(( (huge - small) * 1024 ))
  WIN_FIND_GROWTH=$(( (found - small) * 1024 ))
  # shellcheck disable=SC2046
  LINE_BYTES=$($(cli bench "$KEEP/m$HUGE") list | head -n -1 | wc -c)
}

run_counts() {
  # shellcheck disable=SC2046
  READS_LIST=$(read_calls $(cli bench "$DATA/m$BIG") list)
  READS_CAT=$(read_calls cat "$DATA/m$BIG/bench.vp")
  # shellcheck disable=SC2046
  PEAK_SMALL=$(peak_kib $(cli bench "$DATA/m1000") list)
  # shellcheck disable=SC2046
  PEAK_BIG=$(peak_kib $(cli bench "$DATA/m$BIG") list)
  rm -f "$OUT/strace.tmp" "$OUT/time.tmp"
}

# The idle new-mail check under strace: the calls on the mailbox and its lock
# per check, beside the one refresh that starts the run. Sets CHECK_CALLS
# (system calls naming bench.vp per check), CHECK_OPENS and CHECK_LOCKS
# (opens of the mailbox and lock files made in all the checks together).
run_check_calls() {
  CHECK_CALLS="" CHECK_OPENS="" CHECK_LOCKS=""
  [ -x "$BUILD/bench/vesk-bench-window" ] || return 0
  QT_QPA_PLATFORM=offscreen strace -f -e trace=%file,%desc -o "$OUT/check.strace" \
    "$BUILD/bench/vesk-bench-window" --benchmark_filter='BM_NewMailCheck/1000$' --benchmark_min_time=0.05 \
    --benchmark_format=json > "$OUT/check.json" 2>/dev/null
  local iters loop
  iters=$(jq -r '.benchmarks[0].iterations' "$OUT/check.json")
  # The calls of the last run's loop: between its two marks.
  loop=$(awk '/vesk-bench-checks-begin/ { buf = ""; on = 1; next } /vesk-bench-checks-end/ { last = buf; on = 0 }
              on { buf = buf $0 "\n" } END { printf "%s", last }' "$OUT/check.strace")
  CHECK_CALLS=$(printf "%s" "$loop" | grep -c 'bench\.vp"' || true)
  CHECK_CALLS=$(awk -v n="$CHECK_CALLS" -v i="$iters" 'BEGIN { printf "%.2f", n / i }')
  CHECK_OPENS=$(printf "%s" "$loop" | grep -c 'open.*bench\.vp"' || true)
  CHECK_LOCKS=$(printf "%s" "$loop" | grep -c 'bench\.lck"' || true)
  CHECK_ITERS=$iters
  rm -f "$OUT/check.strace" "$OUT/check.json"
}

# The window's refresh after one delivery at HUGE messages under strace: the
# bytes that read and pread64 returned between the marks that the benchmark
# sets around each refresh (the delivery and the set-up stand outside them).
# Sets REFRESH_READ_MAX and REFRESH_READ_MEAN (bytes per refresh), the part
# of the largest that came from the mailbox (REFRESH_READ_BOX) and its calls.
run_refresh_reads() {
  REFRESH_READ_MAX="" REFRESH_READ_MEAN="" REFRESH_READ_BOX="" REFRESH_READ_CALLS=""
  [ -x "$BUILD/bench/vesk-bench-window" ] || return 0
  echo "== bytes read by the refresh after one delivery (strace)" >&2
  QT_QPA_PLATFORM=offscreen strace -f -y -e trace=read,pread64,access,faccessat,faccessat2 \
    -o "$OUT/refresh.strace" "$BUILD/bench/vesk-bench-window" \
    --benchmark_filter="^BM_WindowRefreshAfterDelivery/$HUGE(/|\$)" > "$OUT/refresh-strace.txt" 2>&1
  local sums
  sums=$(awk '/vesk-bench-refresh-begin/ { b = 0; n = 0; box = 0; on = 1; next }
              /vesk-bench-refresh-end/ { if (on) { runs++; all += b; if (b >= max) { max = b; calls = n; maxbox = box } }
                                         on = 0; next }
              on && /(read|pread64)(\(| resumed>)/ && $(NF - 1) == "=" && $NF ~ /^[0-9]+$/ {
                b += $NF; n++; if (/bench\.vp>/) box += $NF }
              END { printf "%d %.0f %d %d", max, runs ? all / runs : 0, maxbox, calls }' "$OUT/refresh.strace")
  read -r REFRESH_READ_MAX REFRESH_READ_MEAN REFRESH_READ_BOX REFRESH_READ_CALLS <<< "$sums"
  rm -f "$OUT/refresh.strace"
}

# The window's whole refresh and its refresh after one delivery at HUGE
# messages, side by side in one run (also part of run_gbench's full run).
run_refresh_gbench() {
  [ -x "$BUILD/bench/vesk-bench-window" ] || return 0
  echo "== window refresh after one delivery" >&2
  QT_QPA_PLATFORM=offscreen "$BUILD/bench/vesk-bench-window" \
    --benchmark_filter="^BM_WindowRefresh(AfterDelivery)?/$HUGE(/|\$)" --benchmark_repetitions=5 \
    --benchmark_out="$OUT/gbench_window.json" --benchmark_out_format=json > "$OUT/gbench_window.txt" 2>&1
  # The store's part of it alone.
  "$BUILD/bench/vesk-bench" --benchmark_filter="^BM_RefreshAfterDelivery/$HUGE(/|\$)" --benchmark_repetitions=5 \
    --benchmark_out="$OUT/gbench_store_refresh.json" --benchmark_out_format=json > "$OUT/gbench_store_refresh.txt" 2>&1
}

run_gbench() {
  echo "== Google Benchmark: store hot paths" >&2
  "$BUILD/bench/vesk-bench" --benchmark_min_time=0.2 --benchmark_out="$OUT/gbench_store.json" \
    --benchmark_out_format=json > "$OUT/gbench_store.txt" 2>&1
  cp "$OUT/gbench_store.json" "$OUT/gbench_store_refresh.json"
  WINDOW=0
  if [ -x "$BUILD/bench/vesk-bench-window" ]; then
    echo "== Google Benchmark: window refresh" >&2
    QT_QPA_PLATFORM=offscreen "$BUILD/bench/vesk-bench-window" --benchmark_repetitions=5 \
      --benchmark_out="$OUT/gbench_window.json" \
      --benchmark_out_format=json > "$OUT/gbench_window.txt" 2>&1
    WINDOW=1
  fi
}

# ---------------------------------------------------------------------------
# The table
# ---------------------------------------------------------------------------

# hf FILE INDEX FIELD: a hyperfine result in milliseconds (median, min, max).
hf() { jq -r ".results[$2].$3 * 1000" "$OUT/$1.json"; }
# Median and spread of one result: "12.3 (11.9–13.0)".
cell() { printf "%.1f (%.1f–%.1f)" "$(hf "$1" "$2" median)" "$(hf "$1" "$2" min)" "$(hf "$1" "$2" max)"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v op="$2" -v t="$3" 'BEGIN { ok = op == "<=" ? r <= t : r >= t; print ok ? "met" : "missed" }'; }

# row WHAT OURS FLOOR RATIO OP TARGET
row() { echo "| $1 | $2 | $3 | $4 | $5 $6 | $(verdict "$4" "$5" "$6") |"; }

table_head() {
  echo "| measure (100,000 messages) | ours | floor or comparison | ratio | target | |"
  echo "|---|---|---|---|---|---|"
}

# The find bar at 1,000,000 lines against the window's refresh of as many:
# the first letter typed (every line asked) and the keystrokes of a word on
# average (each later one asks only the lines still showing).
find_rows() {
  local refresh=$1 first typing
  first=$(jq -r '.benchmarks[] | select(.name == "BM_FindKeystrokes/1000000/1_median") | .real_time' "$OUT/gbench_window.json")
  typing=$(jq -r '.benchmarks[] | select(.name == "BM_FindKeystrokes/1000000/6_median") | .real_time / 6' "$OUT/gbench_window.json")
  row "find bar, first letter typed / window refresh at 1,000,000" "$(printf "%.1f" "$first")" "$(printf "%.1f" "$refresh")" \
    "$(ratio "$first" "$refresh")" "<=" 0.25
  row "find bar, a word typed, per keystroke / window refresh at 1,000,000" "$(printf "%.1f" "$typing")" \
    "$(printf "%.1f" "$refresh")" "$(ratio "$typing" "$refresh")" "<=" 0.25
}

# gb FILE RUN STAT FIELD: FIELD ("real_time", a counter) of a Google
# Benchmark run's aggregate STAT ("median", "mean", ...), or of its one
# repetition when it ran once.
gb() {
  jq -r --arg run "$2" --arg stat "$3" "[.benchmarks[] | select(.run_name == \$run)] |
    ((map(select(.aggregate_name == \$stat)) | first) // (map(select(.run_type == \"iteration\")) | first)) |
    .$4 // empty" "$OUT/$1"
}
# The smallest and the largest time of a run's repetitions: "(11.9–13.0)".
gbspread() {
  jq -r --arg run "$2" '[.benchmarks[] | select(.run_name == $run and .run_type == "iteration") | .real_time] |
    "(\(min * 10 | round / 10)–\(max * 10 | round / 10))"' "$OUT/$1"
}

# The refresh after one delivery against the whole refresh, from the window
# benchmark's results in FILE at COUNT messages: the row, ratio <= TARGET.
refresh_ratio_row() {
  local file=$1 count=$2 what=$3 target=$4 whole added
  whole=$(gb "$file" "BM_WindowRefresh/$count" median real_time)
  added=$(gb "$file" "BM_WindowRefreshAfterDelivery/$count/iterations:50" median real_time)
  if [ -z "$whole" ] || [ -z "$added" ]; then
    echo "| $what | not measured: see $OUT/${file%.json}.txt | | | <= $target | pending |"
    return
  fi
  row "$what" "$(printf "%.2f" "$added") $(gbspread "$file" "BM_WindowRefreshAfterDelivery/$count/iterations:50")" \
    "$(printf "%.1f" "$whole") $(gbspread "$file" "BM_WindowRefresh/$count")" "$(ratio "$added" "$whole")" "<=" "$target"
}

refresh_rows() {
  refresh_ratio_row gbench_window.json "$HUGE" "window refresh after one delivery / full refresh at 1,000,000, ms" 0.02
  if [ -n "$REFRESH_READ_MAX" ]; then
    echo "| bytes read by the window's refresh after one delivery at 1,000,000 (strace: read + pread64 between marks; largest of 50, mean) | $REFRESH_READ_MAX B ($REFRESH_READ_CALLS calls, $REFRESH_READ_BOX B of the mailbox) | mean $REFRESH_READ_MEAN B | | <= 65536 B | $(verdict "$REFRESH_READ_MAX" "<=" 65536) |"
  fi
  if [ -n "$SSHFS_WHY" ]; then
    echo "| window refresh after one delivery / full refresh over sshfs at 100,000 | not measured: $SSHFS_WHY | | | <= 0.05 | pending |"
  else
    refresh_ratio_row gbench_sshfs_refresh.json "$BIG" \
      "window refresh after one delivery / full refresh over sshfs at 100,000, ms (deliveries through the other mount)" 0.05
  fi
}

# The window's refresh after one delivery split: the refresh's call (the
# store and the list box's messages), the events after it (the view's
# layout and paint), and the store's part alone.
refresh_split() {
  local run="BM_WindowRefreshAfterDelivery/$HUGE/iterations:50" store
  store=$(gb gbench_store_refresh.json "BM_RefreshAfterDelivery/$HUGE/iterations:50" median real_time)
  echo "Refresh after one delivery at 1,000,000, medians: $(printf "%.2f" "$(gb gbench_window.json "$run" median list_ms)") ms" \
    "in BrowseMessageList, $(printf "%.2f" "$(gb gbench_window.json "$run" median events_ms)") ms in the events after it;" \
    "the store's part alone (VPRefreshList, BM_RefreshAfterDelivery) $(printf "%.0f" "${store:-0}") µs."
}

window_memory_rows() {
  [ -n "$WIN_PEAK_GROWTH" ] || return 0
  row "window's memory for 1,000,000 lines / the lines' bytes" "$((WIN_PEAK_GROWTH / 1024)) KiB" "$((LINE_BYTES / 1024)) KiB" \
    "$(ratio "$WIN_PEAK_GROWTH" "$LINE_BYTES")" "<=" 2
  row "window's memory for 1,000,000 lines with the find bar filtering / without" "$((WIN_FIND_GROWTH / 1024)) KiB" \
    "$((WIN_PEAK_GROWTH / 1024)) KiB" "$(ratio "$WIN_FIND_GROWTH" "$WIN_PEAK_GROWTH")" "<=" 1.10
}

sshfs_row() {
  local what="\`list\` over sshfs / \`cat\` over the same mount"
  if [ -n "$SSHFS_WHY" ]; then
    echo "| $what | not measured: $SSHFS_WHY | | | <= 1.5 | pending |"
    return
  fi
  row "$what" "$(cell sshfs$BIG 1)" "$(cell sshfs$BIG 0)" \
    "$(ratio "$(hf sshfs$BIG 1 median)" "$(hf sshfs$BIG 0 median)")" "<=" 1.5
}

users_row() {
  local users
  users=$(hf users$PLANTED 1 median)
  echo "| \`users\` over $PLANTED planted names, ms / \`ls -f \\| sort\` | $(cell users$PLANTED 1) | $(cell users$PLANTED 0) |" \
    "$(ratio "$users" "$(hf users$PLANTED 0 median)") | <= 1000 ms | $(verdict "$users" "<=" 1000) |"
}

report() {
  local list cat read del cpsync sendbig sendempty dotlock frm
  list=$(hf list$BIG 1 median) cat=$(hf list$BIG 0 median) read=$(hf list$BIG 2 median)
  del=$(hf delete 0 median) cpsync=$(hf delete 1 median)
  sendbig=$(hf send 0 median) sendempty=$(hf send 1 median) dotlock=$(hf send 2 median)
  frm=$(hf mbox$BIG 1 median)
  {
    echo "Medians in ms of one run, (min–max) spread; $(nproc) cores, $(uname -r), TZ=${TZ-unset}."
    echo
    table_head
    row "\`list\` / \`cat FILE\`" "$(cell list$BIG 1)" "$(cell list$BIG 0)" "$(ratio "$list" "$cat")" "<=" 1.5
    row "\`frm\` (mbox) / \`list\`" "$(cell list$BIG 1)" "$(cell mbox$BIG 1)" "$(ratio "$frm" "$list")" ">=" 50
    row "\`read 100000\` / \`cat FILE\`" "$(cell list$BIG 2)" "$(cell list$BIG 0)" "$(ratio "$read" "$cat")" "<=" 1.2
    row "\`delete 1\` / \`cp\` + \`sync\` copy" "$(cell delete 0)" "$(cell delete 1)" "$(ratio "$del" "$cpsync")" "<=" 1.2
    row "\`send\` into 100,000 / into empty" "$(cell send 0)" "$(cell send 1)" "$(ratio "$sendbig" "$sendempty")" "<=" 1.1
    row "\`send\` / dot-locked \`cat >>\` + \`sync\`" "$(cell send 0)" "$(cell send 2)" "$(ratio "$sendbig" "$dotlock")" "<=" 1.5
    row "read calls: \`list\` / \`cat\` (strace -c)" "$READS_LIST" "$READS_CAT" "$(ratio "$READS_LIST" "$READS_CAT")" "<=" 2
    local grow=$((PEAK_BIG - PEAK_SMALL))
    echo "| peak memory of \`list\`, KiB: 100,000 − 1,000 | $PEAK_BIG | $PEAK_SMALL | ${grow} KiB | <= 1024 KiB | $(verdict "$grow" "<=" 1024) |"
    local list1m cat1m read1m del1m cp1m
    list1m=$(hf list$HUGE 1 median) cat1m=$(hf list$HUGE 0 median) read1m=$(hf list$HUGE 2 median)
    del1m=$(hf delete$HUGE 0 median) cp1m=$(hf delete$HUGE 1 median)
    row "\`list\` / \`cat FILE\` at 1,000,000" "$(cell list$HUGE 1)" "$(cell list$HUGE 0)" "$(ratio "$list1m" "$cat1m")" "<=" 1.5
    row "\`read 1000000\` / \`cat FILE\`" "$(cell list$HUGE 2)" "$(cell list$HUGE 0)" "$(ratio "$read1m" "$cat1m")" "<=" 1.2
    row "\`delete 1\` / \`cp\` + \`sync\` at 1,000,000" "$(cell delete$HUGE 0)" "$(cell delete$HUGE 1)" "$(ratio "$del1m" "$cp1m")" "<=" 1.2
    if [ "$WINDOW" = 1 ]; then
      local win1m
      win1m=$(jq -r ".benchmarks[] | select(.name == \"BM_WindowRefresh/${HUGE}_median\") | .real_time" "$OUT/gbench_window.json")
      row "window refresh / \`list\` at 1,000,000" "$(printf "%.1f" "$win1m")" "$(cell list$HUGE 1)" "$(ratio "$win1m" "$list1m")" "<=" 2
      window_memory_rows
      find_rows "$win1m"
      refresh_rows
    fi
    if [ "$WINDOW" = 1 ]; then
      local win
      win=$(jq -r '.benchmarks[] | select(.name == "BM_WindowRefresh/100000_median") | .real_time' "$OUT/gbench_window.json")
      local wmin wmax
      wmin=$(jq -r '[.benchmarks[] | select(.run_name == "BM_WindowRefresh/100000" and .run_type == "iteration") | .real_time] | min' "$OUT/gbench_window.json")
      wmax=$(jq -r '[.benchmarks[] | select(.run_name == "BM_WindowRefresh/100000" and .run_type == "iteration") | .real_time] | max' "$OUT/gbench_window.json")
      row "window refresh / \`list\`" "$(printf "%.1f (%.1f–%.1f)" "$win" "$wmin" "$wmax")" "$(cell list$BIG 1)" "$(ratio "$win" "$list")" "<=" 3
      local check refresh1k
      check=$(jq -r '.benchmarks[] | select(.name == "BM_NewMailCheck/1000_median") | .real_time' "$OUT/gbench_window.json")
      refresh1k=$(jq -r '.benchmarks[] | select(.name == "BM_WindowRefresh/1000_median") | .real_time' "$OUT/gbench_window.json")
      # The check is in microseconds, the refresh in milliseconds.
      row "idle new-mail check / window refresh of 1,000" "$(printf "%.1f µs" "$check")" "$(printf "%.2f ms" "$refresh1k")" \
        "$(awk -v c="$check" -v r="$refresh1k" 'BEGIN { printf "%.4f", c / 1000 / r }')" "<=" 0.05
      # The longest time between two ticks of a 5 ms timer (or a tick and the
      # refresh's start or end) while activation refreshes the list and
      # another process holds the mailbox, over every run.
      local stall
      stall=$(jq -r '[.benchmarks[] | select(.run_name | startswith("BM_StallWhileAnotherStationHolds")) | select(.run_type == "iteration") | .longest_stall_ms] | max' "$OUT/gbench_window.json")
      echo "| longest stall of the window's event loop while another station holds the mailbox (activation refresh, 5 ms ticks) | $stall ms | | | <= 100 ms | $(verdict "$stall" "<=" 100) |"
      if [ -n "$CHECK_CALLS" ]; then
        echo "| idle check under strace: calls naming the mailbox per check; opens of it and lock files in $CHECK_ITERS checks | $CHECK_CALLS | $CHECK_OPENS opens, $CHECK_LOCKS locks | | 1; 0; 0 | $( [ "$CHECK_CALLS" = 1.00 ] && [ "$CHECK_OPENS" = 0 ] && [ "$CHECK_LOCKS" = 0 ] && echo met || echo missed) |"
      fi
    else
      echo "| window refresh / \`list\` | not built | | | <= 3 | pending |"
    fi
    sshfs_row
    users_row
    search_row
    echo
    echo "| size | \`cat FILE\` | \`list\` | \`read <last>\` | \`mail -H -f\` (mbox) | \`frm\` (mbox) |"
    echo "|---|---|---|---|---|---|"
    for n in "${SIZES[@]}"; do
      echo "| $n | $(cell "list$n" 0) | $(cell "list$n" 1) | $(cell "list$n" 2) | $(cell "mbox$n" 0) | $(cell "mbox$n" 1) |"
    done
    echo
    echo "Store hot paths (Google Benchmark, in-process, mailbox in the page cache):"
    echo
    echo "| case | time per run | records/s |"
    echo "|---|---|---|"
    jq -r '.benchmarks[] | "| \(.name) | \(.real_time * 100 | round / 100) \(.time_unit) | \(if .items_per_second then "\(.items_per_second / 1e6 * 100 | round / 100) M" else "" end) |"' \
      "$OUT/gbench_store.json"
    if [ "$WINDOW" = 1 ]; then
      echo
      refresh_split
    fi
  } > "$OUT/results.md"
  cat "$OUT/results.md"
}

install_tools
build
mkdir -p "$OUT"
: > "$OUT/hyperfine.log"
export VESKMAIL_PROFILE=$DATA/win.ini
if [ "$ONLY" = sshfs ]; then
  if [ ! -s "$DATA/m$BIG/bench.vp" ]; then
    mkdir -p "$DATA/m$BIG"
    "$BUILD/bench/vesk-genmail" bench "$BIG" "$DATA/m$BIG/bench.vp"
  fi
  run_sshfs
  { table_head; sshfs_row; } | tee "$OUT/results-sshfs.md"
  exit 0
fi
if [ "$ONLY" = users ]; then
  plant_users
  run_users
  { table_head; users_row; } | tee "$OUT/results-users.md"
  exit 0
fi
if [ "$ONLY" = search ]; then
  run_search
  { table_head; search_row; } | tee "$OUT/results-search.md"
  exit 0
fi
if [ "$ONLY" = refresh ]; then
  keep_huge
  run_refresh_gbench
  run_refresh_reads
  SSHFS_WHY=""
  status=0
  sshfs_pair_start /tmp || status=$?
  if [ "$status" -eq 0 ]; then
    run_sshfs_refresh
    sshfs_pair_stop
  else
    SSHFS_WHY=$(printf "%s" "$SSHFS_PAIR_WHY" | head -1 | tr '|' '/')
    [ -n "$SSHFS_WHY" ] || SSHFS_WHY="sshfs setup failed ($status)"
  fi
  run_window_memory
  { table_head; refresh_rows; window_memory_rows; echo; refresh_split; } | tee "$OUT/results-refresh.md"
  exit 0
fi
generate
plant_users
run_hyperfine
run_users
run_search
run_sshfs
run_counts
run_gbench
run_refresh_reads
run_check_calls
run_window_memory
report
