#!/usr/bin/env bash
# Build libfyaml 0.9.x as a static, position-independent library from Debian's
# source package of a newer suite, into $PREFIX (default: <repo>/.deps/libfyaml).
# The archive address is read from this machine's own apt sources; nothing under
# /etc/apt is changed and the host is never upgraded. Our fixes to the parser
# (scripts/libfyaml-patches/*.patch) are applied to the source. Skipped when
# already built with the same patches.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PREFIX=${PREFIX:-$ROOT/.deps/libfyaml}
WORK=${WORK:-$ROOT/.deps/libfyaml-build}
CFLAGS_EXTRA=${CFLAGS_EXTRA:-}
PATCHES=$(ls "$ROOT"/scripts/libfyaml-patches/*.patch 2>/dev/null || true)
PATCH_SUM=$(cat $PATCHES /dev/null | sha256sum | cut -d' ' -f1)
if [ -f "$PREFIX/lib/libfyaml.a" ] && [ -f "$PREFIX/include/libfyaml.h" ] && [ "${FORCE:-0}" != 1 ] &&
    [ "$(cat "$PREFIX/patches.sha256" 2>/dev/null)" = "$PATCH_SUM" ]; then
    echo "libfyaml already built in $PREFIX"; exit 0
fi
export DEBIAN_FRONTEND=noninteractive
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
need=""
for p in cmake pkg-config dpkg-dev xz-utils patch; do dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"; done
command -v cmake >/dev/null || need="$need cmake"
if [ -n "$need" ]; then $SUDO apt-get update -qq; $SUDO apt-get install -y -qq --no-install-recommends $need >/dev/null; fi

A=$WORK/apt
mkdir -p "$A/lists/partial" "$A/cache/archives/partial" "$A/empty" "$WORK/src"
: > "$A/status"
KR=/usr/share/keyrings/debian-archive-keyring.gpg
MIRROR=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$MIRROR" ] || MIRROR=$(awk '$1=="deb"{for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//){print $i; exit}}' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$MIRROR" ] || { echo "cannot find the Debian archive address in the apt sources" >&2; exit 1; }
cat > "$A/sources.list" <<SRC
deb-src [signed-by=$KR] $MIRROR forky main
deb-src [signed-by=$KR] $MIRROR sid main
deb-src [signed-by=$KR] $MIRROR trixie main
SRC
cat > "$A/apt.conf" <<CONF
Dir::Etc::SourceList "$A/sources.list";
Dir::Etc::SourceParts "$A/empty";
Dir::Etc::Preferences "$A/empty/none";
Dir::Etc::PreferencesParts "$A/empty";
Dir::State::Lists "$A/lists";
Dir::State::status "$A/status";
Dir::Cache "$A/cache";
APT::Sandbox::User "root";
CONF
xapt() { APT_CONFIG="$A/apt.conf" "$@"; }
xapt apt-get update -qq
cd "$WORK/src"
GOT=""
for V in $(xapt apt-cache showsrc --only-source libfyaml 2>/dev/null | awk '/^Version:/{print $2}' | sort -u | sort -rV); do
    case "$V" in 0.9.*) ;; *) continue ;; esac
    UP=${V%-*}
    if ls libfyaml_"$UP".orig.tar.* >/dev/null 2>&1 || xapt apt-get source -qq --download-only "libfyaml=$V" >/dev/null 2>&1; then
        GOT=$UP; break
    fi
done
[ -n "$GOT" ] || { echo "no libfyaml 0.9.x source in the archive" >&2; exit 1; }
echo "libfyaml $GOT"
rm -rf "$WORK/src/libfyaml-$GOT"; mkdir -p "$WORK/src/libfyaml-$GOT"
tar -C "$WORK/src/libfyaml-$GOT" --strip-components=1 -xf "$(ls libfyaml_"$GOT".orig.tar.* | head -1)"
for p in $PATCHES; do
    # A newer release may have moved the code: build it unpatched and let the tests tell.
    if patch -s -p1 --dry-run -d "$WORK/src/libfyaml-$GOT" <"$p" >/dev/null 2>&1; then
        patch -s -p1 -d "$WORK/src/libfyaml-$GOT" <"$p"
    else
        echo "warning: $(basename "$p") does not apply to libfyaml $GOT; building it unpatched" >&2
    fi
done
rm -rf "$WORK/build"
cmake -S "$WORK/src/libfyaml-$GOT" -B "$WORK/build" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF \
    -DENABLE_NETWORK=OFF -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_C_FLAGS="-O2 -fPIC $CFLAGS_EXTRA" >"$WORK/cmake.log" 2>&1 || { tail -30 "$WORK/cmake.log"; exit 1; }
cmake --build "$WORK/build" -j"$(nproc)" >"$WORK/make.log" 2>&1 || { tail -30 "$WORK/make.log"; exit 1; }
cmake --install "$WORK/build" >/dev/null
ls "$PREFIX/lib"/libfyaml*.a >/dev/null
[ -f "$PREFIX/lib/libfyaml.a" ] || cp "$(ls "$PREFIX/lib"/libfyaml*.a | head -1)" "$PREFIX/lib/libfyaml.a"
echo "$PATCH_SUM" >"$PREFIX/patches.sha256"
echo "libfyaml $GOT installed in $PREFIX"
