"""Loopback fakes of the identity platform, Microsoft Graph and Google Drive for the tests, and
a fake OneDrive engine object for the crosslink suites.

    from tests.support.fakes import FakeIdentity, FakeGraph, PatternContent, FakeEngine, FakeDrive
"""
from .base import CIHeaders, FakeServer, RecordedRequest, Response
from .engine import FakeEngine, FakeItem
from .gdrive import DriveFile, FakeDrive, parse_multipart
from .graph import BytesContent, Content, FakeGraph, Item, PatternContent, StreamContent, UploadSession
from .identity import DEVICE_GRANT, FakeIdentity, oauth_error

__all__ = [
    "BytesContent", "CIHeaders", "Content", "DEVICE_GRANT", "DriveFile", "FakeDrive", "FakeEngine", "FakeGraph",
    "FakeIdentity", "FakeItem", "FakeServer", "Item", "PatternContent", "RecordedRequest", "Response",
    "StreamContent", "UploadSession", "oauth_error", "parse_multipart",
]
