"""The plain-Python reference of a WebDAV target listing: what the bridge's listing does,
written with urllib, ElementTree and a dataclass only (the benchmark's yardstick, not part of
the engine).

Same request (PROPFIND of Depth 1 with Basic credentials, no body), same record with the same
six fields filled by the same rules, same order (the reply's).
"""
from __future__ import annotations

import base64
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
from dataclasses import dataclass

_DAV = "{DAV:}"


@dataclass
class Entry:
    name: str
    path: str
    is_folder: bool
    size: int = 0
    modified_str: str = ""
    extra_id: str = ""


def list_folder(base: str, folder: str, user: str, password: str) -> list[Entry]:
    folder = "/" + folder.strip("/") if folder.strip("/") else "/"
    url = base.rstrip("/") + urllib.parse.quote(folder, safe="/-._~")
    auth = base64.b64encode(f"{user}:{password}".encode()).decode()
    req = urllib.request.Request(url, method="PROPFIND", headers={"Authorization": f"Basic {auth}", "Depth": "1"})
    with urllib.request.urlopen(req, timeout=20) as reply:
        root = ET.fromstring(reply.read())
    out: list[Entry] = []
    for response in root.findall(f"{_DAV}response")[1:]:
        href = response.find(f"{_DAV}href")
        name = urllib.parse.unquote((href.text or "") if href is not None else "").rstrip("/").split("/")[-1]
        if not name:
            continue
        entry = Entry(name, (folder.rstrip("/") if folder != "/" else "") + "/" + name, False)
        prop = response.find(f".//{_DAV}prop")
        if prop is not None:
            kind = prop.find(f"{_DAV}resourcetype")
            entry.is_folder = kind is not None and kind.find(f"{_DAV}collection") is not None
            length = prop.find(f"{_DAV}getcontentlength")
            if length is not None and length.text and length.text.isdigit():
                entry.size = int(length.text)
            modified = prop.find(f"{_DAV}getlastmodified")
            if modified is not None and modified.text:
                entry.modified_str = modified.text[:22]
        out.append(entry)
    return out
