"""One agent per user: the agent holds an exclusive lock on a lock file in the configuration
folder for as long as it runs. The kernel drops the lock when the process ends in any way,
so a crashed agent never blocks the next one, and whether an agent runs is whether the lock
is held, whatever the state file says."""
import errno
import fcntl
import os

import skygate

LOCK_NAME = ".agent.lock"


def lock_path() -> str:
    return os.path.join(os.fspath(skygate.CONFIG_DIR), LOCK_NAME)


class InstanceLock:
    def __init__(self, path: str | None = None):
        self.path = path or lock_path()
        self._fd = None

    def acquire(self) -> bool:
        """Takes the lock; False when another process holds it. OSError when the lock file
        cannot be made or opened."""
        fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as e:
            os.close(fd)
            if e.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
                return False
            raise
        self._fd = fd
        return True

    def release(self) -> None:
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


def held_elsewhere(path: str | None = None) -> bool:
    """Whether an agent holds the lock now."""
    try:
        fd = os.open(path or lock_path(), os.O_RDONLY | os.O_CLOEXEC)
    except FileNotFoundError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except OSError as e:
        if e.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return True
        raise
    finally:
        os.close(fd)
