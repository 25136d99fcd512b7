"""What the command line prints: results on standard output, errors on standard error, and
the progress of a transfer on standard error.

On a terminal the progress is one bar line redrawn in place; anything printed while a bar is
open first ends the bar's line, so every message starts on a line of its own. Elsewhere (a
file, a pipe, a scheduler's log) the progress is plain lines without carriage returns or
escape codes, at most one per tenth of the way. `quiet` leaves only results and errors.
Every method may be called from any thread.
"""
import shutil
import sys
import threading

BAR_WIDTH = 30


class Console:
    def __init__(self, quiet: bool = False):
        self.quiet = quiet
        self._lock = threading.Lock()
        self._terminal = _is_terminal(sys.stderr)
        self._bar_open = False
        self._closed = False
        self._last_percent = None  # of the last progress call
        self._last_tenth = None    # of the last plain progress line

    def result(self, text: str) -> None:
        """A command's outcome, on standard output."""
        self._write(sys.stdout, text)

    def note(self, text: str) -> None:
        """A hint on the way to the outcome, on standard output; left out when quiet."""
        if not self.quiet:
            self._write(sys.stdout, text)

    def error(self, text: str) -> None:
        """A failure, as one "Hata: ..." line on standard error."""
        self._write(sys.stderr, f"Hata: {text}")

    def error_detail(self, text: str) -> None:
        """A line that goes with the error before it, on standard error, as it stands."""
        self._write(sys.stderr, text)

    def progress(self, percent, message: str) -> None:
        if self.quiet:
            return
        percent = max(0, min(100, int(percent)))
        with self._lock:
            if self._closed:
                return
            if self._terminal:
                self._draw_bar(percent, message)
            else:
                self._plain_line(percent, message)
            self._last_percent = percent

    def close(self, last_text: str | None = None) -> None:
        """Ends an open bar line, writes `last_text` to standard error, and drops whatever is
        printed afterwards (the command's own late output after an interruption)."""
        with self._lock:
            if self._closed:
                return
            self._end_bar()
            self._closed = True
            if last_text is not None:
                _print(sys.stderr, last_text)

    # --- inside the lock -------------------------------------------------------------

    def _write(self, stream, text: str) -> None:
        with self._lock:
            if self._closed:
                return
            self._end_bar()
            _print(stream, text)

    def _end_bar(self) -> None:
        if self._bar_open:
            self._bar_open = False
            _print(sys.stderr, "")

    def _draw_bar(self, percent: int, message: str) -> None:
        filled = percent * BAR_WIDTH // 100
        line = f"[{'#' * filled}{'.' * (BAR_WIDTH - filled)}] %{percent:<3d} {message}"
        width = shutil.get_terminal_size().columns
        if width > 1 and len(line) >= width:
            line = line[:width - 2] + "…"
        sys.stderr.write(f"\r{line}\x1b[K")
        self._bar_open = True
        if percent >= 100:
            self._end_bar()
        else:
            sys.stderr.flush()

    def _plain_line(self, percent: int, message: str) -> None:
        tenth = percent // 10
        restarted = self._last_percent is not None and percent < self._last_percent
        if self._last_tenth is None or tenth > self._last_tenth or restarted:
            _print(sys.stderr, f"%{percent} {message}")
            self._last_tenth = tenth


def _print(stream, text: str) -> None:
    stream.write(text + "\n")
    stream.flush()


def _is_terminal(stream) -> bool:
    try:
        return stream.isatty()
    except (AttributeError, ValueError, OSError):
        return False
