#!/usr/bin/env bash
# cmake --install of the build into a DESTDIR, then what a user meets: the
# installed trelvane runs, `man -l` renders the installed page with every
# section, the page and --help list the same options, and the installed bash
# completion, sourced as bash-completion sources it, completes options,
# their values, commands and file names.
#
# Usage: install_test.sh BUILD_DIR     (exit 77: man or bash-completion missing)
set -euo pipefail
build=$(realpath "$1")
command -v man >/dev/null || { echo "man (man-db) not installed"; exit 77; }
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || { echo "bash-completion not installed"; exit 77; }
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$dest cmake --install "$build" --prefix /usr/local >/dev/null
tool=$dest/usr/local/bin/trelvane
page=$dest/usr/local/share/man/man1/trelvane.1
completion=$dest/usr/local/share/bash-completion/completions/trelvane
for file in "$tool" "$page" "$completion"; do [ -f "$file" ] || fail "not installed: ${file#"$dest"}"; done
if [ -f "$build/gst/libgsttrelvane.so" ]; then
    [ -n "$(find "$dest" -name libgsttrelvane.so)" ] || fail "the element was not installed"
fi

# The installed tool runs on its own.
"$tool" --version | grep -qx 'trelvane [0-9]*\.[0-9]*\.[0-9]*' || fail "trelvane --version: $("$tool" --version)"

# The page renders, with its sections.
text=$(MANWIDTH=100 man -l "$page" 2>&1) || fail "man -l: $text"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS PRESETS 'EXIT STATUS' EXAMPLES FILES 'SEE ALSO'; do
    grep -qx "$section" <<<"$text" || fail "no $section section in the man page"
done

# The same options in the page (the entries under OPTIONS) as in --help (its
# entries), each side with its short names.
help_options=$("$tool" --help | sed -nE 's/^  ((-[a-zA-Z]), )?(--[a-z0-9-]+).*/\2 \3/p' | tr ' ' '\n' | grep -v '^$' | sort -u)
man_options=$(sed -n '/^   Filter$/,/^PRESETS$/p' <<<"$text" |
              sed -nE 's/^       ((-[a-zA-Z]), )?(--[a-z0-9-]+).*/\2 \3/p' | tr ' ' '\n' | grep -v '^$' | sort -u)
[ -n "$help_options" ] || fail "no options found in --help"
[ "$help_options" = "$man_options" ] ||
    fail "--help and the man page list different options: $(diff <(echo "$help_options") <(echo "$man_options") | tr '\n' ' ')"
for preset in $("$tool" --help | sed -nE '/^Presets:$/,/^$/s/^  ([a-z]+):.*/\1/p'); do
    sed -n '/^PRESETS$/,/^EXIT STATUS$/p' <<<"$text" | grep -qE "^       $preset( |$)" || fail "preset $preset not in the page"
done

# Completion, in a shell that has bash-completion's helpers as an
# interactive one would.
cd "$dest"
touch clip.y4m
complete_line() {  # words of the line, the last being completed; prints the offers
    bash -c 'source "$1"; source "$2"; shift 2
             COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _trelvane trelvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
             printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$helpers" "$completion" "$@"
}
expect() {  # what, expected offers (one a line), words...
    local what=$1 want=$2 got
    shift 2
    got=$(complete_line "$@")
    [ "$got" = "$want" ] || fail "completing $what: got '$(echo $got)', expected '$(echo $want)'"
}
expect "--str" "--strength" trelvane --str
expect "--preset" "$(printf 'broadcast\nvhs')" trelvane --preset ''
expect "--line" "$(printf '640\n720\nauto')" trelvane -q --line ''
expect "--progress=" "always" trelvane --progress=al
expect "a command" "preview" trelvane prev
expect "measure's options" "$(printf -- '--frames\n--help\n--quiet\n--version')" trelvane measure --
expect "preview's --fr" "--frame" trelvane preview clip.y4m --fr
expect "a file" "clip.y4m" trelvane cl
expect "a file after a value" "clip.y4m" trelvane --mode 2 clip
long_options=$("$tool" --help | sed -nE 's/^  (-[a-zA-Z], )?(--[a-z0-9-]+).*/\2/p' | sort -u)
filter_options=$(complete_line trelvane --)
preview_only=$("$tool" --help | sed -n '/^Preview:$/,/^$/p' | sed -nE 's/^  (--[a-z0-9-]+).*/\1/p')
[ "$filter_options" = "$(grep -vxF -e "$preview_only" <<<"$long_options")" ] ||
    fail "completing --: '$(echo $filter_options)' against --help's '$(echo $long_options)'"
demo_options=$(complete_line trelvane demo --)
grep -qx -- --strength <<<"$demo_options" && ! grep -qx -- --frames <<<"$demo_options" ||
    fail "completing demo --: $(echo $demo_options)"
echo "installed: trelvane, its man page and completion; $(wc -l <<<"$help_options") option names agree"
