#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, those that are missing only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-packages.sh" \
    cmake g++ make pkg-config \
    libgtest-dev nlohmann-json3-dev \
    libgtk-3-dev fonts-wqy-zenhei \
    xvfb xauth \
    libxml2-utils librsvg2-bin libpng-dev \
    dpkg-dev file man-db \
    libfuse3-dev fuse3 e2fsprogs mount \
    qemu-system-x86 busybox-static exfatprogs dosfstools
