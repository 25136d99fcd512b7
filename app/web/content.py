"""How the interface serves a drive file's bytes: which part (one byte range, as a player
seeking in a video asks), under which type, and whether the browser shows it or saves it.

The bytes themselves come from the engine as they arrive from the drive; nothing here reads
or stores them. A file is shown in the page only when its type is a picture, a video or a
sound the browser renders without running anything; every other file (a page, an image in
SVG, a script) goes out as a download of unknown type, so that a file in the drive can
never run as part of the interface.
"""
import mimetypes
import re
import urllib.parse

# Pictures a browser shows as pictures; SVG is left out, as it may carry script.
SHOWN_IMAGES = frozenset(("image/jpeg", "image/png", "image/gif", "image/webp", "image/bmp", "image/avif"))
UNKNOWN = "application/octet-stream"
_TYPE = re.compile(r"[a-z0-9][a-z0-9!#$&^_.+-]*/[a-z0-9][a-z0-9!#$&^_.+-]*")
_RANGE = re.compile(r"bytes=(\d*)-(\d*)")


class Unsatisfiable(Exception):
    """A range that lies wholly outside the file: answered 416."""


def byte_range(header: str | None, size: int):
    """(first, count) of the one byte range `header` asks for within a file of `size` bytes,
    or None for the whole file: no header, several ranges, or a header that is not a byte
    range (such a header is ignored, as a server may). Raises Unsatisfiable."""
    if header is None:
        return None
    m = _RANGE.fullmatch(header.strip())
    if m is None or not (m.group(1) or m.group(2)):
        return None
    if not m.group(1):  # the last N bytes
        n = int(m.group(2))
        if n == 0 or size == 0:
            raise Unsatisfiable()
        return max(0, size - n), min(n, size)
    first = int(m.group(1))
    if m.group(2) and int(m.group(2)) < first:
        return None
    if first >= size:
        raise Unsatisfiable()
    last = min(int(m.group(2)), size - 1) if m.group(2) else size - 1
    return first, last - first + 1


def served_type(name: str, drive_type: str | None) -> str:
    """The type the file is served under: the drive's (or, lacking one, the name's), if it
    is one the page shows; otherwise UNKNOWN."""
    kind = (drive_type or "").strip().lower()
    if not _TYPE.fullmatch(kind):
        kind = (mimetypes.guess_type(name)[0] or "").lower()
    if kind in SHOWN_IMAGES or kind.startswith(("video/", "audio/")):
        return kind
    return UNKNOWN


def disposition(name: str, download: bool, kind: str) -> str:
    """Saved by the browser when asked, or when the page would not show it anyway."""
    how = "attachment" if download or kind == UNKNOWN else "inline"
    return f"{how}; filename*=UTF-8''{urllib.parse.quote(name, safe='')}"
