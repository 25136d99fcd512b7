"""Command-line host of the cloud-storage engines.

The launcher imports this package and calls `main()`. It is a thin front: every operation is
one call of the engine modules; the package only reads arguments and prints results.

- `cli`: the parser and `main` (exit statuses 0 success, 1 failure, 2 usage, 130 interrupted);
- `turkish_argparse`: argparse's own texts in Turkish and the help grouped by area;
- `registry`: how an area declares its commands; `commands/`: one module per area;
- `console`: results, errors and progress output; `runner`: running a command so that
  Ctrl-C and SIGTERM end it at once; `failures`: errors as one Turkish line.
"""
from app.cli import main

__all__ = ["main"]
