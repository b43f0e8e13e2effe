# Sourced by test.sh, run.sh and fuzz.sh: every build they make goes through the compiler cache
# (ccache, when installed) with the settings it needs, whatever the machine's own configuration:
# paths relative to the repository root, so a fresh clone elsewhere reuses what an earlier build
# left; the precompiled headers' sloppiness; the cache itself stays where ccache keeps it by
# default (~/.cache/ccache, outside the work tree), or where CCACHE_DIR points.
case "${BASH_SOURCE[0]}" in */*) orvan_root="${BASH_SOURCE[0]%/*}/.." ;; *) orvan_root=.. ;; esac
orvan_root="$(cd "$orvan_root" && pwd)" # no dirname: run.sh's later start counts every process
export CCACHE_BASEDIR="$orvan_root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
# Two trees with debug information need more than ccache's default 5 GB; a size the machine's
# configuration sets is left alone (read from the files, since asking ccache costs a start).
if [ -z "${CCACHE_MAXSIZE:-}" ] &&
  ! grep -qsE '^[[:space:]]*max_size[[:space:]]*=' "${CCACHE_CONFIGPATH:-${XDG_CONFIG_HOME:-$HOME/.config}/ccache/ccache.conf}" \
    "${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}/ccache.conf" /etc/ccache.conf; then
  export CCACHE_MAXSIZE=15G
fi
