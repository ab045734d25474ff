#!/usr/bin/env bash
# pellux@.service as a Debian 12 machine runs it: a container booted with
# systemd, the package that cpack makes installed by apt, recording an RTSP
# stream served here. Skipped (status 77) where no container can boot.
# Usage: service_test.sh PELLUX CLIPS BUILD_DIR SOURCE_DIR
# (PELLUX and CLIPS as every e2e test takes them; the package is made of
# BUILD_DIR, and the container's root is kept there between runs).
source "$(dirname "$0")/lib.sh"
BUILD=$3
SOURCE=$4
PYTHON=/usr/bin/python3 # the Debian one, which has the GStreamer bindings
ROOT=$BUILD/service-root
PASSWORD=s3cret-$RANDOM$RANDOM # never on a command line of this script

skip() {
  echo "SKIP: service test: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
for tool in debootstrap systemd-nspawn nsenter; do
  command -v $tool >/dev/null || skip "no $tool (scripts/setup.sh installs it)"
done
grep -qE '^cgroup2? ' /proc/mounts || skip "no cgroup file system mounted"

cleanup() {
  if [ -n "${SERVER-}" ]; then kill -CONT "$SERVER" && kill "$SERVER"; fi 2>/dev/null
  if [ -n "${NSPAWN-}" ]; then
    kill "$NSPAWN" 2>/dev/null # nspawn powers the container off
    for ((i = 0; i < 100; i++)); do kill -0 "$NSPAWN" 2>/dev/null && sleep 0.3; done
    kill -KILL "$NSPAWN" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
wait_for() { # wait_for SECONDS COMMAND...: until COMMAND succeeds, or SECONDS
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

# The root: a minimal Debian 12, made once, with the libraries the package
# needs.
if [ ! -d "$ROOT" ]; then
  rm -rf "$ROOT.new" "$ROOT.depends" # a new root has none of them
  why=$(timeout 900 bash "$SOURCE/scripts/debian_root.sh" "$ROOT.new" \
    --include=systemd,systemd-sysv 2>&1 >/dev/null) ||
    skip "${why:-making the root took over 900 s}"
  mv "$ROOT.new" "$ROOT"
fi
(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1)
deb=$(cd "$WORK/deb" && ls pellux_*.deb)
depends=$(dpkg-deb -f "$WORK/deb/$deb" Depends)
if [ "$(cat "$ROOT.depends" 2>/dev/null)" != "$depends" ]; then
  timeout 900 systemd-nspawn -q -D "$ROOT" --register=no --keep-unit \
    env DEBIAN_FRONTEND=noninteractive sh -c \
    'apt-get update -q && apt-get satisfy -y -q --no-install-recommends "$1"' sh "$depends" \
    </dev/null >"$WORK/depends.log" 2>&1 ||
    skip "the libraries could not be installed in the container: $(tail -1 "$WORK/depends.log")"
  echo "$depends" >"$ROOT.depends"
fi

# Booted over the root with a layer in memory, so that the root stays as
# it is, and sharing this machine's network, where the RTSP server
# listens. nspawn denies its containers mlock, which a machine grants every
# process up to its RLIMIT_MEMLOCK: without it libgcrypt (under FFmpeg's
# libssh) would warn of insecure memory at each start.
systemd-nspawn -D "$ROOT" -b --volatile=overlay --register=no --keep-unit \
  --machine="pellux-test-$$" --console=read-only --system-call-filter=@memlock \
  --bind-ro="$WORK/deb:/mnt/deb" </dev/null >"$WORK/boot.log" 2>&1 &
NSPAWN=$!
INIT=
found_init() { # sets INIT to the container's PID 1, a child of nspawn
  kill -0 "$NSPAWN" 2>/dev/null || skip "the container did not boot: $(tail -1 "$WORK/boot.log")"
  for pid in $(cat /proc/"$NSPAWN"/task/*/children 2>/dev/null); do
    grep -qE '^NSpid:.*[[:space:]]1$' "/proc/$pid/status" 2>/dev/null && INIT=$pid
  done
  [ -n "$INIT" ]
}
wait_for 30 found_init || skip "the container's init did not start: $(tail -1 "$WORK/boot.log")"
# In the container's root as well as its namespaces: where nspawn itself
# runs in a chroot, the root of its mount namespace is the machine's.
inside() { # inside COMMAND...: runs COMMAND in the container, for 60 s at most
  timeout 60 nsenter -t "$INIT" -a -r env -i -C / PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C "$@"
}
booted() {
  state=$(inside systemctl is-system-running 2>&1)
  [[ $state == running || $state == degraded ]]
}
wait_for 60 booted || skip "the container did not boot: $state"
unit_value() { inside systemctl show -p "$1" --value pellux@cam; }
active() { [ "$(unit_value ActiveState)" = active ]; }
journal() { inside journalctl -q --no-pager -o cat "$@"; }

# The camera, and a sampler of every process's command line until told to
# stop (two minutes at most). It prints whether it saw the password in the
# control below, how often it saw it elsewhere, and how many pellux
# processes the unit started. The password reaches it in its environment.
port=$("$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$PYTHON" "$SOURCE/tests/rtsp_server.py" "$port" >"$WORK/server.log" 2>&1 &
SERVER=$!
wait_for 10 grep -q ready "$WORK/server.log"
URL=rtsp://admin:$PASSWORD@127.0.0.1:$port/live
SHOWN=rtsp://admin:***@127.0.0.1:$port/live
SECRET=$PASSWORD "$PYTHON" -c '
import os, sys, time
secret = os.environ["SECRET"].encode()
control, elsewhere, unit = 0, 0, set()
end = time.monotonic() + 120
while time.monotonic() < end and not os.path.exists(sys.argv[1]):
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/" + pid + "/cmdline", "rb") as f:
                line = f.read()
        except OSError:
            continue
        if secret in line:
            if b"/control" in line:
                control = 1
            else:
                elsewhere += 1
        if line.startswith(b"/usr/bin/pellux\0-nv\0/var/lib/pellux/cam/f"):
            unit.add(pid)
    time.sleep(0.005)  # far shorter than pellux takes to load its libraries
print(control, elsewhere, len(unit))' "$WORK/sampled" >"$WORK/samples" &
SAMPLER=$!

# apt makes the user and group; the service runs as them.
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/mnt/deb/$deb" >"$WORK/apt.log" 2>&1
status=$?
check "package installs" "$status $(inside id -nG pellux)" "0 pellux"
# The control: pellux given a URL on its command line shows the password
# there for a moment, until it hides it.
inside sh -c 'cat >/root/control' <<<"rtsp://admin:$PASSWORD@127.0.0.1:1/control"
inside sh -c 'exec /usr/bin/pellux "$(cat /root/control)" -nv -no' >/dev/null 2>&1
inside sh -c 'mkdir -p /etc/pellux && umask 077 && cat >/etc/pellux/cam.conf' <<EOF
CAMERA_URL=$URL
OUTPUT_BASE=/var/lib/pellux/cam/f
PELLUX_OPTIONS=-fps 2 -sq 0 99 -latest /var/lib/pellux/cam/latest.jpg
EOF
inside systemctl start pellux@cam
frames=/proc/$INIT/root/var/lib/pellux/cam # the container's files, seen from here
wait_for 20 test -e "$frames/f010.jpg"
check "frames arrive" "$(unit_value ActiveState) $(ls "$frames" 2>&1 | grep -c '^f0[0-9][0-9]\.jpg$')" \
  "active 11"
# At 2 frames a second of a 30 fps camera: far fewer slots rewritten in
# 6 s than its 180 frames would fill, however late some are written.
inside touch /root/counting
sleep 6
written=$(inside find /var/lib/pellux/cam -name 'f*.jpg' -newer /root/counting | grep -c .)
check "frames arrive at the -fps rate" "$((written > 0 && written <= 2 * 6 + 4))" 1
check "frames are the pellux group's alone" \
  "$(inside stat -c '%a %U:%G' /var/lib/pellux/cam /var/lib/pellux/cam/f000.jpg)" \
  "750 pellux:pellux
640 pellux:pellux"
inside useradd --no-create-home --groups pellux reader
inside useradd --no-create-home outsider
read_frame() { # read_frame USER NAME: a frame's first and last bytes, as USER reads them
  inside setpriv --reuid="$1" --regid="$1" --init-groups \
    sh -c 'f=/var/lib/pellux/cam/$0; head -c 2 "$f" && tail -c 2 "$f"' "$2" 2>&1 | od -An -tx1 -w8
}
check "a member of the pellux group reads a frame, and the newest one whole" \
  "$(read_frame reader f000.jpg)|$(read_frame reader latest.jpg)" " ff d8 ff d9| ff d8 ff d9"
check "another user cannot" "$(inside setpriv --reuid=outsider --regid=outsider --init-groups \
  head -c 2 /var/lib/pellux/cam/latest.jpg 2>&1)" \
  "head: cannot open '/var/lib/pellux/cam/latest.jpg' for reading: Permission denied"

# A stalled camera ends the run; the unit starts it again after 10 s, and
# it records once the camera is back.
first=$(unit_value MainPID)
stopped="$SHOWN: the stream stopped giving frames"
# Said by pellux, and tagged so.
stop_said() { journal _SYSTEMD_UNIT=pellux@cam.service SYSLOG_IDENTIFIER=pellux | grep -qxF "$stopped"; }
kill -STOP "$SERVER"
wait_for 20 stop_said
kill -CONT "$SERVER"
inside touch /root/resumed
newer() { inside find /var/lib/pellux/cam -name 'f*.jpg' -newer /root/resumed | grep -c .; }
recording() { [ "$(newer)" -gt 0 ]; }
wait_for 40 recording
check "a stalled camera ends the run, which records again once it is back" \
  "$(journal _SYSTEMD_UNIT=pellux@cam.service SYSLOG_IDENTIFIER=pellux | grep -cxF "$stopped") \
$(unit_value ActiveState) \
$(($(newer) > 0)) $([ "$(unit_value MainPID)" != "$first" ] && echo restarted)" \
  "1 active 1 restarted"
touch "$WORK/sampled"
wait "$SAMPLER"
read -r control elsewhere unit <"$WORK/samples"
check "the sampler sees a password on pellux's command line before it is hidden" "$control" 1
check "no command line shows it at two starts of the unit" "$elsewhere $((unit >= 2))" "0 1"

inside systemctl stop pellux@cam
check "systemctl stop ends the run cleanly" \
  "$(unit_value ActiveState) $(unit_value Result) $(ls -A "$frames" | grep -c '^\.pellux-')" \
  "inactive success 0"

inside systemctl start pellux@cam
wait_for 10 active
before=$(unit_value MainPID)
inside env DEBIAN_FRONTEND=noninteractive apt-get install --reinstall -y -q "/mnt/deb/$deb" \
  >>"$WORK/apt.log" 2>&1
after=$(unit_value MainPID)
check "reinstalling restarts the instance" \
  "$(unit_value ActiveState) $([ "$after" != "$before" ] && [ "$after" != 0 ] && echo new)" \
  "active new"
inside env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q pellux >>"$WORK/apt.log" 2>&1
check "removing the package stops it" \
  "$(unit_value ActiveState) $(inside sh -c 'cat /proc/[0-9]*/cmdline' | tr '\0' '\n' |
    grep -c '^/usr/bin/pellux$')" "inactive 0"

# pellux's own lines alone in the journal, and the password in none.
inside journalctl --sync
check "the unit's journal holds pellux's lines alone" \
  "$(journal _SYSTEMD_UNIT=pellux@cam.service | grep -vxF -e "$stopped" \
    -e 'Could not initialize capturing...' -e "$SHOWN: no answer within 10 s")" ""
whole=$(journal)
check "the journal never shows the password" "$([[ $whole == *"$PASSWORD"* ]] && echo shown)" ""
finish
