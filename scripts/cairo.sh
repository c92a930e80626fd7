#!/usr/bin/env bash
# Builds the engine's cairo: Debian's own source of the installed libcairo2-dev (the same version,
# with Debian's patches), configured with the image back end alone and compiled as a static
# library with Debian's optimisation and hardening flags (less the debug information; the same
# bytes from every build directory). The engine draws only on image surfaces, so it needs none of
# the X11, XCB, font-config, FreeType, PNG, PDF, PostScript, SVG or script back ends, and the
# wheel then carries none of the libraries they load (pixman, which the image back end draws
# with, stays Debian's shared library).
#   scripts/cairo.sh JOBS
# Prints the prefix that holds lib/libcairo.a and include/cairo/ (CMake's TARVEX_CAIRO_PREFIX);
# everything else goes to stderr. The result is kept in the cache (TARVEX_CACHE, by default
# ~/.cache/tarvex), under a name made of the version and a hash of this script, so a later run,
# a clean clone or `make clean` builds it again only when either changes.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-2}
log() { echo "cairo: $*" >&2; }

cache=${TARVEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvex}
package=$(dpkg-query -W -f='${source:Package}' libcairo2-dev)
version=$(dpkg-query -W -f='${source:Version}' libcairo2-dev)
key=$( (echo "$version"; gcc -dumpfullversion; cat "$0") | sha256sum | cut -c1-12)
prefix=$cache/cairo-$version-$key
if [ -f "$prefix/lib/libcairo.a" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/cairo-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$SECONDS

# The source comes from the archive the installed package came from: its line in apt's own
# sources, read back as a source entry, in a private list and cache (the system's apt state is
# left as it is).
binary=$(dpkg-query -W -f='${Version}' libcairo2-dev)
archive_of() {
  apt-cache madison libcairo2-dev |
    awk -F'|' -v v="$binary" '{ gsub(/^ +| +$/, "", $2); gsub(/^ +| +$/, "", $3) } $2 == v && / Packages$/ { print $3; exit }'
}
origin=$(archive_of)
if [ -z "$origin" ]; then
  # (a system whose package lists were cleared after installing reads them again)
  log "reading the package lists again"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  origin=$(archive_of)
fi
if [ -z "$origin" ]; then
  log "FAILED: apt knows no archive that holds libcairo2-dev $binary"
  exit 1
fi
read -r uri dist _ <<< "$origin"
suite=${dist%%/*}
component=${dist#*/}
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
echo "deb-src $uri $suite $component" > "$work/apt/sources.list"
apt_private=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=-
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" -o APT::Sandbox::User=root)
log "fetching the source of $package $version ($uri $suite $component)"
apt-get -qq "${apt_private[@]}" update >&2
(cd "$work" && apt-get -qq "${apt_private[@]}" source --only-source "$package=$version" >/dev/null)
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*")

# Debian's patches touch configure.ac and Makefile.am, but only for its own packaging (the code
# patches change C files); the released configure and Makefile.in serve as they are, once their
# times say they are not out of date (aclocal.m4, then the generated files, then config.h.in).
touch "$src/aclocal.m4"
find "$src" \( -name configure -o -name Makefile.in \) -exec touch {} +
touch "$src/config.h.in"

log "configuring the image back end alone (log: $work/build/configure.log while it runs)"
mkdir -p "$work/build"
disabled=(xlib xlib-xrender xcb xlib-xcb xcb-shm qt quartz quartz-font quartz-image win32 win32-font
  os2 beos drm gallium png gl glesv2 glesv3 cogl directfb vg egl glx wgl script ft fc ps pdf svg
  test-surfaces tee xml gobject trace interpreter symbol-lookup)
if ! (cd "$work/build" && "$src/configure" --prefix="$work/install" --enable-static --disable-shared \
        --with-pic --disable-dependency-tracking --disable-gtk-doc --disable-valgrind --enable-pthread=yes \
        "${disabled[@]/#/--disable-}" \
        CFLAGS="-O2 -ffile-prefix-map=$work=. -fstack-protector-strong -Wformat -Werror=format-security" \
        CPPFLAGS="-Wdate-time -D_FORTIFY_SOURCE=2" >configure.log 2>&1); then
  log "FAILED: configure; the end of its log:"
  tail -n 40 "$work/build/configure.log" >&2
  exit 1
fi
log "compiling libcairo.a ($jobs jobs)"
if ! make -C "$work/build/src" -j "$jobs" libcairo.la >"$work/build/make.log" 2>&1 ||
   ! make -C "$work/build/src" install-libLTLIBRARIES install-cairoincludeHEADERS \
          install-nodist_cairoincludeHEADERS >>"$work/build/make.log" 2>&1; then
  log "FAILED: make; the end of its log:"
  tail -n 40 "$work/build/make.log" >&2
  exit 1
fi
# Only the image back end and the core: no surface type that needs another library.
if grep -E '^#define CAIRO_HAS_(XLIB|XCB|FT|FC|PNG)_' "$work/install/include/cairo/cairo-features.h" >&2; then
  log "FAILED: the configured cairo has back ends beyond the image surface (above)"
  exit 1
fi

# (into place at once: a run that stopped halfway leaves nothing a later run takes for a result,
# and of two runs at once the first to finish keeps its copy)
mkdir -p "$work/prefix"
cp -r "$work/install/lib" "$work/install/include" "$work/prefix/"
rm -f "$work/prefix"/lib/*.la
mv -T "$work/prefix" "$prefix" 2>/dev/null || [ -f "$prefix/lib/libcairo.a" ]
log "built $prefix in $((SECONDS - start)) s"
echo "$prefix"
