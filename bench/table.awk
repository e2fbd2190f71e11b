# The table of bench/run.sh, from its log of timed runs ("name wall cpu
# peakKB" a line) and the request path's CSV medians (file micro).
function median(name, field,   n, i, j, t, v) {
  n = 0
  for (i = 1; i <= count; ++i) if (names[i] == name) v[++n] = value[i, field]
  for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
  return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
function peak(name,   i, m) {
  m = 0
  for (i = 1; i <= count; ++i) if (names[i] == name && value[i, 3] > m) m = value[i, 3]
  return m / 1024
}
function verdict(ok) { return ok ? "met" : "MISSED" }
function us(name, field) { return median(name, field) * 1e6 / sectors }
{ ++count; names[count] = $1; value[count, 1] = $2; value[count, 2] = $3; value[count, 3] = $4 }
END {
  while ((getline line < micro) > 0) {
    split(line, f, ",")
    gsub(/"/, "", f[1]); sub(/_median$/, "", f[1])
    real[f[1]] = f[3]; cput[f[1]] = f[4]
  }
  printf "MORVANE benchmark: %s, %d cores, load average %s at the end; medians of the runs; ratio = morvane / reference\n\n", cpu, nproc, load
  printf "%-44s %11s %11s %7s  %-12s %s\n", "measure", "morvane", "reference", "ratio", "target", ""
  line = "--------------------------------------------------------------------------------------------------"
  print line
  lw = median("lame", 1); lc = median("lame", 2)
  # From an image: each case against the dd | lame pipeline on every core
  # and against bchunk then lame on every core, wall and CPU.
  split("20 99 70", cases, " ")
  split("audio 20 tracks of 30 s|audio 99 tracks of 6 s|audio 1 track of 70 min", what, "|")
  split("0.85 0.85 0.80", wall_target, " ")
  for (k = 1; k <= 3; ++k) {
    n = cases[k]; r = "audio" n "-immediate"
    w = median(r, 1); c = median(r, 2)
    dw = median("ddlame" n, 1); dc = median("ddlame" n, 2); bw = median("bchunk" n, 1); bc = median("bchunk" n, 2)
    printf "%-44s %9.2f s %9.2f s %7.2f  %-12s %s\n", what[k] ": wall vs dd | lame -P " nproc, w, dw, w / dw,
           "<= " wall_target[k], verdict(w / dw <= wall_target[k])
    printf "%-44s %9.2f s %9.2f s %7.2f  %-12s %s\n", "  CPU vs dd | lame (lame's own)", c, dc, c / dc, "<= 1.10",
           verdict(c / dc <= 1.10)
    printf "%-44s %9.2f s %9.2f s %7.2f\n", "  wall vs bchunk -w, then lame -P " nproc, w, bw, w / bw
    printf "%-44s %9.2f s %9.2f s %7.2f\n", "  CPU vs bchunk -w, then lame", c, bc, c / bc
  }
  w = median("audio20-deferred", 1)
  printf "%-44s %9.2f s %9.2f s %7.2f\n", "audio 20 tracks, deferred: wall vs dd | lame", w, median("ddlame20", 1), w / median("ddlame20", 1)
  w = median("audio10-immediate", 1); c = median("audio10-immediate", 2)
  printf "%-44s %9.2f s %9.2f s %7.2f\n", "audio 1 track of 10 min: wall vs one lame", w, lw, w / lw
  printf "%-44s %9.2f s %9.2f s %7.2f  %-12s %s\n", "  CPU vs one lame", c, lc, c / lc, "<= 1.10", verdict(c / lc <= 1.10)
  w = median("audio10-deferred", 1); c = median("audio10-deferred", 2)
  printf "%-44s %9.2f s %9.2f s %7.2f\n", "audio 10 min, deferred: CPU vs lame", c, lc, c / lc
  w = median("audio10-one-worker", 1); c = median("audio10-one-worker", 2)
  printf "%-44s %9.2f s %9.2f s %7.2f\n", "audio 10 min, one worker: wall vs lame", w, lw, w / lw
  w = median("audio10-one-encoder", 1); c = median("audio10-one-encoder", 2)
  printf "%-44s %9.2f s %9.2f s %7.2f\n", "audio 10 min, segments off: wall vs lame", w, lw, w / lw
  printf "%-44s %9.2f s %9.2f s %7.2f\n", "audio 10 min, segments off: CPU vs lame", c, lc, c / lc
  split("music|struck sounds|quiet passages", material, "|")
  for (k = 1; k <= 3; ++k) {
    split(k == 1 ? joins : k == 2 ? joins_transient : joins_quiet, j, " ")
    printf "%-44s %11s %7.1f %%\n", "segments vs one encoder, " material[k] ": frames differing",
           sprintf("%d/%d", j[2] - j[4], j[2]), 100 * (j[2] - j[4]) / j[2]
    printf "%-44s %11s\n", "  of them within 100 frames after a join", sprintf("%d (furthest %d)", j[14], j[16])
    printf "%-44s %11s\n", "  largest decoded difference (16-bit)", j[8]
    printf "%-44s %8.3f dB %8.3f dB %7.3f\n", "  error against the source: segments, one", j[18], j[20], j[18] - j[20]
  }
  printf "%-44s %9.3f G %9.3f G %7.3f  %-12s %s\n", "audio 30 s, one encoder: instructions vs lame", cg_morvane / 1e9,
         cg_lame / 1e9, cg_morvane / cg_lame, "<= 1.00", verdict(cg_morvane <= cg_lame)
  printf "%-44s %11s\n", "  same MP3 bytes as lame", same_mp3
  print line
  dw = us("dd2048", 1); dc = us("dd2048", 2)
  printf "%-44s %11s %8.2f us %7s\n", "data 300 MiB: dd bs=1M, wall per sector", "", us("dd1M", 1), ""
  split("data-deferred data-immediate data-iso-immediate data-iso-deferred", runs_, " ")
  split("deferred|immediate|.iso, immediate|.iso, deferred", label, "|")
  split("0 0 1.00 1.50", cpu_target, " ")
  for (k = 1; k <= 4; ++k) {
    r = runs_[k]; w = us(r, 1); c = us(r, 2)
    printf "%-44s %8.2f us %8.2f us %7.2f\n", "data " label[k] ": wall/sector vs dd bs=2048", w, dw, w / dw
    if (cpu_target[k] > 0)
      printf "%-44s %8.2f us %8.2f us %7.2f  %-12s %s\n", "data " label[k] ": CPU/sector vs dd bs=2048", c, dc, c / dc,
             "<= " cpu_target[k], verdict(c / dc <= cpu_target[k])
    else
      printf "%-44s %8.2f us %8.2f us %7.2f\n", "data " label[k] ": CPU/sector vs dd bs=2048", c, dc, c / dc
    if (k < 3)
      printf "%-44s %8.2f us %11s %7s  %-12s %s\n", "  own cost (CPU/sector minus dd bs=2048)", c - dc, "", "", "<= 3 us", verdict(c - dc <= 3)
  }
  printf "%-44s %11s\n", "  same image bytes as the user data", same_iso
  printf "%-44s %11.2f %11.2f %7.2f\n", "system calls/sector, .iso immediate vs dd", sc_immediate / sectors100,
         sc_dd / sectors100, sc_immediate / sc_dd
  printf "%-44s %11.2f %11.2f %7.2f\n", "system calls/sector, .iso deferred vs dd", sc_deferred / sectors100,
         sc_dd / sectors100, sc_deferred / sc_dd
  print line
  # A drive at 48x streams 48 x 75 sectors a second: the audio rip can go
  # no faster. With 64 KiB a command (27 sectors) it pays the command's
  # time that often besides: the floor the last version stood on.
  stream = audio_sectors / (48 * 75)
  split("1000 5000", cmd_us, " "); split("1.08 1.35", timed_target, " ")
  for (k = 1; k <= 2; ++k) {
    r = k == 1 ? "audio10-48x" : "audio10-48x-5ms"; w = median(r, 1); c = median(r, 2)
    floor64 = stream + commands_64k * cmd_us[k] / 1e6
    printf "%-44s %9.2f s %9.2f s %7.2f  %-12s %s\n", "audio 10 min at " cmd_us[k] ",48: wall vs streaming", w, stream,
           w / stream, "<= " timed_target[k], verdict(w / stream <= timed_target[k])
    printf "%-44s %9.2f s %9.2f s %7.2f\n", "  wall vs the 64 KiB floor", w, floor64, w / floor64
    printf "%-44s %9.2f s %9.2f s %7.2f  %-12s %s\n", "  CPU vs one lame", c, lc, c / lc, "<= 1.05", verdict(c / lc <= 1.05)
  }
  stream = sectors100 / (48 * 75); w = median("data100-48x", 1)
  printf "%-44s %9.2f s %9.2f s %7.2f  %-12s %s\n", "data 100 MiB at 48x: wall vs streaming", w, stream, w / stream,
         "<= 1.15", verdict(w / stream <= 1.15)
  print line
  printf "%-44s %8.1f MB %8.1f MB %7s  %-12s %s\n", "peak RSS, audio 10 min (vs lame)", peak("audio10-immediate"), peak("lame"), "", "< 64 MB", verdict(peak("audio10-immediate") < 64)
  printf "%-44s %8.1f MB %8.1f MB %7s  %-12s %s\n", "peak RSS, audio 10 min deferred", peak("audio10-deferred"), peak("lame"), "", "< 64 MB", verdict(peak("audio10-deferred") < 64)
  printf "%-44s %8.1f MB %8.1f MB %7s  %-12s %s\n", "peak RSS, audio 20 tracks (vs dd | lame, each)", peak("audio20-immediate"), peak("ddlame20"), "", "< 64 MB", verdict(peak("audio20-immediate") < 64)
  printf "%-44s %8.1f MB %11s %7s  %-12s %s\n", "peak RSS, audio 99 tracks", peak("audio99-immediate"), "", "", "< 64 MB", verdict(peak("audio99-immediate") < 64)
  printf "%-44s %8.1f MB %11s %7s  %-12s %s\n", "peak RSS, audio 1 track of 70 min", peak("audio70-immediate"), "", "", "< 64 MB", verdict(peak("audio70-immediate") < 64)
  printf "%-44s %8.1f MB %11s %7s  %-12s %s\n", "peak RSS, audio 20 tracks, one worker", peak("audio20-one-worker"), "", "", "< 16 MB", verdict(peak("audio20-one-worker") < 16)
  printf "%-44s %8.1f MB %11s %7s  %-12s %s\n", "peak RSS, audio 10 min, one worker", peak("audio10-one-worker"), "", "", "< 16 MB", verdict(peak("audio10-one-worker") < 16)
  printf "%-44s %8.1f MB %11s %7s  %-12s %s\n", "peak RSS, audio 10 min, segments off", peak("audio10-one-encoder"), "", "", "< 16 MB", verdict(peak("audio10-one-encoder") < 16)
  w = median("audio70-deferred", 1); c = median("audio70-deferred", 2)
  printf "%-44s %8.1f MB %11s %7s  %-12s %s\n", "peak RSS, audio 70 min (" sprintf("%.0f s wall, %.0f s CPU", w, c) ")", peak("audio70-deferred"), "", "", "< 64 MB", verdict(peak("audio70-deferred") < 64)
  printf "%-44s %8.1f MB %8.1f MB %7s  %-12s %s\n", "peak RSS, data 300 MiB (vs dd bs=2048)", peak("data-deferred"), peak("dd2048"), "", "< 16 MB", verdict(peak("data-deferred") < 16)
  print line
  d = real["DriveReadCd"]
  printf "%-44s %8.0f ns %11s\n", "request path: READ CD of the drive alone", d, ""
  for (m = 1; m <= 2; ++m) {
    mode = m == 1 ? "immediate" : "deferred"
    n = "ReadSector/" mode
    printf "%-44s %8.0f ns %8.0f ns %7.2f\n", "ReadSector, completed " (m == 1 ? "at once" : "later") ": wall vs drive", real[n], d, real[n] / d
    printf "%-44s %8.0f ns %11s\n", "  CPU of the calling thread per ReadSector", cput[n], ""
  }
}