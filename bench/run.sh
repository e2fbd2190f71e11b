#!/usr/bin/env bash
# The benchmark: builds (build/, RelWithDebInfo), makes the benchmark discs
# once (build/bench/discs), then measures morvane and its references side by
# side in one run and prints one table. Each timed command runs RUNS times
# (default 3), interleaved with its reference, and the median counts.
# Usage: bench/run.sh            (about ten minutes on a 15-core machine)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
runs=${RUNS:-3}
bash "$top/tools/install-packages.sh"
cmake -S "$top" -B "$build" --preset tests >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

discs=$build/bench/discs
out=$build/bench/out
mkdir -p "$discs" "$out"
if [ ! -s "$discs/data300.bin" ] || [ ! -s "$discs/music10x20.cue" ]; then
  "$build/make-bench-discs" "$discs"
fi
# A third of the data, for the runs at a real drive's speed and under strace.
[ -s "$discs/data100.iso" ] || head -c $((100 << 20)) "$discs/data300.iso" >"$discs/data100.iso"
# Seventy minutes as one track, for the one long track.
[ -s "$discs/music70.bin" ] || for _ in 1 2 3 4 5 6 7; do cat "$discs/music10.bin"; done >"$discs/music70.bin"
printf 'FILE "music70.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' >"$discs/music70x1.cue"
nproc=$(nproc)
# Where each track of a sheet lies, for the peers that cut the image with
# dd: "index first count" a line, in sectors. The one long track is cut in
# nproc pieces, encoded side by side and put together again.
cuts() {  # cuts SECTORS_PER_TRACK TOTAL_SECTORS
  awk -v each="$1" -v total="$2" 'BEGIN { for (i = 0; i * each < total; ++i) {
    n = (i + 1) * each > total ? total - i * each : each; printf "%03d %d %d\n", i, i * each, n } }'
}
music10_sectors=$(( $(stat -c %s "$discs/music10.bin") / 2352 ))
music70_sectors=$(( $(stat -c %s "$discs/music70.bin") / 2352 ))
cuts 2250 "$music10_sectors" >"$discs/cuts20"
# The last of the 99 runs to the end, as the sheet's last track does.
cuts 454 "$music10_sectors" | awk 'NR < 99 { print; next } { extra = extra ? extra : $0 } END { split(extra, f, " ");
  printf "%s %d %d\n", f[1], f[2], total - f[2] }' total="$music10_sectors" >"$discs/cuts99"
cuts $(( (music70_sectors + nproc - 1) / nproc )) "$music70_sectors" >"$discs/cuts70"
# Everything read comes from the page cache, for both sides alike.
cat "$discs"/*.bin "$discs"/*.iso >/dev/null

log=$out/times
: >"$log"
# timed NAME COMMAND...: one run in $out, outputs removed first so that no
# side pays for truncating an old file; appends "NAME wall cpu peakKB".
timed() {
  local name=$1
  shift
  rm -f "$out"/*.mp3 "$out"/*.iso "$out"/*.cue "$out"/*.wav
  (cd "$out" && /usr/bin/time -f "%e %U %S %M" -o "$out/one" "$@" >/dev/null 2>"$out/stderr") || {
    echo "bench: $name failed:" >&2
    cat "$out/stderr" >&2
    exit 1
  }
  awk -v n="$name" '{ printf "%s %.3f %.3f %d\n", n, $1, $2 + $3, $4 }' "$out/one" >>"$log"
}
# morvane DISC COMPLETION ARGS...: a command line for timed (GNU time runs
# programs, not shell functions).
morvane() { echo env VIRTUAL_CDROMS="$1" WNASPI32_COMPLETION="$2" "$build/morvane" "${@:3}"; }
# The same from a virtual drive that takes a real drive's time: 1 ms a
# command and its sectors at 48x.
drive48x() { echo env VIRTUAL_CDROM_TIMING=1000,48 VIRTUAL_CDROMS="$1" WNASPI32_COMPLETION="$2" "$build/morvane" "${@:3}"; }
# What lame_enc.so asks libmp3lame for by default: 128 kbit/s joint stereo,
# quality 5 (NORMAL), no bit reservoir, no Info tag, no ReplayGain
# analysis, not marked original.
lame_ref=(lame -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 -q 5 --nores -t -o --noreplaygain
  --quiet "$discs/music10.bin" lame.mp3)
lame_opts="-r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 -q 5 --nores -t -o --noreplaygain --quiet"
lame_wav_opts="-m j -b 128 -q 5 --nores -t -o --noreplaygain --quiet"

# The peers from an image, as a Linux user builds them: each track cut out
# with dd and piped into lame, nproc at once (the long track in nproc
# pieces, put together after); or bchunk's WAVE files, then lame on them,
# nproc at once.
ddlame() {  # ddlame BIN CUTS [JOIN]: the shell text of the pipeline
  local join=""
  [ -n "${3:-}" ] && join=" && cat \$(ls t*.mp3 | sort) >whole.mp3"
  echo "xargs -P $nproc -L 1 sh -c 'dd if=$1 bs=2352 skip=\$1 count=\$2 status=none | lame $lame_opts - t\$0.mp3' <$2$join"
}
bchunklame() {  # bchunklame BIN CUE
  echo "bchunk -w $1 $2 b >/dev/null && ls b*.wav | xargs -P $nproc -I{} lame $lame_wav_opts {} {}.mp3"
}

echo "== audio from an image: 10 min in 1, 20 and 99 tracks, 70 min in 1 ($runs runs each)" >&2
for _ in $(seq "$runs"); do
  timed lame "${lame_ref[@]}"
  timed audio10-immediate $(morvane "$discs/music10.cue" immediate -audio a)
  timed audio10-deferred $(morvane "$discs/music10.cue" deferred -audio a)
  timed audio10-one-worker env LAME_ENC_WORKERS=1 $(morvane "$discs/music10.cue" immediate -audio a)
  timed audio10-one-encoder env LAME_ENC_SEGMENTS=off $(morvane "$discs/music10.cue" immediate -audio a)
  timed ddlame20 sh -c "$(ddlame "$discs/music10.bin" "$discs/cuts20")"
  timed bchunk20 sh -c "$(bchunklame "$discs/music10.bin" "$discs/music10x20.cue")"
  timed audio20-immediate $(morvane "$discs/music10x20.cue" immediate -audio a)
  timed audio20-deferred $(morvane "$discs/music10x20.cue" deferred -audio a)
  timed audio20-one-worker env LAME_ENC_WORKERS=1 $(morvane "$discs/music10x20.cue" immediate -audio a)
  timed ddlame99 sh -c "$(ddlame "$discs/music10.bin" "$discs/cuts99")"
  timed bchunk99 sh -c "$(bchunklame "$discs/music10.bin" "$discs/music10x99.cue")"
  timed audio99-immediate $(morvane "$discs/music10x99.cue" immediate -audio a)
  timed ddlame70 sh -c "$(ddlame "$discs/music70.bin" "$discs/cuts70" join)"
  timed bchunk70 sh -c "$(bchunklame "$discs/music70.bin" "$discs/music70x1.cue")"
  timed audio70-immediate $(morvane "$discs/music70x1.cue" immediate -audio a)
done
# How far the segments are from one encoder: frames byte for byte, the
# decoded samples (libmpg123), and for the minute of struck sounds and the
# one of quiet passages which frames differ and each file's error against
# the source.
compare() {  # compare DISC: the segmented rip against the one encoder's
  (cd "$out" && rm -f seg01.mp3 one01.mp3 && $(morvane "$discs/$1.cue" immediate -audio seg) >/dev/null &&
    env LAME_ENC_SEGMENTS=off $(morvane "$discs/$1.cue" immediate -audio one) >/dev/null)
  "$build/compare-mp3" "$out/seg01.mp3" "$out/one01.mp3" "$discs/$1.bin" 392 24
}
joins=$(compare music10)
joins_transient=$(compare transient)
joins_quiet=$(compare quiet)
# The same settings give the same bytes: the comparison is fair.
(cd "$out" && $(morvane "$discs/music10.cue" immediate -audio a) >/dev/null && "${lame_ref[@]}" 2>/dev/null &&
  cmp -s a01.mp3 lame.mp3) && same_mp3=yes || same_mp3=NO

echo "== data, 300 MiB ($runs runs each)" >&2
for _ in $(seq "$runs"); do
  timed dd2048 dd if="$discs/data300.iso" of=dd.iso bs=2048 status=none
  timed dd1M dd if="$discs/data300.iso" of=dd.iso bs=1M status=none
  timed data-deferred $(morvane "$discs/data300.cue" deferred -data d)
  timed data-immediate $(morvane "$discs/data300.cue" immediate -data d)
  timed data-iso-deferred $(morvane "$discs/data300.iso" deferred -data d)
  timed data-iso-immediate $(morvane "$discs/data300.iso" immediate -data d)
done
(cd "$out" && $(morvane "$discs/data300.cue" deferred -data d) >/dev/null && cmp -s d01.iso "$discs/data300.iso") &&
  same_iso=yes || same_iso=NO

echo "== behind the timing model: audio ten minutes at 1000,48 and 5000,48, data 100 MiB at 1000,48 (one run each)" >&2
timed audio10-48x env VIRTUAL_CDROM_TIMING=1000,48 $(morvane "$discs/music10.cue" immediate -audio a)
timed audio10-48x-5ms env VIRTUAL_CDROM_TIMING=5000,48 $(morvane "$discs/music10.cue" immediate -audio a)
timed data100-48x $(drive48x "$discs/data100.iso" immediate -data d)

# System calls of a data rip, each thread's counted (strace -f), against dd.
echo "== system calls, data 100 MiB" >&2
syscalls() {  # syscalls COMMAND...: how many system calls it made in all
  rm -f "$out"/*.iso
  (cd "$out" && strace -f -c -o "$out/strace" "$@" >/dev/null 2>&1)
  awk '$NF == "total" { print $4 }' "$out/strace"
}
sc_dd=$(syscalls dd if="$discs/data100.iso" of=dd.iso bs=2048 status=none)
sc_immediate=$(syscalls $(morvane "$discs/data100.iso" immediate -data d))
sc_deferred=$(syscalls $(morvane "$discs/data100.iso" deferred -data d))

echo "== audio, seventy minutes in seven tracks (one run)" >&2
timed audio70-deferred $(morvane "$discs/music70.cue" deferred -audio a)

# Instruction counts do not move with the machine's load: thirty seconds of
# the same music through both encoders, counted by callgrind.
echo "== audio, thirty seconds under callgrind" >&2
head -c $((30 * 75 * 2352)) "$discs/music10.bin" >"$discs/music30s.bin"
printf 'FILE "music30s.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' >"$discs/music30s.cue"
instructions() {  # instructions COMMAND...: the count of user-space instructions it ran
  (cd "$out" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
rm -f "$out"/*.mp3
# One encoder, so that the count is of everything around it, as lame's.
cg_morvane=$(VIRTUAL_CDROMS="$discs/music30s.cue" WNASPI32_COMPLETION=immediate LAME_ENC_SEGMENTS=off \
  instructions "$build/morvane" -audio a)
lame30=("${lame_ref[@]}")
lame30[${#lame30[@]} - 2]=$discs/music30s.bin  # the input, just before the output
cg_lame=$(instructions "${lame30[@]}")

echo "== request path (Google Benchmark)" >&2
micro=$out/micro.csv
: >"$micro"
for mode in immediate deferred; do
  VIRTUAL_CDROMS="$discs/data300.cue" WNASPI32_COMPLETION=$mode "$build/morvane-bench-requests" \
    --benchmark_format=csv --benchmark_min_time=1 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median"' >>"$micro"
done

sectors=$(( $(stat -c %s "$discs/data300.iso") / 2048 ))
sectors100=$(( $(stat -c %s "$discs/data100.iso") / 2048 ))
audio_sectors=$(( $(stat -c %s "$discs/music10.bin") / 2352 ))
awk -v sectors="$sectors" -v same_mp3="$same_mp3" -v same_iso="$same_iso" \
    -v sectors100="$sectors100" -v audio_sectors="$audio_sectors" \
    -v sc_dd="$sc_dd" -v sc_immediate="$sc_immediate" -v sc_deferred="$sc_deferred" \
    -v cg_morvane="$cg_morvane" -v cg_lame="$cg_lame" -v joins="$joins" \
    -v joins_transient="$joins_transient" -v joins_quiet="$joins_quiet" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v commands_64k="$(( (audio_sectors + 26) / 27 ))" \
    -v nproc="$(nproc)" -v cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')" \
    -v micro="$micro" -f "$top/bench/table.awk" "$log"
