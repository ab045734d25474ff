#!/usr/bin/env bash
# Sources other than whole local files: clips damaged or cut short, live
# streams over HTTP and RTSP that end, stall or refuse, a password in a URL,
# and files served over HTTP. Servers listen on 127.0.0.1 only, on ports
# free at run time.
source "$(dirname "$0")/lib.sh"
RTSP_SERVER=$3
PYTHON=/usr/bin/python3  # the Debian one, which has the GStreamer bindings
SERVER= PID=
trap 'kill -9 $SERVER $PID 2>/dev/null; rm -rf "$WORK"' EXIT

serve() {  # serve COMMAND...: starts the server, one at a time; sets SERVER
  "$@" </dev/null >"$WORK/server.out" 2>&1 &
  SERVER=$!
}
stop_server() { { kill -9 "$SERVER"; wait "$SERVER"; } 2>/dev/null; SERVER=; }
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
listening() {  # listening PORT: whether something listens there (not probed: ffmpeg serves one client)
  grep -q -E "^ *[0-9]+: 0100007F:$(printf '%04X' "$1") 00000000:0000 0A " /proc/net/tcp
}
wait_for() { local i; for i in $(seq 500); do "$@" && return; sleep 0.02; done; }
live_http() {  # live_http PORT [OPTIONS...]: a live stream at http://127.0.0.1:PORT/live.ts
  serve ffmpeg -nostdin -v error -re -f lavfi -i testsrc2=size=320x240:rate=30 "${@:2}" \
    -c:v libx264 -preset ultrafast -tune zerolatency -f mpegts -listen 1 "http://127.0.0.1:$1/live.ts"
  wait_for listening "$1"
}
# ends_within SECONDS: as finished, for a run that must end by then; one
# that does not is killed, and its STATUS says so.
ends_within() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000))
  while kill -0 "$PID" 2>/dev/null && (($(date +%s%N) < deadline)); do sleep 0.05; done
  if kill -9 "$PID" 2>/dev/null; then
    wait "$PID" 2>/dev/null
    collect "still running after $1 s"
  else
    finished
  fi
  PID=
}
run_within() { start "$PELLUX" "${@:2}"; ends_within "$1"; }
frames() { timed_names | wc -l; }
decoded() {  # decoded FILE: the frames ffmpeg decodes of it
  ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
stopped() { echo "$1: the stream stopped giving frames"; }
refused() { printf 'Could not initialize capturing...\n%s: connection refused' "$1"; }

# Clips of 600 frames, and that one damaged in its middle: a stretch of
# frames cannot be decoded, and those after it can.
ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 600 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$WORK/clip.mp4"
ffmpeg -v error -i "$WORK/clip.mp4" -c copy "$WORK/clip.mkv"
ffmpeg -v error -i "$WORK/clip.mp4" -c copy -movflags +faststart "$WORK/fast.mp4"
all=$(decoded "$WORK/clip.mp4")
cp "$WORK/clip.mp4" "$WORK/damaged.mp4"
dd if=/dev/zero of="$WORK/damaged.mp4" bs=1024 count=16 conv=notrunc status=none \
  seek=$(($(stat -c %s "$WORK/clip.mp4") / 2048))
good=$(decoded "$WORK/damaged.mp4")
# The frames before the first one lost: the packets before the first whose
# time no decoded frame has.
probe() { ffprobe -v quiet -select_streams v:0 -show_entries "$1" -of csv=p=0 "$WORK/damaged.mp4"; }
before=$(awk -F, 'NR == FNR { if ($1 != "") seen[$1] = 1; next } !($1 in seen) { print FNR - 1; exit }' \
  <(probe frame=pts) <(probe packet=pts | sort -n))
lost=$((all - good))
[ "$lost" -eq 1 ] && plural= || plural=s
run_within 120 ../damaged.mp4 -nd -nv  # the name as given, relative to the run's directory
check "damaged clip" "$STATUS|$ERR|$(frames)" \
  "1|../damaged.mp4: $lost frame$plural could not be decoded, the first after frame $before|$good"

# A clip cut at 70 % of its bytes.
head -c $(($(stat -c %s "$WORK/clip.mkv") * 7 / 10)) "$WORK/clip.mkv" >"$WORK/cut.mkv"
read=$(decoded "$WORK/cut.mkv")
run_within 120 "$WORK/cut.mkv" -nd -nv
check "clip cut short" "$STATUS|$ERR|$(frames)" \
  "1|$WORK/cut.mkv: reading stopped after $read of $all frames|$read"

# Whole clips of a variable frame rate.
for container in mkv mp4; do
  ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 150 -c:v libx264 \
    -preset ultrafast -vf "setpts='N/30/TB+if(gt(mod(N,7),3),0.05/TB,0)'" -fps_mode vfr "$WORK/vfr.$container"
  run_within 120 "$WORK/vfr.$container" -nd -nv
  check "variable rate $container" "$STATUS|$ERR|$(frames)" "0||$(decoded "$WORK/vfr.$container")"
done

# A live stream over HTTP that ends, one that stalls, and a stop signal
# during a stall (a stall ends the run in about 10 s).
port=$(free_port)
url=http://127.0.0.1:$port/live.ts
live_http "$port" -t 2
run_within 25 "$url" -nd -nv
check "ended HTTP stream" "$STATUS|$ERR|$(($(frames) > 0))" "1|$(stopped "$url")|1"
stop_server
live_http "$port"
start "$PELLUX" "$url" -nd -nv
printed 1
kill -STOP "$SERVER"
ends_within 25
check "stalled HTTP stream" "$STATUS|$ERR|$(($(frames) > 0))" "1|$(stopped "$url")|1"
stop_server
live_http "$port"
start "$PELLUX" "$url" -nd -nv
printed 1
kill -STOP "$SERVER"
sleep 3
kill -TERM "$PID"
ends_within 5
check "SIGTERM during a stall" "$STATUS|$ERR" "143|"
stop_server

# -fps keeps a live stream to that rate by the stream's own times: 4 s of a
# 30 fps stream at -fps 2 give a frame every 15, 8 in all.
live_http "$port" -t 4
run_within 25 "$url" -nd -nv -fps 2 -sq 0 99
check "-fps 2 of a live stream" "$STATUS|$ERR|$(frames)" "1|$(stopped "$url")|8"
stop_server

# An RTSP server that goes away.
port=$(free_port)
serve "$PYTHON" "$RTSP_SERVER" "$port"
wait_for grep -q ready "$WORK/server.out"
start "$PELLUX" "rtsp://127.0.0.1:$port/live" -nd -nv
printed 5
stop_server
ends_within 25
check "RTSP server gone" "$STATUS|$ERR|$(($(frames) >= 5))" "1|$(stopped "rtsp://127.0.0.1:$port/live")|1"

# Nothing listening.
port=$(free_port)
for url in "http://127.0.0.1:$port/live.ts" "rtsp://127.0.0.1:$port/live"; do
  run_within 25 "$url" -nd -nv
  check "refused ${url%%:*}" "$STATUS|$ERR|$OUT" "255|$(refused "$url")|"
done

# A password in a URL is shown nowhere: not in what pellux prints, nor in
# its command line as other users see it.
port=$(free_port)
live_http "$port" -t 3
start "$PELLUX" "http://viewer:S3cretPw@127.0.0.1:$port/live.ts" -nd
printed 1
command_line=$(tr '\0' ' ' <"/proc/$PID/cmdline")
ends_within 25
shown=http://viewer:***@127.0.0.1:$port/live.ts
check "password in the command line" "$(grep -c S3cretPw <<<"$command_line") $(grep -c -- -nd <<<"$command_line")" "0 1"
check "password in an ended stream" "$STATUS|$ERR|$(grep -c S3cretPw <<<"$OUT")" "1|$(stopped "$shown")|0"
check "password in the input echo" "$(messages | grep Input)" "Input filename: $shown"
stop_server
port=$(free_port)
shown=http://viewer:***@127.0.0.1:$port/live.ts
run_within 25 "http://viewer:S3cretPw@127.0.0.1:$port/live.ts" -nd
check "password when refused" "$STATUS|$ERR|$(grep -c S3cretPw <<<"$OUT")|$(messages | grep Input)" \
  "255|$(refused "$shown")|0|Input filename: $shown"

# Secrets in a URL of any scheme are shown nowhere: a password, a secret in
# the query and an RTMP stream key, here of a server that never answers.
port=$(free_port)
serve "$PYTHON" -c "import socket, time
s = socket.socket(); s.bind(('127.0.0.1', $port)); s.listen(); time.sleep(60)"
wait_for listening "$port"
start "$PELLUX" "rtmps://admin:S3cret@127.0.0.1:$port/app/K3yX?token=T0kX" -nd
wait_for grep -q "Hot keys" "$WORK/out$runs"  # printed once they are hidden
command_line=$(tr '\0' ' ' <"/proc/$PID/cmdline")
ends_within 25
check "secrets of any scheme" "$(grep -cE 'S3cret|K3yX|T0kX' <<<"$command_line$OUT$ERR")|$STATUS|$ERR" \
  "0|255|Could not initialize capturing...
rtmps://admin:***@127.0.0.1:$port/app/***?token=***: no answer within 10 s"
stop_server

# Control characters in a name are written out: nothing printed can move
# the cursor, set the terminal's title or forge a line.
port=$(free_port)
run_within 25 "http://127.0.0.1:$port/"$'\e]0;PWNED\a\e[31mRED\nFAKE: the stream stopped giving frames' -nd
check "control characters written out" \
  "$STATUS|$(LC_ALL=C grep -c $'[\x01-\x08\x0b-\x1f\x7f]' <<<"$OUT$ERR")|$(wc -l <<<"$ERR")|$(grep -c 'PWNED\\x07' <<<"$ERR")" \
  "255|0|2|1"

# Files served over HTTP give every frame (an mp4 with its index at the end
# gives none from a server that cannot seek, so this one has it first). An
# MPEG-TS file from this server, which does not answer range requests,
# states no length: it is a live stream that ends.
port=$(free_port)
ffmpeg -v error -i "$WORK/clip.mp4" -c copy "$WORK/clip.ts"
serve "$PYTHON" -m http.server "$port" --bind 127.0.0.1 --directory "$WORK"
wait_for listening "$port"
for clip in clip.mkv fast.mp4; do
  run_within 120 "http://127.0.0.1:$port/$clip" -nd -nv
  check "$clip over HTTP" "$STATUS|$ERR|$(frames)" "0||$(decoded "$WORK/$clip")"
done
url=http://127.0.0.1:$port/clip.ts
run_within 120 "$url" -nd -nv
check "clip.ts over HTTP" "$STATUS|$ERR|$(frames)" "1|$(stopped "$url")|$all"
stop_server

finish
