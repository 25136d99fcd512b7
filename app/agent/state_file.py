"""The agent's state file: what the agent is doing, for `agent-status` (and anyone else) to
read while it runs and after it stopped.

One JSON object (see `Agent.state_document` for its members), replaced whole on every write
through the engine's part-file rule (`skygate.replace_file`): the text goes to a hidden part
file beside it, renamed over it once complete, so a reader never sees half of it. Not
flushed to disk: after a power loss it may be the one before, which `agent-status` shows as
it is.
"""
import json
import os

import skygate

STATE_NAME = "agent_state.json"


def state_path() -> str:
    return os.path.join(os.fspath(skygate.CONFIG_DIR), STATE_NAME)


def write_state(document: dict, path: str | None = None) -> None:
    skygate.replace_file(path or state_path(), json.dumps(document, indent=2, ensure_ascii=False), durable=False)


def read_state(path: str | None = None) -> dict | None:
    """The last state written; None when there is none or it cannot be read as an object."""
    try:
        with open(path or state_path(), encoding="utf-8") as f:
            document = json.load(f)
    except (OSError, ValueError):
        return None
    return document if isinstance(document, dict) else None
