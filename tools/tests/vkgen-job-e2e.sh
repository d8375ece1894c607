#!/bin/bash
# End-to-end run of vkgen-job on small fixture files: exit codes, stdout and
# stderr. Usage: vkgen-job-e2e.sh PATH/TO/vkgen-job (KEEP=1 keeps the work
# folder for a look after a failure)
set -u
JOB=$(readlink -f "${1:?usage: $0 PATH/TO/vkgen-job}")
[ -x "$JOB" ] || { echo "no vkgen-job at $1"; exit 1; }
WORK=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
FAILURES=0

fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

# run EXPECTED_RC ARGS...: runs the tool, keeps stdout in out.txt and stderr
# in err.txt, checks the exit code.
run() {
    local want=$1
    shift
    "$JOB" "$@" >out.txt 2>err.txt
    local got=$?
    [ "$got" -eq "$want" ] || fail "vkgen-job $* exited $got, expected $want (stderr: $(cat err.txt))"
}

has_line() { grep -qxF -- "$2" "$1" || fail "$1 lacks the line: $2"; }
lacks_text() { ! grep -qF -- "$2" "$1" || fail "$1 should not contain: $2"; }

# Fixtures. kf8.hex: 4 + 3 flash bytes and the KF8 configuration word in the
# option window 0x400E..0x4011 of a 16 KB part.
printf ':0400000012345678E8\r\n:03001000010203E7\r\n:04400E00F43BAA5580\r\n:00000001FF\r\n' >kf8.hex
# bad.hex: line 2 has no record mark; line 3 would load one byte at 0x20.
printf ':020000001234B8\nX00000001FF\n:0100200009D6\n:00000001FF\n' >bad.hex
printf '\x11\x22\x33\x44' >eep.bin
printf ':010030007758\n:00000001FF\n' >more.hex

# --- chips
run 0 chips
[ "$(wc -l <out.txt)" -eq 318 ] || fail "chips printed $(wc -l <out.txt) models, expected 318"
run 0 chips --family kf8
[ "$(wc -l <out.txt)" -eq 112 ] || fail "chips --family kf8 printed $(wc -l <out.txt) models"
[ "$(head -1 out.txt)" = KF8A100ENG ] || fail "first KF8 model is $(head -1 out.txt)"
run 0 chips --family KF32
[ "$(tail -1 out.txt)" = KF32LS500MQV ] || fail "last KF32 model is $(tail -1 out.txt)"
run 2 chips --family Nope
grep -qF 'unknown family "Nope"' err.txt || fail "chips --family Nope: $(cat err.txt)"

# --- chip
run 0 chip KF32A156MQW
has_line out.txt "chipId=0xE103"
has_line out.txt "chipSubId=0xA156"
has_line out.txt "optionEditor=TCfgKF32xxFrm"
run 0 chip KF8L20Z04
has_line out.txt "flashSizeKB=10"
has_line out.txt "OptionStartAddr=0x0000400E"
has_line out.txt "OptionImage[0..3]=FC 3F FF FF"
run 0 chip MC96F8208S
has_line out.txt "pageCount=1"
run 1 chip KF8X999
grep -qF 'unknown chip "KF8X999"' err.txt || fail "chip KF8X999: $(cat err.txt)"
run 2 chip

# --- load
run 0 load --chip KF8F4120SD kf8.hex
cat >want.txt <<'WANT'
Chip "KF8F4120SD" has been selected!
File "kf8.hex" has been loaded!
Chip Option Data = 0x3BF4,0x55AA.
目标文件首地址 = 0x0000.
目标文件尾地址 = 0x0012.
目标文件 ACC32 CheckSum = 0x00000348
目标Flash首地址 = 0x0000.
目标Flash尾地址 = 0x3FFF.
Chip Main Flash ACC32 CheckSum = 0x003FBA21
Main Flash CRC/ACC CheckSum = 0x22F1/0xBA21
WANT
diff want.txt out.txt >/dev/null || fail "load kf8.hex printed: $(cat out.txt)"
[ ! -s err.txt ] || fail "load kf8.hex wrote to stderr: $(cat err.txt)"

run 0 load --chip KF8F4120SD --blank 00 kf8.hex
has_line out.txt "Chip Main Flash ACC32 CheckSum = 0x0000011A"

run 0 load --chip KF8A100ENG --more more.hex --eep eep.bin kf8.hex
has_line out.txt "File \"more.hex\" has been loaded!"
has_line out.txt "目标文件首地址 = 0x0030."
has_line out.txt "EEP Data file of \"eep.bin\" hasn been loaded."
has_line out.txt "EEP Data CRC/ACC CheckSum = 0x13E9/0x7C2E"
# The last file carried no option data: the option line of the image ends the output.
[ "$(tail -1 out.txt)" = "Chip Option Data = 0x3BF4,0x55AA." ] || fail "last line: $(tail -1 out.txt)"

run 0 load --chip KF32A151KQS kf8.hex
has_line out.txt "芯片模式和加密设置为：不加密！NO_SET"

run 1 load --chip KF8F4120SD bad.hex
has_line err.txt "vkgen-job: error: Line 2 Data Error : 1."
# An aborted load loads nothing and reports no checksums.
has_line out.txt "File \"bad.hex\" did not load completely: no image is loaded. Load an object file again before programming or downloading."
lacks_text out.txt "目标文件尾地址"
lacks_text out.txt "Chip Option Data"
run 1 load --chip KF8F4120SD --on-line-error continue bad.hex
has_line out.txt "目标文件尾地址 = 0x0020."

run 1 load --chip KF8F4120SD missing.hex
grep -qF 'missing.hex' err.txt || fail "missing file: $(cat err.txt)"
run 1 load --chip NOPE kf8.hex
run 2 load kf8.hex
run 2 load --chip KF8F4120SD --blank 7F kf8.hex
run 2 load --chip KF8F4120SD --on-line-error maybe kf8.hex

# --- convert, then load the written files back: same checksums.
for out in out.s19 out.hex out.bin; do
    run 0 convert --chip KF8F4120SD kf8.hex "$out"
    [ -s "$out" ] || fail "convert wrote no $out"
    run 0 load --chip KF8F4120SD "$out"
    has_line out.txt "Main Flash CRC/ACC CheckSum = 0x22F1/0xBA21"
done
[ "$(stat -c %s out.bin)" -eq 16384 ] || fail "out.bin has $(stat -c %s out.bin) bytes"
head -1 out.s19 | grep -q '^S123000012345678' || fail "out.s19 starts: $(head -1 out.s19)"
run 0 convert --chip KF8F4120SD --format hex kf8.hex out.image
head -1 out.image | grep -q '^:1000000012345678' || fail "out.image starts: $(head -1 out.image)"
run 2 convert --chip KF8F4120SD kf8.hex out.image
run 1 convert --chip KF8F4120SD bad.hex bad-out.hex
[ ! -e bad-out.hex ] || fail "convert wrote a file after a line error"

# --- help
for command in "" chips chip load convert; do
    run 0 $command --help
    grep -q '^Usage: vkgen-job' out.txt || fail "vkgen-job $command --help: $(head -1 out.txt)"
done
run 2 frobnicate
run 0 --version
grep -qE '^vkgen-job [0-9]+\.[0-9]+\.[0-9]+$' out.txt || fail "vkgen-job --version: $(cat out.txt)"

# --- ports, on a fake sysfs and /dev: an FTDI adapter whose device node is
# a pseudo-terminal (so it can be opened and its speed read back) and a
# CH341 adapter whose node is a plain file.
usb=$WORK/sys/devices/pci0000:00/usb1
mkdir -p "$WORK/sys/class/tty" "$WORK/sys/bus/drivers/ftdi_sio" "$WORK/sys/bus/drivers/ch341" \
         "$WORK/fakedev/serial/by-id" "$WORK/fakedev/serial/by-path"
for tty in ttyUSB0:1-2:ftdi_sio:A50285BI ttyUSB1:1-3:ch341:; do
    IFS=: read -r name socket driver serial <<<"$tty"
    mkdir -p "$usb/$socket/$socket:1.0/$name/tty/$name"
    echo 0403 >"$usb/$socket/idVendor"
    [ -n "$serial" ] && echo "$serial" >"$usb/$socket/serial"
    ln -s "$WORK/sys/bus/drivers/$driver" "$usb/$socket/$socket:1.0/$name/driver"
    ln -s ../.. "$usb/$socket/$socket:1.0/$name/tty/$name/device"
    ln -s "$usb/$socket/$socket:1.0/$name/tty/$name" "$WORK/sys/class/tty/$name"
done
python3 -c 'import os, pty, time; m, s = pty.openpty(); print(os.ttyname(s), flush=True); time.sleep(60)' >pty.txt &
holder=$!
for _ in $(seq 100); do [ -s pty.txt ] && break; sleep 0.05; done
ln -s "$(cat pty.txt)" "$WORK/fakedev/ttyUSB0"
: >"$WORK/fakedev/ttyUSB1"
by_id=usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
ln -s ../../ttyUSB0 "$WORK/fakedev/serial/by-id/$by_id"
ln -s ../../ttyUSB1 "$WORK/fakedev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"
run 0 ports --sysfs "$WORK/sys" --dev "$WORK/fakedev"
has_line out.txt "$WORK/fakedev/ttyUSB0"
has_line out.txt "  by-id:    $WORK/fakedev/serial/by-id/$by_id"
has_line out.txt "  driver:   ftdi_sio"
has_line out.txt "  serial:   A50285BI"
has_line out.txt "  state:    free"
has_line out.txt "  speed:    1000000 baud"
has_line out.txt "  by-path:  $WORK/fakedev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"
has_line out.txt "  driver:   ch341 (listed only through ConfigVkg.ini)"
has_line out.txt "  state:    not a serial port"
run 0 ports --json --sysfs "$WORK/sys" --dev "$WORK/fakedev"
[ "$(wc -l <out.txt)" -eq 2 ] || fail "ports --json printed $(wc -l <out.txt) lines, expected 2"
grep -qF '"serial":"A50285BI"' out.txt || fail "ports --json: $(head -1 out.txt)"
grep -qF '"baud":1000000' out.txt || fail "ports --json: $(head -1 out.txt)"
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
run 0 ports --sysfs "$WORK/none"
has_line out.txt "no USB serial port found under $WORK/none/class/tty"
run 2 ports --frob

# --- keygen, project seal, project show of a sealed job
run 0 project create kf8.hex --chip KF8F4156QP -o plain.pmw
run 0 project show plain.pmw
acc32=$(sed -n 's/^flashAcc32=0x//p' out.txt)
run 0 keygen -o eng --name "Wang Lei"
[ "$(stat -c %a eng)" = 600 ] || fail "keygen: the secret key has mode $(stat -c %a eng)"
tr -d '\r' <eng.pub >eng.pub.txt
has_line eng.pub.txt "name=Wang Lei"
keyid=$(sed -n 's/^keyId=//p' out.txt)
[ ${#keyid} -eq 16 ] || fail "keygen printed key id \"$keyid\""
cp eng eng.before
run 1 keygen -o eng
grep -qF '"eng" exists already' err.txt || fail "keygen over an existing key: $(cat err.txt)"
cmp -s eng eng.before || fail "keygen changed an existing key"
run 0 keygen -o other
# The password file: one final line end is not part of the password.
printf 'line-7-engineer\n' >pw.txt
printf '\n' >pw-empty.txt
run 0 project seal plain.pmw --key eng -o sealed.pmw --password-file pw.txt --ask-checksum
has_line out.txt "checksum=$acc32"
has_line out.txt "keyId=$keyid"
cmp -s plain.pmw <(head -c "$(stat -c %s plain.pmw)" sealed.pmw) || fail "sealing changed the project's bytes"
# seal_refused FILE TEXT ARGS...: seal fails with TEXT on stderr and writes nothing.
seal_refused() {
    local text=$1
    shift
    rm -f refused.pmw
    run 1 project seal "$@" -o refused.pmw
    grep -qF -- "$text" err.txt || fail "project seal $*: $(cat err.txt)"
    [ ! -e refused.pmw ] || fail "project seal $* wrote refused.pmw"
}
seal_refused "Cannot open file \"missing.txt\"" plain.pmw --key eng --password-file missing.txt
seal_refused "holds no password" plain.pmw --key eng --password-file pw-empty.txt
seal_refused "the job is sealed already" sealed.pmw --key eng --password-file pw.txt
seal_refused "Not Valid Tarnix Project File!" kf8.hex --key eng --password-file pw.txt
seal_refused "is no key file of this kind" plain.pmw --key eng.pub --password-file pw.txt
seal_refused "give --password-file F" plain.pmw --key eng </dev/null
seal_refused "(\"添加序列号功能\"), which are off" plain.pmw --key eng --password-file pw.txt --serial-numbers
run 0 project create kf8.hex --chip KF8F4156QP --sn on -o numbered.pmw
run 0 project seal numbered.pmw --key eng -o numbered-sealed.pmw --password-file pw.txt --serial-numbers
has_line out.txt "serialNumbers=on"
# Shown against the program directory's trusted keys.
mkdir -p station/trusted-keys
run 1 project show sealed.pmw --home station
# Untrusted, the name in the seal is only the signer's claim.
has_line out.txt "signerClaims=Wang Lei"
! grep -q '^sealedBy=' out.txt || fail "an untrusted seal names who sealed it"
has_line out.txt "askChecksum=on"
has_line out.txt "serialNumbers=off"
grep -qF "seal=refused: the job is sealed with key $keyid" out.txt || fail "untrusted seal: $(tail -1 out.txt)"
cp eng.pub station/trusted-keys/
run 0 project show sealed.pmw --home station
has_line out.txt "seal=verified"
has_line out.txt "sealedBy=Wang Lei"
has_line out.txt "checksum=$acc32"
run 0 project show plain.pmw --home station
has_line out.txt "sealed=no"
printf 'garbage' >station/trusted-keys/broken.pub
cp sealed.pmw edited.pmw
printf '\x01' | dd of=edited.pmw bs=1 seek=5000 conv=notrunc status=none
run 1 project show edited.pmw --home station
grep -qF "signature does not match" err.txt || fail "edited sealed job: $(cat err.txt)"
run 0 project seal plain.pmw --key other -o other.pmw --password-file pw.txt
# A job whose seal does not hold never reaches a programmer.
for command in download program; do
    run 1 $command edited.pmw --home station
    grep -qF "Sealed job refused: signature does not match" err.txt || fail "$command of an edited sealed job: $(cat err.txt)"
    run 1 $command other.pmw --home station
    grep -qF "Sealed job refused: the job is sealed with key" err.txt || fail "$command of an untrusted sealed job: $(cat err.txt)"
done
run 1 project show other.pmw --home station
grep -qF "broken.pub" out.txt || fail "a broken .pub is not named: $(tail -1 out.txt)"
# A program directory other users can write: no job reaches a programmer,
# and the reason names the folder.
cp -r station shared-station
chmod 777 shared-station
for command in download program serve; do
    run 1 $command sealed.pmw --home shared-station
    grep -qF "this station does not produce: the program directory" err.txt || fail "$command in a shared program directory: $(cat err.txt)"
done
run 0 project seal --help
grep -qF "one final line end" out.txt || fail "project seal --help does not say how the password file is read"

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed"
    exit 1
fi
echo "vkgen-job end to end: all checks passed"
