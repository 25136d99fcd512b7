"""Running one command so that Ctrl-C and SIGTERM end the program at once.

The command runs on a daemon worker thread while the main thread waits for it and receives
the signals. On an interruption the main thread tells the command to stop: the progress
callable of a running transfer raises `Cancelled` at its next call, so the engine ends the
transfer and removes its temporary file. The main thread waits for that at most
`CANCEL_WAIT` seconds; a call that the engine cannot stop at once (a wait for a server, a
step that reports no progress) is ended by the process exit. Whatever the command prints
after the interruption is dropped.
"""
import signal
import threading

import skygate

from app.console import Console

CANCEL_WAIT = 0.8
EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_INTERRUPTED = 0, 1, 2, 130
INTERRUPTED_TEXT = "İptal edildi."


class Cancelled(Exception):
    """Raised into the engine by the progress callable once the user asked to stop."""


class Context:
    """What a command works with: the console, a fresh engine object, and progress
    callables that stop their transfer once the run is interrupted."""

    def __init__(self, console: Console):
        self.console = console
        self.stop = threading.Event()
        self.transfer_started = False

    def engine(self):
        return skygate.OneDriveEngine()

    def progress(self):
        self.transfer_started = True

        def progress_cb(percent, message):
            if self.stop.is_set():
                raise Cancelled(INTERRUPTED_TEXT)
            self.console.progress(percent, message)
        return progress_cb

    def report(self, pair) -> int:
        """Prints a (success, message) pair of the engine; the exit status follows the flag."""
        ok, message = pair
        if ok:
            self.console.result(message)
            return EXIT_OK
        self.console.error(message)
        return EXIT_FAILED

    def fail(self, message: str) -> int:
        self.console.error(message)
        return EXIT_FAILED


def interrupt_on_sigterm() -> None:
    """SIGTERM interrupts the main thread as Ctrl-C does."""
    def handler(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, handler)


def run(func, args, ctx: Context) -> int:
    outcome = {}
    finished = threading.Event()

    def work():
        try:
            outcome["status"] = func(args, ctx)
        except BaseException as e:  # noqa: BLE001 - reported by the main thread
            outcome["error"] = e
        finally:
            finished.set()

    # The main thread waits on an event, not on Thread.join: a join interrupted by a signal
    # may take the thread for ended while it still runs.
    threading.Thread(target=work, name="komut", daemon=True).start()
    try:
        while not finished.wait(0.2):
            pass
    except KeyboardInterrupt:
        return interrupted(ctx, finished)
    if "error" in outcome:
        raise outcome["error"]
    return outcome.get("status", EXIT_OK)


def interrupted(ctx: Context, finished: threading.Event) -> int:
    ctx.stop.set()
    ctx.console.close(INTERRUPTED_TEXT)
    if ctx.transfer_started:
        try:
            finished.wait(CANCEL_WAIT)
        except KeyboardInterrupt:
            pass
    return EXIT_INTERRUPTED
