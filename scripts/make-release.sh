#!/usr/bin/env bash
# Makes a signed release archive from a build and prints the feed entry to publish.
#
# Usage: scripts/make-release.sh [options] <build-dir | program> <secret-key-file> <output-dir>
#   --signer PATH        the zerbkorvel-sign tool (default: the one in the build)
#   --base-url URL       where the two assets will be downloadable
#                        (default: https://zerbkorvel.app/releases/download/v<version>)
#   --page-url URL       the release's web page (default: https://zerbkorvel.app/releases/v<version>)
#   --notes FILE         the release notes (Markdown-like text)
#   --published-at TIME  the publish date, ISO 8601 in UTC (default: now)
#
# The archive "ZerbKorvel-<version>-linux-x86_64.tar.xz" holds one folder, "ZerbKorvel",
# with the program "zerbkorvel" (its resources are built into it), "VERSION", in "share"
# the desktop entry, the AppStream file and the icons in the freedesktop layout
# ("zerbkorvel --install-desktop-entry" puts the entry and icons in the user's menu), and
# "RELEASE-FILES", the list of everything else in the folder; the version is the one the
# program reports. An installed copy updates itself only while its folder holds exactly
# that list. The desktop files come from the build's "share" folder, found beside the
# program (<program>/../share) or in the build tree the program lies in. The program must
# have been built with the public half of the key that signs (ZK_UPDATE_PUBLIC_KEY), or
# the release could never update itself. Beside the archive goes "<archive>.sig", the
# detached Ed25519 signature the app checks with the key it was built with. A new key is made with
# "zerbkorvel-sign keygen <file>"; "zerbkorvel-sign public <file>" gives the value of the
# build setting ZK_UPDATE_PUBLIC_KEY.
set -euo pipefail

die() {
    echo "make-release: $*" >&2
    exit 1
}

signer=""
base_url=""
page_url=""
notes_file=""
published_at=""
while [ $# -gt 0 ]; do
    case "$1" in
    --signer) signer=${2:?}; shift 2 ;;
    --base-url) base_url=${2:?}; shift 2 ;;
    --page-url) page_url=${2:?}; shift 2 ;;
    --notes) notes_file=${2:?}; shift 2 ;;
    --published-at) published_at=${2:?}; shift 2 ;;
    --) shift; break ;;
    -*) die "unknown option $1" ;;
    *) break ;;
    esac
done
[ $# -eq 3 ] || die "usage: make-release.sh [options] <build-dir | program> <secret-key-file> <output-dir>"
source=$1
key_file=$2
output=$3

desktop_id=app.zerbkorvel.ZerbKorvel
data=""
if [ -d "$source" ]; then
    program=$source/Sources/zerbkorvel
    [ -n "$signer" ] || signer=$source/Sources/updates/zerbkorvel-sign
    data=$source/share
else
    program=$source
    # An installed program or one in a build: <program>/../share; a release copy: share
    # beside it; else the build tree the program lies in.
    dir=$(cd "$(dirname "$program")" 2>/dev/null && pwd || true)
    for candidate in "$dir/../share" "$dir/share"; do
        if [ -f "$candidate/applications/$desktop_id.desktop" ]; then data=$candidate; break; fi
    done
    while [ -z "$data" ] && [ -n "$dir" ] && [ "$dir" != / ]; do
        if [ -f "$dir/CMakeCache.txt" ]; then data=$dir/share; fi
        dir=$(dirname "$dir")
    done
fi
[ -n "$signer" ] || signer=$(command -v zerbkorvel-sign || true)
[ -x "$program" ] || die "no program at $program"
[ -n "$signer" ] && [ -x "$signer" ] || die "no zerbkorvel-sign (build it, or give --signer)"
[ -r "$key_file" ] || die "cannot read the key file $key_file"
# A bad key is found before the archive is packed.
"$signer" public "$key_file" >/dev/null || die "the key file $key_file cannot sign"
command -v jq >/dev/null || die "jq is missing (scripts/install-deps.sh)"

# The version the program itself reports: the one the installed copy will check against.
reported=$("$program" --version) || die "$program --version failed"
version=${reported##* }
semver='^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$'
[[ $version =~ $semver ]] || die "the program reports no usable version: $reported"
# The key the program checks releases with must be the one that signs this one.
built_key=$("$program" --release-key 2>/dev/null) || built_key=""
signing_key=$("$signer" public "$key_file")
[ -n "$built_key" ] || die "the program was built without the release key (set ZK_UPDATE_PUBLIC_KEY)"
[ "${built_key,,}" = "${signing_key,,}" ] || die "the program was built with another release key than $key_file"

# The desktop files the release carries.
[ -n "$data" ] && [ -f "$data/applications/$desktop_id.desktop" ] ||
    die "no desktop entry $desktop_id.desktop beside $program (build the target zk_desktop_files)"
icons=()
if [ -d "$data/icons/hicolor" ]; then
    mapfile -t icons < <(cd "$data" && find icons/hicolor -path "*/apps/$desktop_id.*" -type f | sort)
fi
[ ${#icons[@]} -gt 0 ] || die "no icons for $desktop_id under $data/icons/hicolor"

[ -n "$base_url" ] || base_url=https://zerbkorvel.app/releases/download/v$version
[ -n "$page_url" ] || page_url=https://zerbkorvel.app/releases/v$version
[ -n "$published_at" ] || published_at=$(date -u +%Y-%m-%dT%H:%M:%SZ)
notes=""
if [ -n "$notes_file" ]; then
    notes=$(cat "$notes_file") || die "cannot read the notes $notes_file"
fi

asset=ZerbKorvel-$version-linux-x86_64.tar.xz
mkdir -p "$output"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/ZerbKorvel
mkdir -m 0755 "$copy"
install -m 0755 "$program" "$copy/zerbkorvel"
printf '%s\n' "$version" >"$copy/VERSION"
chmod 0644 "$copy/VERSION"
# The desktop entry, the AppStream file and the icons, in the freedesktop layout.
install -m 0644 -D "$data/applications/$desktop_id.desktop" "$copy/share/applications/$desktop_id.desktop"
if [ -f "$data/metainfo/$desktop_id.metainfo.xml" ]; then
    install -m 0644 -D "$data/metainfo/$desktop_id.metainfo.xml" "$copy/share/metainfo/$desktop_id.metainfo.xml"
fi
for icon in "${icons[@]}"; do
    install -m 0644 -D "$data/$icon" "$copy/share/$icon"
done
find "$copy/share" -type d -exec chmod 0755 {} +
# The folder's file list, made from what it holds now, just before packing: whatever
# was put in above is in it. Folders end in "/"; the list leaves itself out.
(cd "$copy" && find . -mindepth 1 ! -path ./RELEASE-FILES \( -type d -printf '%P/\n' -o -printf '%P\n' \)) |
    LC_ALL=C sort >"$work/RELEASE-FILES"
install -m 0644 "$work/RELEASE-FILES" "$copy/RELEASE-FILES"
# Reproducible: fixed order, owner and times.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="$published_at" \
    -C "$work" -cJf "$work/$asset" ZerbKorvel
"$signer" sign "$key_file" "$work/$asset" "$work/$asset.sig" || die "signing failed"
# Both files or neither.
mv "$work/$asset" "$work/$asset.sig" "$output/"

size=$(stat -c %s "$output/$asset")
signature_size=$(stat -c %s "$output/$asset.sig")
jq -cn --arg tag "v$version" --arg name "ZerbKorvel $version" --arg body "$notes" --arg page "$page_url" \
    --arg published "$published_at" --arg asset "$asset" --arg url "$base_url/$asset" --argjson size "$size" \
    --arg sigurl "$base_url/$asset.sig" --argjson sigsize "$signature_size" \
    '{tag_name: $tag, name: $name, body: $body, html_url: $page, published_at: $published,
      assets: [{name: $asset, browser_download_url: $url, size: $size},
               {name: ($asset + ".sig"), browser_download_url: $sigurl, size: $sigsize}]}'
echo "make-release: $output/$asset ($size bytes) and its signature" >&2
