"""Loopback fakes of the identity platform and Microsoft Graph for the tests.

    from tests.support.fakes import FakeIdentity, FakeGraph, PatternContent
"""
from .base import CIHeaders, FakeServer, RecordedRequest, Response
from .graph import BytesContent, Content, FakeGraph, Item, PatternContent, StreamContent, UploadSession
from .identity import DEVICE_GRANT, FakeIdentity, oauth_error

__all__ = [
    "BytesContent", "CIHeaders", "Content", "DEVICE_GRANT", "FakeGraph", "FakeIdentity",
    "FakeServer", "Item", "PatternContent", "RecordedRequest", "Response", "StreamContent",
    "UploadSession", "oauth_error",
]
