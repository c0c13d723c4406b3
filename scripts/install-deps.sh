#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only what is missing.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-websockets-dev qt6-multimedia-dev
    qt6-svg-dev qt6-httpserver-dev qt6-qpa-plugins qt6-l10n-tools libgl-dev
    qtkeychain-qt6-dev libsoxr-dev libsndfile1-dev libpulse-dev
    libx11-dev libxi-dev libxtst-dev libxkbcommon-dev libxkbcommon-x11-dev libxfixes-dev libxcb1-dev libxcb-res0-dev libxcb-xfixes0-dev libsm-dev libice-dev
    nlohmann-json3-dev libicu-dev
    # the desktop's own keyboard shortcuts (GSettings through GIO), and the tests' private schemas
    libglib2.0-dev libglib2.0-bin gsettings-desktop-schemas
    # updater: release signatures and archives
    libsodium-dev libarchive-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # fuzzing: clang with the libFuzzer and sanitiser runtimes
    clang libclang-rt-14-dev
    # linking: LLVM's linker, several times quicker than the default one on the test programs
    lld
    # run time
    fonts-material-design-icons-iconfont fonts-jetbrains-mono fonts-noto-core fonts-noto-color-emoji
    # Qt's own texts (dialog buttons, network errors) in Russian: qtbase_ru.qm
    qt6-translations-l10n
    # playback of saved recordings (Qt Multimedia plays through GStreamer)
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    # tests
    xvfb xauth xdotool x11-xkb-utils x11-utils pulseaudio pulseaudio-utils
    gnome-keyring libsecret-tools dbus dbus-x11 zip unzip
    # the keyring's unlock prompt on the test display, left unanswered (gcr-prompter)
    gcr
    # release archives and their signatures (scripts/make-release.sh)
    openssl xz-utils tar jq
    # desktop integration: the checks of the desktop entry and the AppStream file, and the
    # icon theme whose folders the icons go into
    desktop-file-utils appstream hicolor-icon-theme
    # terminals the paste is tried in: xterm pastes only PRIMARY, stterm CLIPBOARD
    xterm stterm
    # a window manager that frames windows, for the tests of windows on a small screen
    openbox
    # a tray host for the tray icon tests (XEmbed system tray)
    trayer xclip
    # a headless Wayland session (sway) whose XWayland the Wayland tests run the app on;
    # xhost lets the tests' user into it; Qt's wayland platform, which every Qt desktop
    # has and the app must not start on
    sway xwayland x11-xserver-utils qt6-wayland
    # a Wayland session's own protocols: the client library, its code generator, KDE's
    # protocol definitions; wl-copy/wl-paste as the other programs of the clipboard tests
    libwayland-dev libwayland-bin plasma-wayland-protocols wl-clipboard
    # a headless KDE Wayland session (KWin) whose desktop portal binds the global shortcuts
    # and whose window list the window-context tests read;
    # the portal's interface definitions, which the portal client and its test fake follow
    kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde xdg-desktop-portal-dev
    # native Wayland programs the paste keys are tried in: a terminal and a GTK editor
    foot gedit
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# An installation cut off earlier (a closed terminal, a killed container) leaves dpkg's
# journal behind, and apt then refuses everything until it is finished: finish it first.
# It also configures packages left unpacked, which would otherwise count as missing.
dpkg_interrupted() {
    [ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ] || [ -n "$(dpkg --audit 2>/dev/null)" ]
}
# One cut off between its unpacks leaves packages whose dependencies never came: dpkg
# cannot configure those, and apt fetches what they lack (apt-get --fix-broken install).
if dpkg_interrupted; then
    echo "install-deps: an earlier package installation was interrupted; finishing it first (dpkg --configure -a)"
    "${sudo_cmd[@]}" dpkg --configure -a || true
    if dpkg_interrupted; then
        echo "install-deps: packages are left without their dependencies; apt installs them (apt-get --fix-broken install)"
        "${sudo_cmd[@]}" apt-get update -qq
        "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends --fix-broken
    fi
    if dpkg_interrupted; then
        echo "install-deps: dpkg still reports unfinished packages:" >&2
        dpkg --audit >&2 || true
    fi
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: every package is already installed"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
