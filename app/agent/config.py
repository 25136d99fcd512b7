"""What the user turned on for the agent (`agent-config`), kept in the engine's settings file
under keys of the host's own: the live folder with the drive folder it mirrors, and the
WebDAV mount. Written with the engine's `save_settings`, read from its settings map; a value
of the wrong type counts as the default."""
from dataclasses import dataclass

LIVE_KEY = "agent_live_folder"
LIVE_REMOTE_KEY = "agent_live_remote_dir"
MOUNT_KEY = "agent_webdav_mount"


@dataclass(frozen=True)
class AgentConfig:
    live: bool = False
    live_remote: str = "/"
    mount: bool = False

    @classmethod
    def from_settings(cls, settings) -> "AgentConfig":
        remote = settings.get(LIVE_REMOTE_KEY)
        return cls(live=settings.get(LIVE_KEY) is True,
                   live_remote=normal_remote(remote) if isinstance(remote, str) else "/",
                   mount=settings.get(MOUNT_KEY) is True)

    def to_settings(self) -> dict:
        return {LIVE_KEY: self.live, LIVE_REMOTE_KEY: self.live_remote, MOUNT_KEY: self.mount}


def normal_remote(text: str) -> str:
    """A drive folder as "/" and its segments: "Belgeler/" and "/Belgeler" are "/Belgeler"."""
    return "/" + "/".join(part for part in text.split("/") if part)
