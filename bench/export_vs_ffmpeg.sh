#!/usr/bin/env bash
# Exports one composition with Morvane and with an ffmpeg filter graph and
# compares wall time, CPU time and peak memory over three interleaved pairs.
#
#   bash bench/export_vs_ffmpeg.sh [WORK_DIR]
#
# The composition (1920×1080 at 30 frames a second, 20 s):
#   A 0–10 s on the main lane, then B with a 1 s crossfade on the cut;
#   A again on a lane above from 2 s to 8 s, 960×540 at (100, 100), opacity 0.8;
#   the audio of A and B with 1 s fades at the cut.
# Both sides encode H.264 (x264 preset medium, its default keyframe interval,
# automatic threads, 6,220,800 bit/s) and AAC at 128 kbit/s. The sources are
# two 20 s H.264 files with sound (testsrc2 and mandelbrot, keyframes every
# 60 pictures), generated once into WORK_DIR.
#
# ffmpeg's command-line program is needed by this benchmark only; it is
# installed here when missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-$root/build/bench-export}
mkdir -p "$work"

bash "$root/scripts/setup.sh"
for tool in ffmpeg time; do
  if ! dpkg-query -W -f='${db:Status-Status}' "$tool" 2>/dev/null | grep -qx installed; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q \
      --no-install-recommends "$tool"
  fi
done

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target morvane_export_composition
ours="$build/bench/morvane_export_composition"

cd "$work"
if [ ! -s A.mp4 ]; then
  echo "generating source A (testsrc2)"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=20 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 \
    -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -shortest A.mp4.part.mp4
  mv A.mp4.part.mp4 A.mp4
fi
if [ ! -s B.mp4 ]; then
  echo "generating source B (mandelbrot)"
  ffmpeg -v error -y -f lavfi -i mandelbrot=size=1920x1080:rate=30 \
    -f lavfi -i sine=frequency=660:sample_rate=48000:duration=20 -t 20 \
    -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac B.mp4.part.mp4
  mv B.mp4.part.mp4 B.mp4
fi

# The same composition as a filter graph: the transition's sides hold their
# last and first pictures through the half second beyond the cut, as the
# editor's transitions do.
graph="[0:v]split[a0][a1];\
[a0]trim=0:10,setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=0.5[va];\
[1:v]trim=0:10,setpts=PTS-STARTPTS,tpad=start_mode=clone:start_duration=0.5[vb];\
[va][vb]xfade=transition=fade:duration=1:offset=9.5[base];\
[a1]trim=2:8,setpts=PTS-STARTPTS+2/TB,scale=960:540,format=yuva420p,colorchannelmixer=aa=0.8[ov];\
[base][ov]overlay=100:100:eof_action=pass,format=yuv420p[v];\
[0:a]atrim=0:10,asetpts=PTS-STARTPTS,afade=t=out:st=9:d=1[aa];\
[1:a]atrim=0:10,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=1[ab];\
[aa][ab]concat=n=2:v=0:a=1[a]"

ours_cmd=(env MORVANE_LOG=warn "$ours" A.mp4 B.mp4 ours.mp4)
ffmpeg_cmd=(ffmpeg -v error -y -i A.mp4 -i B.mp4 -filter_complex "$graph" -map "[v]" -map "[a]"
  -c:v libx264 -preset medium -b:v 6220800 -c:a aac -b:a 128k -ar 48000 -ac 2 ffmpeg.mp4)

# One measured run of a command: wall seconds, CPU seconds (user + system),
# peak resident MiB.
measure() {
  /usr/bin/time -o time.txt -f "%e %U %S %M" "$@" >/dev/null
  awk '{printf "%.2f %.2f %.0f\n", $1, $2 + $3, $4 / 1024}' time.txt
}

printf '%-6s %-8s %9s %9s %9s\n' pair side wall_s cpu_s peak_MiB
ratios=()
for pair in 1 2 3; do
  read -r ow oc om < <(measure "${ours_cmd[@]}")
  read -r fw fc fm < <(measure "${ffmpeg_cmd[@]}")
  printf '%-6s %-8s %9s %9s %9s\n' "$pair" morvane "$ow" "$oc" "$om" "$pair" ffmpeg "$fw" "$fc" "$fm"
  ratios+=("$(awk -v a="$ow" -v b="$fw" 'BEGIN {printf "%.2f", a / b}')")
  mem_ratio=$(awk -v a="$om" -v b="$fm" 'BEGIN {printf "%.2f", a / b}')
  echo "pair $pair: wall ratio ${ratios[-1]}, peak memory ratio $mem_ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n 2p)
echo "median wall ratio (morvane / ffmpeg): $median"
