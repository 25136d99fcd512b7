"""Command-line host of the cloud-storage engines.

The launcher imports this module and calls main(). It is a thin front: every operation is
one call of the engine modules; this file only reads arguments and prints results.
"""
import argparse
import sys

import skygate


def _engine():
    return skygate.OneDriveEngine()


def cmd_status(args) -> int:
    print(f"Yapılandırma klasörü: {skygate.CONFIG_DIR}")
    print(f"Önbellek klasörü: {skygate.CACHE_DIR}")
    engine_class = getattr(skygate, "OneDriveEngine", None)
    signed_in = engine_class is not None and _engine().is_authenticated()
    print("OneDrive oturumu: " + ("açık" if signed_in else "kapalı"))
    return 0


def build_parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="skorvin-cloud", description="Skorvin Cloud: OneDrive ve diğer depolama hedefleri.")
    sub = p.add_subparsers(dest="command", metavar="KOMUT")
    s = sub.add_parser("status", help="yapılandırma klasörünü ve oturum durumunu göster")
    s.set_defaults(func=cmd_status)
    return p


def main(argv=None) -> None:
    parser = build_parser()
    args = parser.parse_args(sys.argv[1:] if argv is None else argv)
    if not getattr(args, "func", None):
        parser.print_help()
        sys.exit(0)
    sys.exit(args.func(args))


if __name__ == "__main__":
    main()
