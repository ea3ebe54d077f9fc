#!/usr/bin/env bash
# Runs TRILVX.COM in Debian's DOSBox, headless, on an emulated 386 with the
# real DOS and BIOS services, and holds it against the Linux build:
#
#   sample      examples/DEMO.MP2 gives a DEMO.WAV byte-identical to the Linux
#               program's, the same printed text (but for the decoding time),
#               exit code 0
#   streams     so does every stream in tests/fixtures, in one DOSBox session
#   damaged     so do damaged streams: garbage between two frames and a frame
#               cut short, and the printed text has the SKIPPED line; and the
#               sample with its byte 8 turned over, whose first frame's data
#               runs into the second frame's header: all 593 frames, no
#               SKIPPED line
#   tagged      examples/DEMO.MP2 behind an ID3v2.3 tag, and behind an
#               ID3v2.4 tag with a footer larger than a read of the input:
#               DEMO.WAV byte-identical to the untagged stream's on Linux,
#               the printed text the Linux program's on the tagged stream
#   no-input    without DEMO.MP2: the banner and the file message, exit code
#               1, an existing DEMO.WAV left as it was
#   bad-header  a stereo first header: the invalid-data message, exit code 1,
#               no DEMO.WAV
#   no-output   DEMO.WAV cannot be created (a directory has its name): the
#               information block and the data message, exit code 1
#   low-memory  LOADFIX leaving less than 150K: the memory message, exit code 1
#   enough-memory  LOADFIX leaving a little more than 150K: a full decode
#   memory-boundary  with exactly 9,442 free paragraphs the program runs, with
#               9,441 it gives the memory message (memory held by a resident
#               test tool, measured by another); what DOSBox's MEM shows then
#   document    TRILVX.DOC's figures for TRILVX.COM: its size, the memory it
#               keeps, the largest executable program size it needs, and
#               what DOSBox's MEM shows (as memory-boundary found it)
#   start-8086  the code up to the processor check is 8086 code only
#   only-386    the whole program holds no instruction that came after the 386
#   processor-class  TRILVX.COM's start-up code, linked in front of a probe,
#               finds class 3 on DOSBox's 486 and 2 or more on its 386
#   screen-summary  after a run the text buffer holds what the Linux
#               program's screen holds: the summary where the bar was
#   screen-stopped  a disk that fills up part-way: the screen is the Linux
#               program's on a disk that holds as much, the bar as far as it
#               got and the data message below it
#   screen-redirected  the output sent to a file and to NUL: the screen and
#               the cursor as a program that prints nothing leaves them, the
#               file the Linux program's text
#
# Prints one PASS or FAIL line per case and a closing count, and exits
# non-zero on any failure.
#
# usage: tests/dos/run-dos-tests.sh [CASE...]
#   CASE           the cases to run, in the order given (default: all);
#                  document takes its MEM figure from memory-boundary, so
#                  "memory-boundary document" checks the document
#   DOS_BUILD      build folder of the DOS program     (default build-dos)
#   NATIVE_BUILD   build folder of the Linux program   (default build-dos-native)
#   DOSBOX_TIMEOUT seconds one DOSBox session may take (default 300)
#   KEEP_WORK=1    keep the folders DOSBox ran in, and say where they are
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
DOS_BUILD="${DOS_BUILD:-build-dos}"
NATIVE_BUILD="${NATIVE_BUILD:-build-dos-native}"
DOSBOX_TIMEOUT="${DOSBOX_TIMEOUT:-300}"

all_cases=(start-8086 only-386 processor-class no-input bad-header no-output low-memory
    enough-memory memory-boundary document sample streams damaged tagged screen-summary screen-stopped
    screen-redirected)
selected=("$@")
[[ $# -gt 0 ]] || selected=("${all_cases[@]}")
for name in "${selected[@]}"; do
    [[ " ${all_cases[*]} " == *" $name "* ]] || {
        echo "run-dos-tests: no case $name (cases: ${all_cases[*]})" >&2
        exit 2
    }
done

for tool in dosbox cmake iconv objdump timeout; do
    command -v "$tool" >/dev/null || { echo "run-dos-tests: $tool is missing" >&2; exit 2; }
done

# --- the two programs ---------------------------------------------------------

echo "Building the DOS program in $DOS_BUILD and the Linux program in $NATIVE_BUILD"
if [[ -e "$DOS_BUILD/CMakeCache.txt" ]]; then
    cmake -S . -B "$DOS_BUILD" >/dev/null
else
    cmake -S . -B "$DOS_BUILD" --toolchain cmake/dos-386.cmake >/dev/null
fi
cmake --build "$DOS_BUILD" >/dev/null
if [[ -e "$NATIVE_BUILD/CMakeCache.txt" ]]; then
    cmake -S . -B "$NATIVE_BUILD" >/dev/null
else
    cmake -S . -B "$NATIVE_BUILD" -DCMAKE_BUILD_TYPE=Release -DTRILVX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$NATIVE_BUILD" --target trilvx screen_reference --parallel "$(nproc)" >/dev/null
COM="$root/$DOS_BUILD/TRILVX.COM"
SCRDUMP="$root/$DOS_BUILD/SCRDUMP.COM"
ELF="$root/$DOS_BUILD/trilvx.elf"
NATIVE="$root/$NATIVE_BUILD/trilvx"
REFERENCE="$root/$NATIVE_BUILD/tests/dos/screen_reference"

work="$(mktemp -d)"
if [[ "${KEEP_WORK:-0}" == 1 ]]; then
    echo "Work folders are kept in $work"
else
    trap 'rm -rf "$work"' EXIT
fi
export HOME="$work"  # DOSBox writes its default settings file under $HOME
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# SCRDUMP.COM, the tool that saves the text screen (8086 code, no linker script).
clang -m16 -march=i386 -c tests/dos/scrdump.S -o "$work/scrdump.o"
ld.lld -e _start -Ttext=0x100 --oformat binary -o "$SCRDUMP" "$work/scrdump.o"

MIN_PARAGRAPHS=9442  # the program's memory threshold, 151,072 bytes

passed=0
failed=0
pass() {
    echo "PASS $1"
    passed=$((passed + 1))
}
fail() {
    echo "FAIL $1: $2"
    failed=$((failed + 1))
}

# --- running the programs -----------------------------------------------------

# A batch file that runs TRILVX.COM with its output redirected to NAME.OUT and
# writes its exit code (0, 1, or OTHER) to NAME.RC.
write_run_batch() {
    local folder="$1"
    printf '%s\r\n' \
        '@ECHO OFF' \
        'TRILVX.COM > %1.OUT' \
        'IF ERRORLEVEL 2 GOTO OTHER' \
        'IF ERRORLEVEL 1 GOTO ONE' \
        'ECHO 0 > %1.RC' \
        'GOTO END' \
        ':ONE' \
        'ECHO 1 > %1.RC' \
        'GOTO END' \
        ':OTHER' \
        'ECHO OTHER > %1.RC' \
        ':END' >"$folder/RUN.BAT"
}

# run_dos FOLDER COMMAND...: one DOSBox session with FOLDER mounted as C:,
# the DOS commands given run one after another, then DOSBox ends.
run_dos() {
    local folder="$1"
    shift
    cp "$COM" "$folder/TRILVX.COM"
    write_run_batch "$folder"
    {
        printf '%s\n' '[sdl]' 'output=surface' 'usescancodes=false'
        printf '%s\n' '[dosbox]' 'machine=svga_s3' 'memsize=16'
        printf '%s\n' '[cpu]' 'core=normal' "cputype=${CPUTYPE:-386}" 'cycles=max'
        printf '%s\n' '[mixer]' 'nosound=true'
        printf '%s\n' '[speaker]' 'pcspeaker=false' 'tandy=off' 'disney=false'
        printf '%s\n' '[sblaster]' 'sbtype=none' '[gus]' 'gus=false' '[midi]' 'mpu401=none'
        printf '%s\n' '[dos]' 'xms=true' 'ems=true' 'umb=true'
        printf '%s\n' '[autoexec]' "mount c \"$folder\"" 'c:'
        printf '%s\n' "$@"
        printf '%s\n' 'exit'
    } >"$work/dosbox.conf"
    if ! timeout "$DOSBOX_TIMEOUT" dosbox -conf "$work/dosbox.conf" -noconsole \
        >"$folder/dosbox.log" 2>&1; then
        echo "DOSBox did not end normally within ${DOSBOX_TIMEOUT}s (see $folder/dosbox.log)" \
            >"$folder/dosbox.failed"
    fi
}

# run_native FOLDER NAME: the Linux program in FOLDER, its printed text turned
# back into code page 437 in NAME.OUT and its exit code in NAME.RC.
run_native() {
    local folder="$1" name="$2" code=0
    (cd "$folder" && "$NATIVE" >"$name.utf8" </dev/null) || code=$?
    iconv -f UTF-8 -t CP437 "$folder/$name.utf8" >"$folder/$name.OUT"
    echo "$code" >"$folder/$name.RC"
}

# The decoding time is the one part of the printed text that differs.
without_time() {
    LC_ALL=C sed -E 's/( DECOMP TIME: )[0-9]{2}:[0-9]{2}\.[0-9]{2}/\1--:--.--/' "$1"
}

exit_code() { tr -d ' \r\n' <"$1" 2>/dev/null || echo missing; }

# check_dos_run CASE FOLDER NAME: DOSBox ended and the batch file wrote
# NAME.OUT and NAME.RC. Says FAIL and returns 1 otherwise.
check_dos_run() {
    if [[ -e "$2/dosbox.failed" ]]; then
        fail "$1" "$(cat "$2/dosbox.failed")"
        return 1
    fi
    if [[ ! -e "$2/$3.OUT" || ! -e "$2/$3.RC" ]]; then
        fail "$1" "the DOS run left no $3.OUT or $3.RC (see $2/dosbox.log)"
        return 1
    fi
}

# --- cases ----------------------------------------------------------------------

# A stream decodes in both programs to the same bytes, the same text and exit
# code 0. STREAM is copied in as DEMO.MP2.
case_sample() {
    local dos="$work/sample" native="$work/sample-native"
    mkdir -p "$dos" "$native"
    cp examples/DEMO.MP2 "$dos/DEMO.MP2"
    cp examples/DEMO.MP2 "$native/DEMO.MP2"
    run_dos "$dos" 'CALL RUN.BAT RUN'
    run_native "$native" RUN
    check_dos_run sample "$dos" RUN || return 0
    if [[ "$(exit_code "$dos/RUN.RC")" != 0 || "$(exit_code "$native/RUN.RC")" != 0 ]]; then
        fail sample "exit codes DOS $(exit_code "$dos/RUN.RC"), Linux $(exit_code "$native/RUN.RC")"
    elif [[ ! -s "$native/DEMO.WAV" ]]; then
        fail sample "the Linux program wrote no DEMO.WAV"
    elif ! cmp -s "$dos/DEMO.WAV" "$native/DEMO.WAV"; then
        fail sample "DEMO.WAV differs: $(cmp "$dos/DEMO.WAV" "$native/DEMO.WAV" 2>&1 | head -1)"
    elif ! cmp -s <(without_time "$dos/RUN.OUT") <(without_time "$native/RUN.OUT"); then
        fail sample "the printed text differs from the Linux program's"
    else
        pass "sample ($(wc -c <"$dos/DEMO.WAV") bytes of DEMO.WAV, identical)"
    fi
}

# Every test stream in one DOSBox session: each is copied to DEMO.MP2,
# decoded, and its DEMO.WAV kept as Snn.WAV.
case_streams() {
    local dos="$work/streams" native="$work/streams-native" n=0 name
    mkdir -p "$dos" "$native"
    local commands=() names=()
    for stream in tests/fixtures/*.mp2; do
        n=$((n + 1))
        name="$(printf 'S%02d' "$n")"
        names+=("$name:$(basename "$stream")")
        cp "$stream" "$dos/$name.MP2"
        commands+=("COPY $name.MP2 DEMO.MP2 > NUL" "CALL RUN.BAT $name"
            "IF EXIST DEMO.WAV COPY DEMO.WAV $name.WAV > NUL" "IF EXIST DEMO.WAV DEL DEMO.WAV")
    done
    if [[ $n -eq 0 ]]; then
        fail streams "no stream in tests/fixtures"
        return 0
    fi
    run_dos "$dos" "${commands[@]}"
    local bad=()
    for entry in "${names[@]}"; do
        name="${entry%%:*}"
        local stream="tests/fixtures/${entry#*:}" one="$native/$name"
        mkdir -p "$one"
        cp "$stream" "$one/DEMO.MP2"
        run_native "$one" RUN
        if [[ -e "$dos/dosbox.failed" || ! -e "$dos/$name.RC" ]]; then
            bad+=("${entry#*:} (no result)")
        elif [[ "$(exit_code "$dos/$name.RC")" != "$(exit_code "$one/RUN.RC")" ]]; then
            bad+=("${entry#*:} (exit code $(exit_code "$dos/$name.RC"))")
        elif ! cmp -s "$dos/$name.WAV" "$one/DEMO.WAV"; then
            bad+=("${entry#*:} (DEMO.WAV differs)")
        elif ! cmp -s <(without_time "$dos/$name.OUT") <(without_time "$one/RUN.OUT"); then
            bad+=("${entry#*:} (printed text differs)")
        fi
    done
    if [[ ${#bad[@]} -gt 0 ]]; then
        fail streams "${#bad[@]} of $n: ${bad[*]}"
    else
        pass "streams ($n test streams, each DEMO.WAV identical)"
    fi
}

# Damaged streams in one DOSBox session: DEMO.MP2 with 37 bytes of garbage
# after frame 100, and with frame 50 cut to 70 bytes. Each decodes as the
# Linux program decodes it, and both show the bytes passed over.
# run_streams DOS NATIVE NAME...: each DOS/NAME.MP2 as DEMO.MP2, in one
# DOSBox session in DOS (which leaves NAME.OUT, NAME.RC and NAME.WAV there)
# and in the Linux program in NATIVE/NAME.
run_streams() {
    local dos="$1" native="$2" commands=() name
    shift 2
    for name in "$@"; do
        commands+=("COPY $name.MP2 DEMO.MP2 > NUL" "CALL RUN.BAT $name"
            "IF EXIST DEMO.WAV COPY DEMO.WAV $name.WAV > NUL" "IF EXIST DEMO.WAV DEL DEMO.WAV")
    done
    run_dos "$dos" "${commands[@]}"
    for name in "$@"; do
        mkdir -p "$native/$name"
        cp "$dos/$name.MP2" "$native/$name/DEMO.MP2"
        run_native "$native/$name" RUN
    done
}

# stream_run_fault DOS ONE NAME WAV: what is wrong with the runs of NAME that
# run_streams made, DOS's in DOS and Linux's in ONE: either did not end with
# exit code 0, DOS's DEMO.WAV is not WAV, or the texts printed differ.
# Prints nothing when all is right.
stream_run_fault() {
    local dos="$1" one="$2" name="$3" wav="$4"
    if [[ -e "$dos/dosbox.failed" || ! -e "$dos/$name.RC" ]]; then
        echo "no result"
    elif [[ "$(exit_code "$dos/$name.RC")" != 0 || "$(exit_code "$one/RUN.RC")" != 0 ]]; then
        echo "exit codes DOS $(exit_code "$dos/$name.RC"), Linux $(exit_code "$one/RUN.RC")"
    elif ! cmp -s "$dos/$name.WAV" "$wav"; then
        echo "DEMO.WAV differs"
    elif ! cmp -s <(without_time "$dos/$name.OUT") <(without_time "$one/RUN.OUT"); then
        echo "printed text differs"
    fi
}

case_damaged() {
    local dos="$work/damaged" native="$work/damaged-native" frame=144
    mkdir -p "$dos" "$native"
    {
        head -c $((100 * frame)) examples/DEMO.MP2
        printf 'garbage that is no frame: 0123456789A'
        tail -c +$((100 * frame + 1)) examples/DEMO.MP2
    } >"$dos/D01.MP2"
    {
        head -c $((50 * frame + 70)) examples/DEMO.MP2
        tail -c +$((51 * frame + 1)) examples/DEMO.MP2
    } >"$dos/D02.MP2"
    {
        head -c 8 examples/DEMO.MP2
        printf '\043' # 0x22 turned over in its lowest bit
        tail -c +10 examples/DEMO.MP2
    } >"$dos/D03.MP2"
    local name why bad=()
    run_streams "$dos" "$native" D01 D02 D03
    for name in D01 D02 D03; do
        why="$(stream_run_fault "$dos" "$native/$name" "$name" "$native/$name/DEMO.WAV")"
        if [[ -n $why ]]; then
            bad+=("$name ($why)")
        elif [[ $name == D03 ]]; then
            if grep -aq 'SKIPPED' "$dos/$name.OUT" ||
                ! grep -aq '^      FRAMES: 593            '$'\r''$' "$dos/$name.OUT"; then
                bad+=("$name (not 593 frames without a SKIPPED line)")
            fi
        elif ! grep -aq '^     SKIPPED: [1-9][0-9]*            '$'\r''$' "$dos/$name.OUT"; then
            bad+=("$name (no SKIPPED line)")
        fi
    done
    if [[ ${#bad[@]} -gt 0 ]]; then
        fail damaged "${bad[*]}"
    else
        pass "damaged (3 damaged streams, each DEMO.WAV and text as on Linux, bytes skipped shown, none lost after a header the data ran into)"
    fi
}

# id3v2_tag VERSION SIZE FLAGS: an ID3v2 tag of that major version whose
# header states SIZE bytes after it (a title frame, then zeros), and the
# footer that flag 0x10 announces.
id3v2_tag() {
    local version=$1 size=$2 flags=$3 header
    header="$(printf '\\x%02x' "$version" 0 "$flags" $((size >> 21 & 127)) \
        $((size >> 14 & 127)) $((size >> 7 & 127)) $((size & 127)))"
    printf "ID3$header"
    printf 'TIT2\x00\x00\x00\x05\x00\x00\x03DEMO'
    head -c $((size - 15)) /dev/zero
    if ((flags & 16)); then printf "3DI$header"; fi
}

case_tagged() {
    local dos="$work/tagged" native="$work/tagged-native" plain="$work/tagged-plain"
    mkdir -p "$dos" "$native" "$plain"
    { id3v2_tag 3 2048 0; cat examples/DEMO.MP2; } >"$dos/T01.MP2"
    { id3v2_tag 4 70000 16; cat examples/DEMO.MP2; } >"$dos/T02.MP2"
    cp examples/DEMO.MP2 "$plain/DEMO.MP2"
    run_native "$plain" RUN
    local name why bad=()
    run_streams "$dos" "$native" T01 T02
    for name in T01 T02; do
        # The DEMO.WAV of the stream without its tag.
        why="$(stream_run_fault "$dos" "$native/$name" "$name" "$plain/DEMO.WAV")"
        [[ -z $why ]] || bad+=("$name ($why)")
    done
    if [[ ${#bad[@]} -gt 0 ]]; then
        fail tagged "${bad[*]}"
    else
        pass "tagged (2 tagged streams, each DEMO.WAV the untagged stream's, text as on Linux)"
    fi
}

# check_failed_run CASE DOS NATIVE MESSAGE: the run in DOS ended with exit
# code 1, printed what the Linux program printed in NATIVE, and MESSAGE is in
# it. Reports the failure and returns 1 otherwise.
check_failed_run() {
    local name="$1" dos="$2" native="$3" message="$4"
    if [[ "$(exit_code "$dos/RUN.RC")" != 1 ]]; then
        fail "$name" "exit code $(exit_code "$dos/RUN.RC"), expected 1"
    elif ! cmp -s "$dos/RUN.OUT" "$native/RUN.OUT"; then
        fail "$name" "the printed text differs from the Linux program's"
    elif ! LC_ALL=C grep -q -F "$message" "$dos/RUN.OUT"; then
        fail "$name" "no message \"$message\""
    else
        return 0
    fi
    return 1
}

# No DEMO.MP2: banner and file message, exit code 1, DEMO.WAV untouched.
case_no_input() {
    local dos="$work/no-input" native="$work/no-input-native"
    mkdir -p "$dos" "$native"
    printf 'left alone\r\n' >"$dos/DEMO.WAV"
    run_dos "$dos" 'CALL RUN.BAT RUN'
    run_native "$native" RUN
    check_dos_run no-input "$dos" RUN || return 0
    check_failed_run no-input "$dos" "$native" '*** File error!  Program aborted ***' || return 0
    if [[ "$(cat "$dos/DEMO.WAV")" != $'left alone\r' ]]; then
        fail no-input "DEMO.WAV was changed"
    else
        pass "no-input (banner and file message, exit code 1)"
    fi
}

# A first header that says stereo: the four-line message, no DEMO.WAV.
case_bad_header() {
    local dos="$work/bad-header" native="$work/bad-header-native"
    mkdir -p "$dos" "$native"
    # examples/DEMO.MP2 with the mode bits of its first header set to stereo.
    { printf '\xFF\xFD\x18\x00'; tail -c +5 examples/DEMO.MP2; } >"$dos/DEMO.MP2"
    cp "$dos/DEMO.MP2" "$native/DEMO.MP2"
    run_dos "$dos" 'CALL RUN.BAT RUN'
    run_native "$native" RUN
    check_dos_run bad-header "$dos" RUN || return 0
    check_failed_run bad-header "$dos" "$native" \
        '*** Invalid data error!  Program aborted          ***' || return 0
    if [[ -e "$dos/DEMO.WAV" ]]; then
        fail bad-header "DEMO.WAV was created"
    else
        pass "bad-header (invalid-data message, exit code 1)"
    fi
}

# A directory named DEMO.WAV: DOS refuses to create the file, and the run
# stops after the information block with the data message.
case_no_output() {
    local dos="$work/no-output" native="$work/no-output-native"
    mkdir -p "$dos/DEMO.WAV" "$native/DEMO.WAV"
    cp tests/fixtures/tones-32k-32kbps.mp2 "$dos/DEMO.MP2"
    cp tests/fixtures/tones-32k-32kbps.mp2 "$native/DEMO.MP2"
    run_dos "$dos" 'CALL RUN.BAT RUN'
    run_native "$native" RUN
    check_dos_run no-output "$dos" RUN || return 0
    check_failed_run no-output "$dos" "$native" '*** DATA ERROR!  Program aborted ***' || return 0
    pass "no-output (information block and data message, exit code 1)"
}

# LOADFIX without a program keeps the memory it takes until DOSBox ends.
# DOSBox starts with 632K of free conventional memory; TRILVX.COM keeps at
# most 64K of it for itself.
case_low_memory() {
    local dos="$work/low-memory"
    mkdir -p "$dos"
    cp examples/DEMO.MP2 "$dos/DEMO.MP2"
    run_dos "$dos" 'LOADFIX -500 > NUL' 'CALL RUN.BAT RUN'
    check_dos_run low-memory "$dos" RUN || return 0
    # The banner as the Linux program printed it without DEMO.MP2, then the
    # memory message.
    local file_message=$'\r\n\r\n*** File error!  Program aborted ***\r\n'
    local without_input="$work/no-input-native/RUN.OUT"
    if [[ ! -e "$without_input" ]]; then
        mkdir -p "$work/no-input-native"
        run_native "$work/no-input-native" RUN
    fi
    local banner_size=$(($(wc -c <"$without_input") - ${#file_message}))
    { head -c "$banner_size" "$without_input"
      printf '\r\n\r\n*** Not enough memory available!  150K required ***\r\n'; } >"$work/low-memory.expected"
    if [[ "$(exit_code "$dos/RUN.RC")" != 1 ]]; then
        fail low-memory "exit code $(exit_code "$dos/RUN.RC"), expected 1"
    elif ! cmp -s "$dos/RUN.OUT" "$work/low-memory.expected"; then
        fail low-memory "the printed text is not the banner and the memory message"
    elif [[ -e "$dos/DEMO.WAV" ]]; then
        fail low-memory "DEMO.WAV was created"
    else
        pass "low-memory (LOADFIX -500: memory message, exit code 1)"
    fi
}

# LOADFIX leaving enough: the program runs to the end. 632K - 420K leaves
# 212K, and with TRILVX.COM's own at most 64K taken, more than 150K.
case_enough_memory() {
    local dos="$work/enough-memory" native="$work/enough-memory-native"
    mkdir -p "$dos" "$native"
    cp tests/fixtures/tones-32k-32kbps.mp2 "$dos/DEMO.MP2"
    cp tests/fixtures/tones-32k-32kbps.mp2 "$native/DEMO.MP2"
    run_dos "$dos" 'LOADFIX -420 > NUL' 'CALL RUN.BAT RUN'
    run_native "$native" RUN
    check_dos_run enough-memory "$dos" RUN || return 0
    if [[ "$(exit_code "$dos/RUN.RC")" != 0 ]]; then
        fail enough-memory "exit code $(exit_code "$dos/RUN.RC"), expected 0"
    elif ! cmp -s "$dos/DEMO.WAV" "$native/DEMO.WAV"; then
        fail enough-memory "DEMO.WAV differs from the Linux program's"
    else
        pass "enough-memory (LOADFIX -420: full decode)"
    fi
}

# memory_tool NAME KEEP [-DPROBE]: builds PROBEX.COM or HOLDMEM.COM.
memory_tool() {
    clang -m16 -march=i386 -c "-DKEEP=$2" ${3:+"$3"} tests/dos/memtools.S -o "$work/$1.o"
    ld.lld -e _start -Ttext=0x100 --oformat binary -o "$work/$1.COM" "$work/$1.o"
}

# HOLDMEM.COM stays resident with some paragraphs; PROBEX.COM, which keeps
# as much for itself as TRILVX.COM does, then measures what TRILVX.COM will
# claim. A first session measures, the next two hold just enough memory to
# leave 9,442 and 9,441 paragraphs. DOSBox's MEM runs first in both, and
# what it shows with 9,441 is kept for the document case in
# $work/dosbox-mem-below.
case_memory_boundary() {
    local keep
    keep="$(nm "$ELF" | awk '$3 == "__memory_paragraphs" { print $1 }')"
    if [[ -z "$keep" ]]; then
        fail memory-boundary "no __memory_paragraphs in $ELF"
        return 0
    fi
    keep=$((16#$keep))
    memory_tool PROBEX "$keep" -DPROBE
    local first=1000 folder free held
    memory_tool HOLDMEM "$first"
    folder="$work/memory-measure"
    mkdir -p "$folder"
    cp "$work/PROBEX.COM" "$work/HOLDMEM.COM" "$folder/"
    run_dos "$folder" 'HOLDMEM.COM' 'PROBEX.COM > FREE.TXT'
    free="$(tr -d '\r\n' <"$folder/FREE.TXT" 2>/dev/null || true)"
    if [[ ! "$free" =~ ^[0-9]+$ ]] || ((free < MIN_PARAGRAPHS + 1)); then
        fail memory-boundary "could not measure the free memory (got '$free')"
        return 0
    fi
    local native="$work/memory-boundary-native" results=() shown=()
    mkdir -p "$native"
    cp tests/fixtures/one-frame-32k-32kbps.mp2 "$native/DEMO.MP2"
    run_native "$native" RUN
    for wanted in "$MIN_PARAGRAPHS" "$((MIN_PARAGRAPHS - 1))"; do
        held=$((first + free - wanted))
        memory_tool HOLDMEM "$held"
        folder="$work/memory-$wanted"
        mkdir -p "$folder"
        cp "$work/PROBEX.COM" "$work/HOLDMEM.COM" "$folder/"
        cp tests/fixtures/one-frame-32k-32kbps.mp2 "$folder/DEMO.MP2"
        run_dos "$folder" 'HOLDMEM.COM' 'MEM > MEM.TXT' 'PROBEX.COM > FREE.TXT' 'CALL RUN.BAT RUN'
        check_dos_run memory-boundary "$folder" RUN || return 0
        results+=("$(tr -d '\r\n' <"$folder/FREE.TXT"):$(exit_code "$folder/RUN.RC")")
        shown+=("$(sed -n 's/^ *\([0-9][0-9]*\) Kb free conventional memory.*/\1/p' \
            "$folder/MEM.TXT")")
    done
    local pass_folder="$work/memory-$MIN_PARAGRAPHS" fail_folder="$work/memory-$((MIN_PARAGRAPHS - 1))"
    if [[ "${results[*]}" != "$MIN_PARAGRAPHS:0 $((MIN_PARAGRAPHS - 1)):1" ]]; then
        fail memory-boundary "free paragraphs and exit codes: ${results[*]}, expected" \
            "$MIN_PARAGRAPHS:0 $((MIN_PARAGRAPHS - 1)):1"
    elif ! cmp -s "$pass_folder/DEMO.WAV" "$native/DEMO.WAV"; then
        fail memory-boundary "with $MIN_PARAGRAPHS paragraphs DEMO.WAV differs from the Linux program's"
    elif ! LC_ALL=C grep -q -F '*** Not enough memory available!  150K required ***' \
        "$fail_folder/RUN.OUT"; then
        fail memory-boundary "with $((MIN_PARAGRAPHS - 1)) paragraphs no memory message"
    elif [[ ! "${shown[0]}" =~ ^[0-9]+$ || ! "${shown[1]}" =~ ^[0-9]+$ ]]; then
        fail memory-boundary "DOSBox's MEM showed no free conventional memory (see $fail_folder/MEM.TXT)"
    else
        echo "${shown[1]}" >"$work/dosbox-mem-below"
        pass "memory-boundary ($MIN_PARAGRAPHS free paragraphs run, $((MIN_PARAGRAPHS - 1)) do not; DOSBox's MEM shows ${shown[0]} Kb and ${shown[1]} Kb)"
    fi
}

# TRILVX.DOC against the TRILVX.COM built here (tools/check-doc.sh --dos),
# with the figure DOSBox's MEM showed when the program had one paragraph too
# few.
case_document() {
    local below report="$work/document.txt"
    below="$(cat "$work/dosbox-mem-below" 2>/dev/null || true)"
    if [[ -z "$below" ]]; then
        fail document "no figure of DOSBox's MEM: memory-boundary must pass before it"
    elif tools/check-doc.sh --dos "$DOS_BUILD" --dosbox-mem-below "$below" >"$report"; then
        pass "document (TRILVX.DOC's figures right for $DOS_BUILD/TRILVX.COM)"
    else
        fail document "$(grep -v ' lines, all CR LF' "$report" | sed 's/^[^:]*: //' | paste -sd';')"
    fi
}

# CLASSPRB.COM is start.S with a dosMain that prints the class it found.
# DOSBox lets the alignment-check flag change even when it is told to be a
# 386 (it keeps only the ID flag fixed), so there it says 3 as well; only the
# 486 can be held to one value.
case_processor_class() {
    clang -m16 -march=i386 -c programs/dos/start.S -o "$work/start.o"
    clang -m16 -march=i386 -c tests/dos/classprobe.S -o "$work/classprobe.o"
    ld.lld -T programs/dos/com.ld --build-id=none -o "$work/classprobe.elf" \
        "$work/start.o" "$work/classprobe.o"
    objcopy -O binary "$work/classprobe.elf" "$work/CLASSPRB.COM"
    local results=() folder
    for cpu in 386 486_slow; do
        folder="$work/class-$cpu"
        mkdir -p "$folder"
        cp "$work/CLASSPRB.COM" "$folder/"
        CPUTYPE="$cpu" run_dos "$folder" 'CLASSPRB.COM > CLASS.TXT'
        results+=("$cpu:$(tr -d '\r\n' <"$folder/CLASS.TXT" 2>/dev/null || echo none)")
    done
    case "${results[*]}" in
    "386:class "[23]" 486_slow:class 3") pass "processor-class (${results[*]})" ;;
    *) fail processor-class "${results[*]}, expected 386:class 2 or 3, 486_slow:class 3" ;;
    esac
}

# Everything from the entry point to the processor check (the section
# .dosentry) must run on an 8086: no operand- or address-size prefix, no FS
# or GS, no two-byte opcode, only the instructions listed here.
case_start_8086() {
    local listing="$work/dosentry.txt"
    objdump -d -M i8086 -j .dosentry "$ELF" >"$listing" 2>&1 || true
    local instructions
    instructions="$(awk -F'\t' 'NF >= 3 && $1 ~ /^ *[0-9a-f]+:$/ { print $2 "\t" $3 }' "$listing")"
    if [[ -z "$instructions" ]]; then
        fail start-8086 "no .dosentry section in $ELF"
        return 0
    fi
    local bad
    bad="$(awk -F'\t' '
        { split($2, word, " "); op = word[1]; first = substr($1, 1, 2) }
        first ~ /^(66|67|64|65|0f)$/ { print; next }
        op !~ /^(cld|mov|call|ret|pushf|popf|push|pop|and|or|xor|cmp|test|je|jne|jz|jnz|jmp|int|int3|nop)$/ { print }
    ' <<<"$instructions")"
    if [[ -n "$bad" ]]; then
        fail start-8086 "instructions an 8086 does not have: $(tr '\n\t' '; ' <<<"$bad")"
    elif ! grep -q 'jmp' <<<"$instructions" || ! grep -q 'popf' <<<"$instructions"; then
        fail start-8086 "the flags test is not in .dosentry"
    else
        pass "start-8086 ($(wc -l <<<"$instructions") instructions before the 386 code, all 8086)"
    fi
}

# The compiler may pick instructions of later processors (a byte swap for
# four bytes put together, a conditional move); none may appear anywhere in
# the program, since it must run on a 386.
case_only_386() {
    local listing="$work/program.txt"
    objdump -d -M i8086 "$ELF" >"$listing" 2>&1 || true
    if ! grep -q 'call' "$listing"; then
        fail only-386 "no code disassembled from $ELF"
        return 0
    fi
    local bad
    bad="$(grep -E -w 'bswap|cmov[a-z]*|fcmov[a-z]*|fcomip?|fucomip?|cmpxchg(8b)?|xadd|cpuid|rdtsc|rdmsr|wrmsr|invd|wbinvd|invlpg|popcnt|lzcnt|tzcnt|movbe|sysenter|sysexit|[a-z]*xmm[0-9]*|[a-z]*mm[0-7]' "$listing" | head -5 || true)"
    if [[ -n "$bad" ]]; then
        fail only-386 "instructions a 386 does not have: $(tr '\n\t' '; ' <<<"$bad")"
    else
        pass "only-386 ($(grep -c -E '^ +[0-9a-f]+:' "$listing") instructions, none after the 386)"
    fi
}

# write_screen_batch FOLDER DRIVE: SCREEN.BAT clears the screen, runs
# TRILVX.COM (output not redirected) with DRIVE as the current drive, and
# saves the screen to C:\SCREEN.BIN.
write_screen_batch() {
    cp "$SCRDUMP" "$1/SCRDUMP.COM"
    printf '%s\r\n' '@ECHO OFF' 'CLS' "$2" 'C:\TRILVX.COM' 'C:' 'SCRDUMP.COM' >"$1/SCREEN.BAT"
}

# reference_screen FOLDER [FILE_LIMIT]: the Linux program's screen after a
# run on FOLDER/DEMO.MP2, in FOLDER/SCREEN.BIN (tests/dos/screen_reference).
reference_screen() {
    (cd "$1" && "$REFERENCE" SCREEN.BIN "${@:2}")
}

# check_screen CASE FOLDER MODE [EXPECTED]: check-screen.py on the saved
# screen; its report is kept in FOLDER/screen.txt.
check_screen() {
    local name="$1" folder="$2"
    shift 2
    if [[ -e "$folder/dosbox.failed" ]]; then
        fail "$name" "$(cat "$folder/dosbox.failed")"
    elif [[ ! -e "$folder/SCREEN.BIN" ]]; then
        fail "$name" "no SCREEN.BIN (see $folder/dosbox.log)"
    elif python3 tests/dos/check-screen.py "$folder/SCREEN.BIN" "$@" >"$folder/screen.txt"; then
        pass "$name ($(sed -n 's/^screen: //p' "$folder/screen.txt"))"
    else
        fail "$name" "$(sed -n 's/^screen: //p' "$folder/screen.txt") (screen in $folder/screen.txt)"
    fi
}

# A whole run on the screen: the summary ends up where the bar was, as on
# the Linux program's screen.
case_screen_summary() {
    local dos="$work/screen-summary" native="$work/screen-summary-native"
    mkdir -p "$dos" "$native"
    cp tests/fixtures/speech-32k-32kbps.mp2 "$dos/DEMO.MP2"
    cp tests/fixtures/speech-32k-32kbps.mp2 "$native/DEMO.MP2"
    write_screen_batch "$dos" C:
    run_dos "$dos" 'CALL SCREEN.BAT'
    reference_screen "$native"
    check_screen screen-summary "$dos" linux "$native/SCREEN.BIN"
}

# An empty 360K floppy image (FAT12), made here so that no tool is needed.
make_floppy() {
    python3 - "$1" <<'PYTHON'
import struct, sys
sectors = 720
image = bytearray(sectors * 512)
image[0:3] = b"\xEB\x3C\x90"
image[3:11] = b"TRILVX  "
bpb = struct.pack("<HBHBHHBHHHIIBBBI11s8s", 512, 2, 1, 2, 112, sectors, 0xFD, 2, 9, 2, 0, 0,
                  0, 0, 0x29, 0x7E57D15C, b"NO NAME    ", b"FAT12   ")
image[11:11 + len(bpb)] = bpb
image[510:512] = b"\x55\xAA"
for fat in (1, 3):
    image[fat * 512:fat * 512 + 3] = b"\xFD\xFF\xFF"
open(sys.argv[1], "wb").write(image)
PYTHON
}

# The sample decoded onto a 360K floppy: DEMO.WAV fills the disk part-way
# through the stream, DOS writes less than asked, and the run stops with the
# data message under the bar as far as it was drawn: the Linux program's
# screen when DEMO.WAV can hold no more than DOS wrote of it.
case_screen_stopped() {
    local dos="$work/screen-stopped" native="$work/screen-stopped-native"
    mkdir -p "$dos" "$native"
    cp examples/DEMO.MP2 "$dos/DEMO.MP2"
    cp examples/DEMO.MP2 "$native/DEMO.MP2"
    make_floppy "$dos/FLOPPY.IMG"
    write_screen_batch "$dos" A:
    run_dos "$dos" 'IMGMOUNT A C:\FLOPPY.IMG -t floppy > NUL' 'COPY DEMO.MP2 A:\ > NUL' \
        'CALL SCREEN.BAT' 'COPY A:\DEMO.WAV C:\ > NUL'
    if [[ ! -e "$dos/DEMO.WAV" ]]; then
        fail screen-stopped "no DEMO.WAV on the floppy (see $dos/dosbox.log)"
        return 0
    fi
    reference_screen "$native" "$(wc -c <"$dos/DEMO.WAV")"
    check_screen screen-stopped "$dos" linux "$native/SCREEN.BIN"
}

# The output redirected to a file and to NUL, run from the top of a cleared
# screen and from its bottom row, the screen scrolled: each run leaves the
# screen, cursor included, as a program that prints nothing leaves it, run
# in its place after the same commands; the file holds the Linux program's
# text, and DEMO.WAV is the Linux program's.
case_screen_redirected() {
    local dos="$work/screen-redirected" plain="$work/screen-redirected-plain"
    local native="$work/screen-redirected-native"
    mkdir -p "$dos" "$plain" "$native"
    # NAME:WHERE:TARGET; each run saves the screen to NAME.BIN.
    local runs=(FTOP:top:FTOP.TXT NTOP:top:NUL FBOTTOM:bottom:FBOTTOM.TXT NBOTTOM:bottom:NUL)
    local commands=('@ECHO ON') run name where target
    for run in "${runs[@]}"; do
        IFS=: read -r name where target <<<"$run"
        [[ $where == top ]] && commands+=('CLS') || commands+=('TYPE FILL.TXT')
        commands+=("TRILVX.COM > $target" 'SCRDUMP.COM' "COPY SCREEN.BIN $name.BIN > NUL")
    done
    for folder in "$dos" "$plain"; do
        cp examples/DEMO.MP2 "$SCRDUMP" "$folder/"
        seq -f 'line %g' 30 | sed 's/$/\r/' >"$folder/FILL.TXT"
        printf '%s\r\n' "${commands[@]}" >"$folder/SCREENS.BAT"
    done
    cp examples/DEMO.MP2 "$native/DEMO.MP2"
    run_dos "$dos" 'CALL SCREENS.BAT'
    # The program that prints nothing: MOV AX,4C00h; INT 21h.
    printf '\xB8\x00\x4C\xCD\x21' >"$work/NOTHING.COM"
    COM="$work/NOTHING.COM" run_dos "$plain" 'CALL SCREENS.BAT'
    run_native "$native" RUN
    local bad=() cursors=() folder
    for folder in "$dos" "$plain"; do
        [[ -e "$folder/dosbox.failed" ]] && bad+=("$(cat "$folder/dosbox.failed")")
    done
    for run in "${runs[@]}"; do
        IFS=: read -r name where target <<<"$run"
        if [[ ! -e "$dos/$name.BIN" || ! -e "$plain/$name.BIN" ]]; then
            bad+=("> $target from the $where: no screen saved")
        elif python3 tests/dos/check-screen.py "$dos/$name.BIN" untouched "$plain/$name.BIN" \
            "TRILVX.COM > $target" >"$dos/$name.screen.txt"; then
            cursors+=("$(sed -n "s/^screen: untouched, the cursor at row \([0-9]*\) column \([0-9]*\)/\1,\2/p" "$dos/$name.screen.txt")")
        else
            bad+=("> $target from the $where: $(sed -n 's/^screen: //p' "$dos/$name.screen.txt")")
        fi
        if [[ $target != NUL ]] && ! cmp -s <(without_time "$dos/$target" 2>/dev/null) \
            <(without_time "$native/RUN.OUT"); then
            bad+=("$target is not the Linux program's text")
        fi
    done
    if ! cmp -s "$dos/DEMO.WAV" "$native/DEMO.WAV"; then
        bad+=("DEMO.WAV differs from the Linux program's")
    fi
    if [[ ${#bad[@]} -gt 0 ]]; then
        fail screen-redirected "$(printf '%s; ' "${bad[@]}")screens in $dos/*.screen.txt"
    else
        pass "screen-redirected (to a file and to NUL, from the top and the bottom row: the screen untouched, the cursor at (row,column) ${cursors[*]})"
    fi
}

for name in "${selected[@]}"; do
    "case_${name//-/_}"
done

echo "dos: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
