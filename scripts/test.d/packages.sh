#!/usr/bin/env bash
# The release packages: runs scripts/package.sh, then checks what a user gets.
#   - the zips: exactly the six files (torvane.ini.default, never torvane.ini), the right
#     Windows format, the default profile as the program reads it (UTF-16, every key at its
#     default), the guides (Korean and English) standing alone, the third-party notices;
#   - the Windows programs: import tables against packaging/windows7-imports.txt
#     (scripts/check_imports.sh), the manifest, the package version in the version record
#     and in torvane-cli.exe --version;
#   - the setup scripts as built: "사용설명서 보기", the Korean license page with the English
#     text after it, and the question to close a running TORVANE in setup and uninstall;
#   - the 64-bit setup under Wine in a prefix of its own: a silent install into the default
#     per-user folder and one with /D=, each followed by changed settings and a second
#     install that must keep them, the installed torvane.exe showing its dialog (and, while
#     it runs, a silent setup and uninstall that give up and change nothing), and a
#     silent uninstall that leaves nothing behind but torvane.ini, or with
#     /REMOVESETTINGS nothing at all;
#   - the .deb: its contents, its control fields (a maintainer's address, no dependency
#     beyond libc), the notices, torvane-cli --version unpacked, and both man pages: they
#     render without a warning and name every option the programs' --help lists;
#   - the 32-bit programs under Wine (torvane-tests.exe, the 32-bit setup), where this
#     machine can run 32-bit Wine; otherwise it says why and skips only those.
# Not for what the programs do: the other stages test that.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_WIN=${BUILD_WIN:-$ROOT/build-win}
BUILD_WIN32=${BUILD_WIN32:-$ROOT/build-win32}
DIST=$ROOT/dist
PROBE=$BUILD_WIN/bin/torvane-window-probe.exe
TITLE=TORVANE_Ver1.4
GUIDE=사용설명서.html
GUIDE_EN=user-guide.html

START=$SECONDS
WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
passed=0
failed=0
source "$ROOT/scripts/wine_common.sh"
cleanup() { end_started $APP_PID $XVFB_PID; }
trap cleanup EXIT

# --- The packages ------------------------------------------------------------------------
t=$SECONDS
if ! "$ROOT/scripts/package.sh" >"$WORK/package.log" 2>&1; then
    echo "scripts/package.sh failed:" >&2
    tail -n 30 "$WORK/package.log" >&2
    exit 1
fi
echo "scripts/package.sh: $((SECONDS - t)) s"
sed -n '/^packages in/,$p' "$WORK/package.log"
VERSION=$(sed -n 's/^#define TORVANE_VERSION "\(.*\)"$/\1/p' "$ROOT/build/version/torvane_version.h")
cmake --build "$BUILD_WIN" -j2 --target torvane-window-probe >/dev/null || exit 2

# --- The zips ----------------------------------------------------------------------------------
# The guide's name as the zip stores it: code page 949 (packaging/zip_names.sh).
GUIDE_CP949=$(printf '%s' "$GUIDE" | iconv -f UTF-8 -t CP949)
# PORT is there only as a comment: with the key, the program would choose COM1 at start-up.
expected_ini=$(printf '%s\n' "[통신환경]" FUNC=0 BAUD=19200 PARITY=N STOPBITS=1 UNIT=1 \
    TIMEOUT=1000 RETRIES=0 VERIFY=0 BACKUP=0 GAP=0 ECHO=0 BLOCK=1 CHANGEDONLY=0 GATEWAY= LANG=ko)
# What a technician saved over those defaults (written into torvane.ini further down).
changed_ini=$(printf '%s\n' "[통신환경]" FUNC=0 BAUD=9600 PARITY=E STOPBITS=1 UNIT=5 \
    TIMEOUT=1000 RETRIES=3 VERIFY=1 BACKUP=0 GAP=0 ECHO=0 BLOCK=1 CHANGEDONLY=0 GATEWAY= LANG=ko)

for bits in 64 32; do
    zip=$DIST/torvane-$VERSION-win$bits.zip
    dir=$WORK/zip$bits
    mkdir -p "$dir"
    LC_ALL=C unzip -Z1 "$zip" 2>&1 | sort >"$WORK/zip$bits.list"
    printf '%s\n' LICENSE.txt torvane-cli.exe torvane.exe torvane.ini.default "$GUIDE_CP949" "$GUIDE_EN" |
        LC_ALL=C sort | diff - "$WORK/zip$bits.list" >"$WORK/zip$bits.diff"
    check "win$bits zip: torvane.exe, torvane-cli.exe, torvane.ini.default, $GUIDE, $GUIDE_EN, LICENSE.txt, nothing else (no torvane.ini to unpack over saved settings)" $? \
        "$(iconv -f CP949 -t UTF-8 -c "$WORK/zip$bits.diff")"
    LC_ALL=C unzip -q "$zip" -d "$dir"
    [[ -f $dir/$GUIDE_CP949 ]] && mv "$dir/$GUIDE_CP949" "$dir/$GUIDE"

    want=pei-x86-64
    [[ $bits == 32 ]] && want=pei-i386
    formats=$(x86_64-w64-mingw32-objdump -f "$dir/torvane.exe" "$dir/torvane-cli.exe" 2>&1 |
        sed -n 's/.*file format //p' | sort -u)
    [[ $formats == "$want" ]]
    check "win$bits zip: both programs are $want executables" $? "$formats"
    setup=$(x86_64-w64-mingw32-objdump -f "$DIST/torvane-$VERSION-win$bits-setup.exe" 2>&1 |
        sed -n 's/.*file format //p')
    [[ $setup == "$want" ]]
    check "win$bits setup: a $want program, so it runs where the programs it installs run" $? "$setup"
done

# The default profile: UTF-16LE with its byte-order mark and CR LF, read here by the wide
# profile API under Wine exactly as the program reads torvane.ini.
ini=$WORK/zip64/torvane.ini.default
[[ $(head -c 2 "$ini" | od -A n -t x1 | tr -d ' ') == fffe ]] &&
    ! iconv -f UTF-16 -t UTF-8 "$ini" | grep -q $'[^\r]$'
check "torvane.ini.default is UTF-16LE with a byte-order mark and CR LF line ends" $? "$(head -c 16 "$ini" | od -A d -t x1)"
cmp -s "$ini" "$WORK/zip32/torvane.ini.default"
check "both zips hold the same torvane.ini.default" $?
[[ -s $WORK/zip64/LICENSE.txt ]] && ! grep -q $'[^\r]$' "$WORK/zip64/LICENSE.txt"
check "LICENSE.txt has CR LF line ends" $?

# The notices of what the Windows programs carry: CLI11 (torvane-cli.exe), the GCC
# runtime, the mingw-w64 runtime with its number conversions, and winpthreads.
missing_notices=""
for notice in "University of Cincinnati" "GCC RUNTIME LIBRARY EXCEPTION" \
    "the mingw-w64 project" "Lucent Technologies" "Lockless Inc."; do
    grep -q "$notice" "$WORK/zip64/LICENSE.txt" || missing_notices+="no \"$notice\" "
done
[[ -z $missing_notices ]]
check "LICENSE.txt carries the notices of CLI11, the GCC runtime, mingw-w64 and winpthreads" $? "$missing_notices"

for guide in "$GUIDE:TORVANE 사용설명서:ko" "$GUIDE_EN:TORVANE User Guide:en"; do
    IFS=: read -r name title lang <<<"$guide"
    html=$WORK/zip64/$name
    grep -q "<title>$title</title>" "$html" && grep -qi '<meta charset="utf-8"' "$html" &&
        grep -q "<html [^>]*lang=\"$lang\"" "$html" &&
        ! grep -Eq '<img [^>]*src="[^d]' "$html" && grep -q '<img [^>]*src="data:image/png' "$html"
    check "$name: titled \"$title\", UTF-8, lang=$lang, every picture embedded" $? \
        "$(grep -o '<title>.*</title>\|<html [^>]*>\|<img [^>]\{0,80\}' "$html" | head -4)"
    links=$(grep -o 'href="#[^"]*"' "$html" | sed 's/^href="#\(.*\)"$/\1/' | sort -u)
    broken=""
    for link in $links; do grep -qF "id=\"$link\"" "$html" || broken+="#$link "; done
    [[ -n $links && -z $broken ]]
    check "$name: every link of its table of contents leads to a heading" $? "no heading for: $broken"
    cmp -s "$html" "$WORK/zip32/$name"
    check "both zips hold the same $name" $?
done
# The English guide shows the English pictures: none of the Korean ones.
pictures=$(sed -n 's/.*](screenshots\/\([^)]*\)).*/\1/p' "$ROOT/docs/${GUIDE_EN%.html}.md")
ko_pictures=$(grep -v -- '-en\.png$' <<<"$pictures")
[[ -n $pictures && -z $ko_pictures ]]
check "$GUIDE_EN shows only pictures taken in English (-en.png)" $? "pictures: $(echo $pictures)"

# --- The Windows programs -----------------------------------------------------------------
"$ROOT/scripts/check_imports.sh" "$WORK"/zip{64,32}/torvane{,-cli}.exe >"$WORK/imports.txt"
check "the four Windows programs import only what Windows 7 exports" $? "$(cat "$WORK/imports.txt")"

# The manifest is stored as its UTF-8 text; the version record's strings as UTF-16.
manifest_problems=""
for exe in "$WORK"/zip{64,32}/torvane{,-cli}.exe; do
    for part in '<requestedExecutionLevel level="asInvoker"' \
        '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' \
        '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
        'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
        '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>'; do
        LC_ALL=C grep -aqF "$part" "$exe" || manifest_problems+="${exe#"$WORK"/}: no $part"$'\n'
    done
done
[[ -z $manifest_problems ]]
check "manifests: asInvoker, Windows 7 to 11, Common Controls 6, DPI aware" $? "$manifest_problems"
record=$(x86_64-w64-mingw32-windres -i "$WORK/zip64/torvane.exe" -O rc 2>/dev/null | tr -d '\r')
grep -q "VALUE \"PackageVersion\", \"$VERSION\"" <<<"$record" && grep -q 'FILEVERSION 1, 0, 0, 1' <<<"$record" &&
    grep -q 'CAPTION "TORVANE_Ver1.4"' <<<"$record"
check "torvane.exe: version record 1, 0, 0, 1 with PackageVersion $VERSION, title $TITLE" $? \
    "$(grep -E 'VERSION|CAPTION' <<<"$record" | head -5)"

# --- The setup script as CPack built it ------------------------------------------------------
# What a technician reads in the setup: the finish page's link to the Korean guide, the
# license page (Korean first, the English original kept after it), and the question asked
# when TORVANE is still running, in the setup and in the uninstaller.
for bits in 64 32; do
    build=$BUILD_WIN
    [[ $bits == 32 ]] && build=$BUILD_WIN32
    nsi=$(find "$build/_CPack_Packages" -name project.nsi 2>/dev/null | head -n 1)
    texts=""
    grep -qF 'MUI_FINISHPAGE_SHOWREADME_TEXT "$(TORVANE_SHOW_GUIDE)"' "$nsi" &&
        grep -qF 'LangString TORVANE_SHOW_GUIDE ${LANG_KOREAN} "사용설명서 보기"' "$nsi" &&
        ! grep -qi 'readme 파일' "$nsi" || texts+="no \"사용설명서 보기\" on the finish page; "
    for fn in .onInit un.onInit; do
        prefix=${fn%.onInit}
        sed -n "/^Function $fn\$/,/^FunctionEnd/p" "$nsi" | grep -q "Call ${prefix:+$prefix.}CloseRunningTorvane" ||
            texts+="$fn does not look for a running TORVANE; "
    done
    grep -qF 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MUTEX}")' "$nsi" &&
        grep -qF '!define RUNNING_MUTEX "TORVANE.Running"' "$nsi" &&
        grep -qF 'MB_RETRYCANCEL' "$nsi" ||
        texts+="no retry-or-cancel question on the program's mutex; "
    for name in TORVANE_RUNNING TORVANE_RUNNING_UN; do
        grep -q "^ *LangString $name \${LANG_KOREAN} \"TORVANE 프로그램(torvane.exe)이 실행 중입니다\." "$nsi" ||
            texts+="no Korean $name; "
    done
    license=$(sed -n 's/^ *!insertmacro MUI_PAGE_LICENSE "\(.*\)"\r\?$/\1/p' "$nsi")
    body=$(tail -c +4 "$license" 2>/dev/null | tr -d '\r')
    [[ $(head -c 3 "$license" 2>/dev/null | od -A n -t x1 | tr -d ' ') == efbbbf ]] &&
        ! grep -q $'[^\r]$' "$license" && [[ $(head -n 1 <<<"$body") == "TORVANE 사용권 안내" ]] &&
        sed -n '/^English original$/,$p' <<<"$body" | tail -n +4 | diff -q - "$ROOT/packaging/LICENSE.txt" >/dev/null ||
        texts+="license page $license: not the Korean text, then LICENSE.txt whole (UTF-8 with a BOM, CR LF); "
    [[ -n $nsi && -z $texts ]]
    check "win$bits setup script: \"사용설명서 보기\", a Korean license page with the English text after it, and setup and uninstall ask to close a running TORVANE" $? \
        "${nsi:-no project.nsi under $build/_CPack_Packages}: $texts"
done

# --- The 64-bit setup under Wine --------------------------------------------------------------
# A prefix made for this stage and thrown away with it; no menu entries on the Linux side.
# A UTF-8 locale, whatever the caller's, so that Wine passes the Korean folder name through.
export LC_ALL=C.UTF-8
export WINEPREFIX=$WORK/prefix
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
if ! start_xvfb; then
    echo "Xvfb did not start:" >&2
    cat "$WORK/xvfb.log" >&2
    exit 2
fi
t=$SECONDS
wine_run 300 true || { echo "the Wine prefix could not be set up:" >&2; tail "$WORK/wine.log" >&2; exit 2; }
echo "Wine prefix made in $((SECONDS - t)) s"

profile=$(wine_run 60 wine "$PROBE" ini "$(winpath "$ini")" | tr -d '\r')
[[ $profile == "$expected_ini" ]]
check "the program's profile reader finds every key of torvane.ini.default at its default" $? \
    "$(diff <(echo "$expected_ini") <(echo "$profile"))"
cli_version=$(wine_run 60 wine "$WORK/zip64/torvane-cli.exe" --version | tr -d '\r')
[[ $cli_version == "torvane-cli $VERSION" ]]
check "torvane-cli.exe --version says torvane-cli $VERSION" $? "$cli_version"

# Settings a technician saved, in the form the program saves them (UTF-16LE with its
# byte-order mark, CR LF): the default profile with five keys changed.
saved_ini=$WORK/saved.ini
{
    printf '\377\376'
    iconv -f UTF-16 -t UTF-8 "$ini" |
        sed -e 's/^BAUD=19200/BAUD=9600/' -e 's/^PARITY=N/PARITY=E/' -e 's/^UNIT=1\r/UNIT=5\r/' \
            -e 's/^RETRIES=0/RETRIES=3/' -e 's/^VERIFY=0/VERIFY=1/' | iconv -f UTF-8 -t UTF-16LE
} >"$saved_ini"
profile=$(wine_run 60 wine "$PROBE" ini "$(winpath "$saved_ini")" | tr -d '\r')
[[ $profile == "$changed_ini" ]] || {
    echo "the changed settings are not what the program reads:" >&2
    diff <(echo "$changed_ini") <(echo "$profile") >&2
    exit 2
}

user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData 2>/dev/null | grep -v /Public/ | head -n 1)
user_dir=${user_dir%/AppData}
start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/TORVANE"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TORVANE'

# Waits until every program of the prefix has ended: the uninstaller hands over to a copy
# of itself in the temporary folder and returns at once.
settle() { timeout 60 wineserver -w >/dev/null 2>&1; }

# silent_install LABEL [/D=...]: runs the setup silently; its exit status.
silent_install() {
    local label=$1 t=$SECONDS rc
    shift
    wine_run 120 wine "$DIST/torvane-$VERSION-win64-setup.exe" /S "$@"
    rc=$?
    settle
    echo "    silent install ($label): $((SECONDS - t)) s"
    return "$rc"
}

# install_and_check LABEL LINUX-FOLDER keep|remove [/D=...]: an install, settings saved
# and a second install over it, the program, and an uninstall that keeps torvane.ini
# (keep) or is told to remove it too (remove).
install_and_check() {
    local label=$1 folder=$2 settings=$3 t rc
    shift 3
    silent_install "$label" "$@"
    rc=$?
    [[ $rc == 0 ]] && (cd "$folder" 2>/dev/null && ls) | sort >"$WORK/installed.txt" &&
        printf '%s\n' LICENSE.txt torvane-cli.exe torvane.exe torvane.ini.default uninstall.exe "$GUIDE" "$GUIDE_EN" |
        sort | diff - "$WORK/installed.txt" >/dev/null &&
        cmp -s "$folder/torvane.ini.default" "$ini"
    check "silent install ($label): the programs, torvane.ini.default, both guides, the license, the uninstaller" $? \
        "setup exit $rc; $(cat "$WORK/installed.txt" 2>/dev/null)"
    wine_run 30 wine reg query "$uninstall_key" /v UninstallString >"$WORK/reg.txt"
    local reg=$?
    [[ -f $start_menu/TORVANE.lnk && -f $start_menu/${GUIDE%.html}.lnk &&
        -f "$start_menu/User Guide (English).lnk" && $reg == 0 ]]
    check "silent install ($label): Start-menu shortcuts and the Programs and Features entry" $? \
        "$(ls "$start_menu" 2>&1; echo "reg query: $reg"; cat "$WORK/reg.txt")"

    # An upgrade: the same setup again over settings saved in between.
    cp "$saved_ini" "$folder/torvane.ini"
    silent_install "$label, again over saved settings" "$@"
    rc=$?
    local profile
    profile=$(wine_run 60 wine "$PROBE" ini "$(winpath "$folder/torvane.ini")" | tr -d '\r')
    [[ $rc == 0 ]] && cmp -s "$folder/torvane.ini" "$saved_ini" && [[ $profile == "$changed_ini" ]] &&
        cmp -s "$folder/torvane.ini.default" "$ini"
    check "a second silent install ($label) keeps torvane.ini as saved, and the program reads the saved settings" $? \
        "setup exit $rc; $(diff <(echo "$changed_ini") <(echo "$profile"))"

    timeout 60 "$ROOT/scripts/wine_env.sh" wine "$folder/torvane.exe" 2>>"$WORK/wine.log" &
    APP_PID=$!
    wine_run 60 wine "$PROBE" dialog "$TITLE" 30 >/dev/null
    check "the installed torvane.exe shows its dialog \"$TITLE\"" $?
    # While it runs, the setup and the uninstaller find it. Silent, they cannot ask for it to
    # be closed: they give up (exit code 2) and change nothing. The uninstaller runs in place
    # (_?=), so that its exit code is its own and not that of the copy it would hand over to.
    # Like /D=, _?= takes the rest of the command line unquoted: a folder with a space goes
    # in as several arguments.
    local before un_rc in_place
    before=$(cd "$folder" && ls -l --time-style=full-iso)
    wine_run 120 wine "$DIST/torvane-$VERSION-win64-setup.exe" /S "$@"
    rc=$?
    read -ra in_place <<<"_?=$(winpath "$folder")"
    wine_run 60 wine "$folder/uninstall.exe" /S "${in_place[@]}"
    un_rc=$?
    [[ $rc == 2 && $un_rc == 2 && $(cd "$folder" && ls -l --time-style=full-iso) == "$before" &&
        -f $start_menu/TORVANE.lnk ]]
    check "while torvane.exe runs ($label), a silent setup and a silent uninstall give up (exit 2) and change nothing" $? \
        "setup exit $rc, uninstall exit $un_rc; $(diff <(echo "$before") <(cd "$folder" 2>/dev/null && ls -l --time-style=full-iso))"
    wine_run 30 wine "$PROBE" close "$TITLE"
    local i
    for i in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=""
    settle

    t=$SECONDS
    if [[ $settings == keep ]]; then
        wine_run 60 wine "$folder/uninstall.exe" /S
        settle
        echo "    silent uninstall ($label): $((SECONDS - t)) s"
        [[ $(cd "$folder" 2>/dev/null && ls) == torvane.ini ]] && cmp -s "$folder/torvane.ini" "$saved_ini" &&
            [[ ! -e $start_menu ]] && ! wine_run 30 wine reg query "$uninstall_key" >/dev/null 2>&1
        check "silent uninstall ($label): only torvane.ini is left, as saved; no shortcut, no registry entry" $? \
            "$(ls -R "$folder" "$start_menu" 2>&1 | head -n 10)"
        rm -rf "$folder"
    else
        wine_run 60 wine "$folder/uninstall.exe" /S /REMOVESETTINGS
        settle
        echo "    silent uninstall /REMOVESETTINGS ($label): $((SECONDS - t)) s"
        [[ ! -e $folder && ! -e $start_menu ]] && ! wine_run 30 wine reg query "$uninstall_key" >/dev/null 2>&1
        check "silent uninstall /REMOVESETTINGS ($label): no folder, no torvane.ini, no shortcut, no registry entry left" $? \
            "$(ls -R "$folder" "$start_menu" 2>&1 | head -n 10)"
    fi
}
t=$SECONDS
install_and_check "default per-user folder" "$user_dir/AppData/Local/Programs/TORVANE" keep
# /D= takes the rest of the command line, spaces and all, and must not be quoted. Wine
# quotes an argument that holds a space, so the folder goes in as two arguments.
install_and_check "/D=C:\\TORVANE 시험" "$WINEPREFIX/drive_c/TORVANE 시험" remove '/D=C:\TORVANE' '시험'
echo "setup checks: $((SECONDS - t)) s"

# --- The .deb -------------------------------------------------------------------------------
deb=$DIST/torvane_${VERSION}_amd64.deb
man1=./usr/share/man/man1
dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -v '/$' | sort >"$WORK/deb.list"
printf '%s\n' ./usr/bin/torvane-cli ./usr/bin/torvane-drivesim ./usr/share/doc/torvane/copyright \
    $man1/torvane-cli.1.gz $man1/torvane-drivesim.1.gz | diff - "$WORK/deb.list" >"$WORK/deb.diff"
check ".deb: torvane-cli, torvane-drivesim, their man pages, the copyright, nothing else" $? "$(cat "$WORK/deb.diff")"
[[ $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ') == "Package: torvane Version: $VERSION Architecture: amd64 " ]]
check ".deb: package torvane, version $VERSION, amd64" $? "$(dpkg-deb -f "$deb")"
# The programs carry their C++ runtime (the root CMakeLists.txt): libc is all they need.
dpkg-deb -f "$deb" Depends | grep -Eq '^libc6 \(>= [0-9.]+\)$'
check ".deb: libc6 is its only dependency" $? "$(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Maintainer | grep -Eq '^[^<]+ <[^@ ]+@[^@> ]+\.[a-z]+>$'
check ".deb: a maintainer with an e-mail address" $? "$(dpkg-deb -f "$deb" Maintainer)"
dpkg-deb -x "$deb" "$WORK/deb"
copyright=$WORK/deb/usr/share/doc/torvane/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' &&
    grep -q '^Files: usr/bin/torvane-cli$' "$copyright" && grep -q 'University of Cincinnati' "$copyright" &&
    grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$copyright"
check ".deb: a machine-readable copyright with the notices of CLI11 and the GCC runtime" $?
[[ $("$WORK/deb/usr/bin/torvane-cli" --version) == "torvane-cli $VERSION" ]]
check "torvane-cli --version from the unpacked .deb says torvane-cli $VERSION" $? \
    "$("$WORK/deb/usr/bin/torvane-cli" --version 2>&1)"

# Each man page renders without a warning, says the version, and names every option its
# program's --help lists (torvane-cli: of every subcommand), so that an option added to a
# program and not to its page is caught here. Options are looked for in the troff text,
# where no line breaking can split them.
cli=$WORK/deb/usr/bin/torvane-cli
sim=$WORK/deb/usr/bin/torvane-drivesim
help_options() { grep -oE '^ +(-[a-zA-Z], ?)?--[a-z][a-z0-9-]*' | sed 's/.*--/--/'; }
for program in torvane-cli torvane-drivesim; do
    page=$WORK/deb/$man1/$program.1.gz
    troff=$(zcat "$page" | sed 's/\\-/-/g')
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)
    wanted=(".SH EXIT STATUS" ".SH EXAMPLES")
    if [[ $program == torvane-cli ]]; then
        subcommands=$("$cli" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
        options=$(for sub in "" $subcommands; do "$cli" $sub --help | help_options; done | sort -u)
        for sub in $subcommands; do wanted+=("torvane-cli $sub"); done
    else
        options=$("$sim" --help | help_options | sort -u)
    fi
    missing=""
    for word in $options; do grep -qE -- "$word([^a-z0-9-]|\$)" <<<"$troff" || missing+="$word "; done
    for word in "${wanted[@]}"; do grep -qF -- "$word" <<<"$troff" || missing+="\"$word\" "; done
    count=$(wc -w <<<"$options")
    [[ -z $warnings && -n $options ]] && grep -q "^\.TH .*\"torvane $VERSION\"" <<<"$troff" && [[ -z $missing ]]
    check "$program.1 renders without a warning, is torvane $VERSION's, and names all $count options" $? \
        "$warnings${missing:+ missing: $missing}"
done

# --- 32-bit Windows -------------------------------------------------------------------------
# Debian's 32-bit Wine (wine32:i386) is a 32-bit Linux program: it needs a kernel that runs
# those. A 93-byte i386 program that only exits (ELF header, one segment, exit(0)) tells
# whether this one does.
printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\x31\xdb\xb8\x01\x00\x00\x00\xcd\x80' \
    >"$WORK/i386-exit"
chmod +x "$WORK/i386-exit"
if ! "$WORK/i386-exit" 2>/dev/null; then
    echo "skipped: the 32-bit programs under Wine: this machine cannot run 32-bit Linux programs," \
        "so Debian's 32-bit Wine (wine32:i386) cannot work here"
elif [[ ! -x /usr/lib/wine/wine ]]; then
    echo "skipped: the 32-bit programs under Wine: 32-bit Wine is not installed" \
        "(dpkg --add-architecture i386 && apt-get update && apt-get install wine32:i386)"
else
    cmake --build "$BUILD_WIN32" -j2 --target torvane-tests >/dev/null &&
        wine_run 600 wine "$BUILD_WIN32/bin/torvane-tests.exe" --gtest_brief=1 >"$WORK/tests32.txt"
    check "the 32-bit torvane-tests.exe under Wine" $? "$(grep -v '^\[ *OK' "$WORK/tests32.txt")"
    wine_run 120 wine "$DIST/torvane-$VERSION-win32-setup.exe" /S "/D=C:\\TORVANE32" && settle &&
        [[ -f $WINEPREFIX/drive_c/TORVANE32/torvane.exe ]] &&
        wine_run 60 wine 'C:\TORVANE32\uninstall.exe' /S && settle && [[ ! -e $WINEPREFIX/drive_c/TORVANE32 ]]
    check "the 32-bit setup installs and uninstalls silently" $?
fi

echo "$passed passed, $failed failed ($((SECONDS - START)) s)"
if [[ $failed != 0 ]]; then
    echo "Wine's own output:"
    tail -n 30 "$WORK/wine.log" | sed 's/^/    /'
fi
[[ $failed == 0 ]]
