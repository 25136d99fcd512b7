"""The plain-Python reference of a folder listing: what list_folder does, written with urllib,
json and dataclasses only (the benchmark's yardstick, not part of the engine).

Same requests (pages of 500 with thumbnails, "@odata.nextLink" followed), same record with
the same 17 fields filled by the same rules, same order (folders first, then by the
lower-cased name).
"""
from __future__ import annotations

import datetime
import json
import urllib.parse
import urllib.request
from dataclasses import dataclass

_PHOTO = {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".heic", ".heif", ".tiff", ".tif", ".raw",
          ".cr2", ".nef", ".arw", ".dng", ".svg"}
_VIDEO = {".mp4", ".mov", ".avi", ".mkv", ".wmv", ".flv", ".webm", ".m4v", ".3gp", ".mpg", ".mpeg"}
_AUDIO = {".mp3", ".wav", ".flac", ".aac", ".ogg", ".m4a", ".wma", ".opus"}
_DOCS = {".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".txt", ".odt", ".ods", ".odp", ".rtf",
         ".csv", ".md"}
_ARCHIVES = {".zip", ".rar", ".7z", ".tar", ".gz", ".bz2", ".xz"}


@dataclass
class Item:
    id: str
    name: str
    path: str
    is_folder: bool
    size: int = 0
    modified_str: str = ""
    modified_ts: float = 0.0
    category: str = "Dosya"
    mime_type: str = ""
    download_url: str = ""
    web_url: str = ""
    thumb_small_url: str = ""
    thumb_large_url: str = ""
    width: int = 0
    height: int = 0
    duration_ms: int = 0
    child_count: int = 0


def _category(name: str, is_folder: bool) -> str:
    if is_folder:
        return "Klasör"
    dot = name.rfind(".")
    ext = name[dot:].lower() if 0 < dot < len(name) - 1 else ""
    if ext in _PHOTO:
        return "Fotoğraf"
    if ext in _VIDEO:
        return "Video"
    if ext in _AUDIO:
        return "Ses"
    if ext in _DOCS:
        return "Belge"
    if ext in _ARCHIVES:
        return "Arşiv"
    return "Dosya"


def _timestamp(text: str) -> float:
    try:
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()
    except ValueError:
        return 0.0


def parse_item(d: dict, parent: str) -> Item:
    name = d.get("name", "")
    is_folder = "folder" in d
    modified = d.get("lastModifiedDateTime", "")
    thumbs = d.get("thumbnails") or []
    small = large = ""
    if thumbs:
        t = thumbs[0]
        small = (t.get("medium") or {}).get("url", "") or (t.get("small") or {}).get("url", "")
        large = (t.get("large") or {}).get("url", "") or small
    facet = d.get("image") or d.get("video") or d.get("photo") or {}
    return Item(
        id=d.get("id", ""), name=name, path=(parent.rstrip("/") if parent != "/" else "") + "/" + name,
        is_folder=is_folder, size=int(d.get("size", 0)),
        modified_str=modified[:16].replace("T", " ") if modified else "",
        modified_ts=_timestamp(modified) if modified else 0.0,
        category=_category(name, is_folder), mime_type=(d.get("file") or {}).get("mimeType", ""),
        download_url=d.get("@microsoft.graph.downloadUrl", ""), web_url=d.get("webUrl", ""),
        thumb_small_url=small, thumb_large_url=large,
        width=int(facet.get("width", 0)), height=int(facet.get("height", 0)),
        duration_ms=int((d.get("video") or {}).get("duration", 0)),
        child_count=int((d.get("folder") or {}).get("childCount", 0)))


def list_folder(graph_base: str, remote_path: str, token: str) -> list[Item]:
    url = (f"{graph_base}/me/drive/root:{urllib.parse.quote(remote_path)}:/children"
           "?$top=500&$expand=thumbnails")
    headers = {"Authorization": f"Bearer {token}", "Accept": "application/json"}
    items: list[Item] = []
    while url:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers)) as reply:
            doc = json.loads(reply.read())
        items.extend(parse_item(v, remote_path) for v in doc.get("value", []))
        url = doc.get("@odata.nextLink")
    items.sort(key=lambda i: (not i.is_folder, i.name.lower()))
    return items
