#!/usr/bin/env python3
"""Lays the soundtrack under a recorded demo video.

Usage:
  mix_demo_audio.py MASTER MIXED [--insert NAME=PATH]... [--music FILE]
                    [--music-from SECONDS] [--music-gain FACTOR] [--music-stop SECONDS]

MASTER is the recorded video (it has no sound of its own); MIXED is written with one video stream
and one audio stream, exactly as long as the master.

  --music FILE           the music track laid under the whole video.
  --music-from SECONDS   the position in the track heard at the video's first frame (default 0);
                         a negative value starts the track that many seconds into the video.
  --music-gain FACTOR    the music's volume factor, 0 or more (default 0.8).
  --music-stop SECONDS   the video time at which the music ends; it fades out over the last
                         half second before it. Without it the music plays to the video's end.
  --insert NAME=PATH     another recorded video cut into the picture. NAME is the video time in
                         seconds at which it starts (for example "12.5"): from then on, for as long
                         as the insert lasts (and no longer than the master), its picture, scaled
                         to the master's size, replaces the master's, and its sound, when it has
                         any, joins the mix at that time. Inserts later in the command line are
                         drawn over earlier ones where they overlap.

Without inserts the master's video stream is copied as it is; with inserts the picture is encoded
again with libx264. The sound is encoded as AAC at 48 kHz, stereo. Every value is checked before
ffmpeg runs; any failure prints one line starting with "mix_demo_audio:" and exits with status 1
(2 for a bad command line). ffmpeg and ffprobe are run from the search path, never through a shell.
"""

import json
import math
import os
import shutil
import subprocess
import sys

PROGRAM = "mix_demo_audio"
FADE_OUT_S = 0.5
SAMPLE_RATE = 48000


class MixError(Exception):
    """A failure to report in one line."""


class UsageError(MixError):
    """A command line that cannot be read."""


def number(option, text):
    try:
        value = float(text)
    except ValueError:
        raise UsageError(f"{option} takes a number, not {text!r}") from None
    if not math.isfinite(value):
        raise UsageError(f"{option} takes a finite number, not {text!r}")
    return value


def parse_args(argv):
    """Reads the command line. Every option takes the next argument as its value, whatever it looks
    like, so paths and names that begin with '-' are taken as they are."""
    positional = []
    inserts = []
    seen = set()
    music = {"file": None, "from": 0.0, "gain": 0.8, "stop": None}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "--help"):
            print(__doc__)
            sys.exit(0)
        if arg in ("--insert", "--music", "--music-from", "--music-gain", "--music-stop"):
            if i + 1 >= len(argv):
                raise UsageError(f"{arg} needs a value")
            value = argv[i + 1]
            seen.add(arg)
            i += 2
            if arg == "--insert":
                name, sep, path = value.partition("=")
                if not sep or not path:
                    raise UsageError(f"--insert takes NAME=PATH, not {value!r}")
                inserts.append((name, path))
            elif arg == "--music":
                music["file"] = value
            elif arg == "--music-from":
                music["from"] = number(arg, value)
            elif arg == "--music-gain":
                music["gain"] = number(arg, value)
                if music["gain"] < 0.0:
                    raise UsageError(f"--music-gain takes a factor of 0 or more, not {value!r}")
            else:
                music["stop"] = number(arg, value)
            continue
        if arg.startswith("--"):
            raise UsageError(f"unknown option {arg}")
        positional.append(arg)
        i += 1
    if len(positional) != 2:
        raise UsageError("expected the master video and the mixed file (see --help)")
    if music["file"] is None and seen & {"--music-from", "--music-gain", "--music-stop"}:
        raise UsageError("--music-from, --music-gain and --music-stop need --music")
    return positional[0], positional[1], inserts, music


def file_arg(path):
    """A path as ffmpeg takes it: absolute, so that it never reads as an option or a protocol."""
    return os.path.abspath(path)


def require_file(what, path):
    if not os.path.isfile(path):
        raise MixError(f"{what} not found: {path}")


def find_tool(name):
    found = shutil.which(name)
    if not found:
        raise MixError(f"{name} not found on the search path")
    return found


def probe(ffprobe, path):
    """The file's duration in seconds, its picture size (or None) and whether it has sound."""
    result = subprocess.run(
        [ffprobe, "-v", "error", "-show_entries", "format=duration:stream=codec_type,width,height",
         "-of", "json", file_arg(path)],
        stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        message = result.stderr.strip().splitlines()
        raise MixError(f"{path}: ffprobe cannot read it" + (f" ({message[-1]})" if message else ""))
    try:
        info = json.loads(result.stdout)
        duration = float(info["format"]["duration"])
    except (ValueError, KeyError, TypeError):
        raise MixError(f"{path}: ffprobe gives no duration") from None
    if not math.isfinite(duration) or duration <= 0.0:
        raise MixError(f"{path}: ffprobe gives no duration")
    streams = info.get("streams", [])
    video = next((s for s in streams if s.get("codec_type") == "video"), None)
    size = (int(video["width"]), int(video["height"])) if video and "width" in video else None
    has_audio = any(s.get("codec_type") == "audio" for s in streams)
    return duration, size, has_audio


def insert_time(name):
    try:
        at = float(name)
    except ValueError:
        at = math.nan
    if not math.isfinite(at) or at < 0.0:
        raise MixError(f"insert {name!r}: its name must be the video time in seconds at which it starts")
    return at


def seconds(value):
    return f"{value:.6f}"


def build_command(ffmpeg, master, mixed, duration, size, inserts, music):
    """The ffmpeg argument vector: inputs, one filter graph and the two output streams."""
    args = [ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-i", file_arg(master)]
    graph = [f"anullsrc=r={SAMPLE_RATE}:cl=stereo,atrim=duration={seconds(duration)}[base]"]
    sounds = ["[base]"]
    next_input = 1

    if music["file"] is not None and (music["stop"] is None or music["stop"] > 0.0):
        args += ["-i", file_arg(music["file"])]
        chain = [f"aresample={SAMPLE_RATE}", "aformat=channel_layouts=stereo"]
        start = music["from"]
        if start >= 0.0:
            chain += [f"atrim=start={seconds(start)}", "asetpts=PTS-STARTPTS"]
        else:
            chain.append(f"adelay=delays={round(-start * 1000.0)}:all=1")
        chain.append(f"volume={music['gain']:.6f}")
        stop = music["stop"]
        if stop is not None:
            fade = min(FADE_OUT_S, stop)
            chain += [f"afade=t=out:st={seconds(stop - fade)}:d={seconds(fade)}", f"atrim=end={seconds(stop)}"]
        graph.append(f"[{next_input}:a]" + ",".join(chain) + "[music]")
        sounds.append("[music]")
        next_input += 1

    picture = "0:v"
    for k, (name, path, at, has_audio) in enumerate(inserts):
        args += ["-i", file_arg(path)]
        width, height = size
        graph.append(f"[{next_input}:v]scale={width}:{height},setsar=1,"
                     f"setpts=PTS-STARTPTS+{seconds(at)}/TB[iv{k}]")
        graph.append(f"[{picture}][iv{k}]overlay=eof_action=pass[v{k}]")
        picture = f"v{k}"
        if has_audio:
            graph.append(f"[{next_input}:a]aresample={SAMPLE_RATE},aformat=channel_layouts=stereo,"
                         f"adelay=delays={round(at * 1000.0)}:all=1[ia{k}]")
            sounds.append(f"[ia{k}]")
        next_input += 1

    # The silent base comes first and sets the length; the others are added at their own level.
    graph.append("".join(sounds) + f"amix=inputs={len(sounds)}:duration=first:dropout_transition=0:normalize=0[a]")
    args += ["-filter_complex", ";".join(graph)]
    if inserts:
        args += ["-map", f"[{picture}]", "-c:v", "libx264", "-preset", "fast", "-crf", "15", "-pix_fmt", "yuv420p"]
    else:
        args += ["-map", "0:v:0", "-c:v", "copy"]
    args += ["-map", "[a]", "-c:a", "aac", "-b:a", "192k", "-ar", str(SAMPLE_RATE), "-ac", "2",
             "-t", seconds(duration), "-movflags", "+faststart", "-f", "mp4", file_arg(mixed)]
    return args


def mix(argv):
    master, mixed, insert_args, music = parse_args(argv)
    require_file("master video", master)
    if music["file"] is not None:
        require_file("music file", music["file"])
    inserts = []
    for name, path in insert_args:
        at = insert_time(name)
        require_file(f"insert {name!r}", path)
        inserts.append((name, path, at))
    ffmpeg = find_tool("ffmpeg")
    ffprobe = find_tool("ffprobe")
    duration, size, _ = probe(ffprobe, master)
    if size is None:
        raise MixError(f"{master}: no video stream")
    probed = []
    for name, path, at in inserts:
        _, insert_size, has_audio = probe(ffprobe, path)
        if insert_size is None:
            raise MixError(f"insert {name!r}: {path} has no video stream")
        probed.append((name, path, at, has_audio))
    if os.path.abspath(mixed) in {os.path.abspath(master)} | {os.path.abspath(p) for _, p, _ in inserts}:
        raise MixError(f"{mixed}: the mixed file would overwrite one of its own inputs")
    if music["file"] is not None and os.path.abspath(mixed) == os.path.abspath(music["file"]):
        raise MixError(f"{mixed}: the mixed file would overwrite one of its own inputs")
    command = build_command(ffmpeg, master, mixed, duration, size, probed, music)
    result = subprocess.run(command, stdin=subprocess.DEVNULL, check=False)
    if result.returncode != 0:
        raise MixError(f"ffmpeg failed with status {result.returncode} (its message is above)")
    print(f"Mixed {mixed} ({duration:.3f} s)")


def main(argv):
    try:
        mix(argv)
    except UsageError as e:
        print(f"{PROGRAM}: {e}", file=sys.stderr)
        return 2
    except MixError as e:
        print(f"{PROGRAM}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{PROGRAM}: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROGRAM}: interrupted", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
