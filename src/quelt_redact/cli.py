"""The `quelt-redact` command: redact, restore, check, detect and scan text.

Exit status: 0 on success, 1 when `check` finds suspicious use of the
replacements, 2 for a usage, input or output error (the message says what to
do), 3 when `restore` leaves fakes or reserved-range values in the answer (the
restored text is still written; stderr says what was left), 4 for an internal
error of quelt_redact (a bug to report), 130 when interrupted. Every failure
is one line on stderr; no key file is left half written.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import warnings
from collections.abc import Sequence
from typing import Any, NoReturn

from . import (
    LANGUAGES,
    SALT_ENV,
    STRATEGIES,
    Conversation,
    InternalError,
    KeyFileError,
    Redactor,
    __version__,
    _batch,
    _core,
    entity_types,
)
from ._config import ConfigError, read_config, redactor_error
from ._warnings import summary_lines

EXIT_OK = 0
EXIT_FINDINGS = 1
EXIT_USAGE = 2
EXIT_LEFTOVERS = 3
EXIT_INTERNAL = 4
EXIT_INTERRUPTED = 130


class CliError(Exception):
    """A user mistake: reported as one line on stderr, exit status 2."""


def _examples(*lines: str) -> str:
    return "examples:\n" + "\n".join(f"  {line}" for line in lines)


def _build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="quelt-redact",
        description="Find personal data in text, replace it before it goes to a language model, "
        "and put it back into the answer.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=_examples(
            "quelt-redact redact message.txt --key-out key.json > redacted.txt",
            "quelt-redact check answer.txt --key key.json",
            "quelt-redact restore answer.txt --key key.json",
        )
        + f"\n\nRealistic fakes are derived from the secret in ${SALT_ENV} (a random one per run when unset)."
        "\nExit status: 0 success, 1 check found warnings, 2 usage, input or output error, "
        "3 restore left fakes in the answer, 4 internal error, 130 interrupted.",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    parser.add_argument("--config", dest="global_config", metavar="FILE",
                        help="TOML file of Redactor settings for redact and detect (see the README)")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True

    def command(name: str, help_: str, *examples: str, many: bool = False) -> argparse.ArgumentParser:
        p = sub.add_parser(
            name, help=help_, description=help_, epilog=_examples(*examples),
            formatter_class=argparse.RawDescriptionHelpFormatter,
        )
        if many:
            p.add_argument("files", nargs="*", metavar="FILE",
                           help="UTF-8 texts or directories (default: standard input, also '-')")
            _batch_options(p)
        else:
            p.add_argument("file", nargs="?", metavar="FILE", help="UTF-8 text to read (default: standard input, also '-')")
        p.add_argument("--json", action="store_true", help="write machine-readable JSON")
        # Lets main() report surplus arguments with this command's usage, not the top level's.
        p.set_defaults(command_parser=p)
        return p

    def detection_options(p: argparse.ArgumentParser) -> None:
        p.add_argument(
            "--lang", action="append", metavar="LANG",
            help=f"language tables to run, comma-separated or repeated ({', '.join(LANGUAGES)}); "
            "default: detected from the text",
        )
        p.add_argument(
            "--min-confidence", type=float, default=None, metavar="X",
            help="drop matches below this confidence (default 0.5 drops checksum failures)",
        )
        p.add_argument("--config", metavar="FILE", help="TOML file of settings; options given here override it")
        p.add_argument("--allow-file", action="append", default=[], metavar="FILE",
                       help="values never to replace, one per line (repeatable)")
        p.add_argument("--deny-file", action="append", default=[], metavar="FILE",
                       help="terms always to replace (type custom), one per line (repeatable)")

    p = command(
        "redact", "Replace the personal data in a text; the key goes to a private JSON file.",
        "quelt-redact redact message.txt --key-out key.json",
        "echo '我的手机号是13812345678' | quelt-redact redact --key-out key.json",
        "quelt-redact redact turn2.txt --key key.json --key-out key.json   # next turn of a chat",
        "quelt-redact redact message.txt --strategy phone=mask --strategy email=category",
        "quelt-redact redact tickets/ --out redacted/ --key-out keys.jsonl",
        "quelt-redact redact dump.jsonl --field body --field title --out redacted/ --shared-key --key-out key.json",
        many=True,
    )
    detection_options(p)
    p.add_argument(
        "--strategy", action="append", default=[], metavar="TYPE=NAME",
        help=f"strategy for one entity type ({', '.join(sorted(STRATEGIES))})",
    )
    p.add_argument("--key", metavar="FILE", help="key file of earlier turns: their values keep their replacements")
    p.add_argument("--key-out", metavar="FILE", help="write the key (it holds the originals) as JSON, mode 0600")
    p.add_argument("--force", action="store_true", help="overwrite an existing --key-out file")
    p.add_argument(
        "--shared-key", action="store_true",
        help="batch runs: one key for the whole run (default strategy: consistent codes) instead of one per record",
    )

    p = command(
        "restore", "Put the originals back into a model's answer, in whatever form it writes the replacements "
        "(exit 3, with warnings on stderr, when fakes are left in it).",
        "quelt-redact restore answer.txt --key key.json",
        "llm < redacted.txt | quelt-redact restore --key key.json",
        "quelt-redact restore answers.jsonl --field answer --key keys.jsonl --out restored/",
        many=True,
    )
    p.add_argument("--key", required=True, metavar="FILE", help="key file written by 'redact --key-out'")
    p.add_argument("--marker", metavar="MARKER", help="display marker to strip first (a preset name or the marker)")
    p.add_argument("--no-check", action="store_true", help="do not print the safety warnings on stderr")

    p = command(
        "check", "Warn about suspicious use of the replacements in a model's answer (exit 1 if any).",
        "quelt-redact check answer.txt --key key.json && quelt-redact restore answer.txt --key key.json",
    )
    p.add_argument("--key", required=True, metavar="FILE", help="key file written by 'redact --key-out'")

    p = command(
        "detect", "Show the personal data found: a table on a terminal, JSON in a pipe.",
        "quelt-redact detect message.txt",
        "quelt-redact detect message.txt --json | jq '.[].type'",
    )
    detection_options(p)

    command(
        "scan", "Find reserved-range values (the kind realistic fakes use) in a text.",
        "quelt-redact scan answer.txt",
    )

    p = sub.add_parser(
        "types", help="List the entity types: a table on a terminal, JSON in a pipe.",
        description="List the entity types: a table on a terminal, JSON in a pipe.",
        epilog=_examples("quelt-redact types", "quelt-redact types --json | jq -r '.[].name'"),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument("--json", action="store_true", help="write machine-readable JSON")
    return parser


def _batch_options(p: argparse.ArgumentParser) -> None:
    p.add_argument("--out", metavar="DIR", help="write each output under DIR with its input's name")
    p.add_argument("--field", action="append", metavar="NAME",
                   help="input is JSON Lines: treat this field of each record (repeatable)")
    p.add_argument("--column", action="append", metavar="NAME",
                   help="input is CSV with a header row: treat this column (repeatable)")
    p.add_argument("--jobs", type=int, metavar="N", help="worker processes (default: every core available)")


def _single(args: argparse.Namespace) -> None:
    files = args.files or []
    args.file = files[0] if files else None


def _read_input(path: str | None) -> str:
    try:
        if path is None or path == "-":
            if sys.stdin is None:
                raise CliError("no input: give a FILE or pipe the text to standard input")
            if sys.stdin.isatty():
                print("reading the text from standard input; end it with Ctrl-D", file=sys.stderr)
            data = sys.stdin.buffer.read()
            name = "standard input"
        else:
            with open(path, "rb") as f:
                data = f.read()
            name = path
    except OSError as exc:
        raise CliError(f"cannot read {path}: {exc.strerror or exc}") from None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as exc:
        raise CliError(
            f"{name} is not UTF-8 text (bad byte at offset {exc.start}); convert it first, "
            "for example with: iconv -f GB18030 -t UTF-8"
        ) from None


def _load_conversation(path: str, redactor: Redactor | None = None) -> Conversation:
    try:
        return Conversation.load(path, redactor)
    except OSError as exc:
        raise CliError(f"cannot read key file {path}: {exc.strerror or exc}") from None
    except UnicodeDecodeError:
        raise CliError(f"key file {path} is not UTF-8 JSON; give the file written by 'redact --key-out'") from None
    except KeyFileError as exc:
        raise CliError(f"key file {path}: {exc}; give the file written by 'redact --key-out'") from None


def _languages(values: Sequence[str] | None) -> list[str] | None:
    if not values:
        return None
    return [lang.strip() for value in values for lang in value.split(",") if lang.strip()]


def _strategies(values: Sequence[str]) -> dict[str, str]:
    out: dict[str, str] = {}
    for value in values:
        type_, sep, name = value.partition("=")
        if not sep or not type_ or not name:
            raise CliError(f"--strategy {value!r}: write TYPE=NAME, for example --strategy phone=mask")
        out[type_.strip()] = name.strip()
    return out


def _lines(path: str, option: str) -> list[str]:
    """The non-blank lines of a UTF-8 list file, without their line ends and surrounding spaces."""
    try:
        with open(path, encoding="utf-8") as f:
            return [line.strip() for line in f if line.strip()]
    except OSError as exc:
        raise CliError(f"{option} {path}: cannot read it: {exc.strerror or exc}") from None
    except UnicodeDecodeError:
        raise CliError(f"{option} {path}: not UTF-8 text; convert it first") from None


def _redactor(args: argparse.Namespace, strategies: dict[str, str] | None = None) -> Redactor:
    config = args.config or getattr(args, "global_config", None)
    kwargs: dict[str, Any] = {}
    if config:
        try:
            kwargs = read_config(config)
        except ConfigError as exc:
            raise CliError(str(exc)) from None
    if args.lang:
        kwargs["languages"] = _languages(args.lang)
    if args.min_confidence is not None:
        kwargs["min_confidence"] = args.min_confidence
    if strategies:
        kwargs["strategies"] = {**kwargs.get("strategies", {}), **strategies}
    for path in args.allow_file:
        kwargs["allow"] = [*kwargs.get("allow", []), *_lines(path, "--allow-file")]
    for path in args.deny_file:
        terms, deny = _lines(path, "--deny-file"), kwargs.get("deny")
        if isinstance(deny, dict):
            deny.setdefault("custom", []).extend(terms)
        else:
            kwargs["deny"] = [*(deny or []), *terms]
    try:
        return Redactor(**kwargs)
    except (TypeError, ValueError) as exc:
        raise CliError(str(redactor_error(config, exc)) if config else str(exc)) from None


def _write(text: str) -> None:
    sys.stdout.write(text)


def _write_json(data: object) -> None:
    _write(json.dumps(data, ensure_ascii=False, indent=2) + "\n")


def _warn(message: str) -> None:
    print(f"warning: {message}", file=sys.stderr)


def _display(text: str, width: int = 48) -> str:
    shown = text.encode("unicode_escape").decode("ascii") if not text.isprintable() else text
    return shown if len(shown) <= width else shown[: width - 1] + "…"


def _table(rows: Sequence[Sequence[str]], header: Sequence[str]) -> str:
    widths = [max(len(header[i]), *(len(r[i]) for r in rows)) if rows else len(header[i]) for i in range(len(header))]
    lines = ["  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip() for row in [header, *rows]]
    return "\n".join(lines) + "\n"


def _same_file(a: str, b: str | None) -> bool:
    if b is None:
        return False
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.abspath(a) == os.path.abspath(b)


def _cmd_redact(args: argparse.Namespace) -> int:
    if _batch.wanted(args):
        return _batch_redact(args)
    _single(args)
    if args.key_out and os.path.isdir(args.key_out):
        raise CliError(f"--key-out {args.key_out} is a directory; give a file name for the key")
    if args.key_out and os.path.exists(args.key_out) and not args.force and not _same_file(args.key_out, args.key):
        raise CliError(
            f"key file {args.key_out} exists; pass --key {args.key_out} to continue that conversation, "
            "or --force to overwrite it"
        )
    redactor = _redactor(args, _strategies(args.strategy))
    text = _read_input(args.file)
    conversation = _load_conversation(args.key, redactor) if args.key else Conversation(redactor)
    with warnings.catch_warnings():
        # Reported below from the Redaction, once, without the values.
        warnings.simplefilter("ignore")
        try:
            result = conversation.redact(text)
        except ValueError as exc:
            raise CliError(f"cannot redact: {exc}") from None
    if args.key_out:
        try:
            conversation.save(args.key_out, overwrite=args.force or _same_file(args.key_out, args.key))
        except FileExistsError:
            raise CliError(f"key file {args.key_out} appeared meanwhile; run again with --key {args.key_out}") from None
        except OSError as exc:
            raise CliError(f"cannot write key file {args.key_out}: {exc.strerror or exc}") from None
    elif result.key and sys.stderr.isatty():
        _warn("no --key-out given: the replacements cannot be restored later")
    for line in summary_lines(result.warnings):
        _warn(line)
    if args.json:
        _write_json({
            "text": result.text,
            "languages": list(result.languages),
            # Offsets and types only: the values are personal data and stay in the key file.
            "entities": [{"type": e.type, "start": e.start, "end": e.end} for e in result.entities],
            "warnings": [w.to_dict() for w in result.warnings],
        })
    else:
        _write(result.text)
    return EXIT_OK


def _batch_redact(args: argparse.Namespace) -> int:
    if args.key:
        raise CliError("--key continues one conversation; a batch run starts fresh (see --shared-key)")
    if args.json:
        raise CliError("--json is for one text; a batch run writes its outputs under --out")
    if args.key_out and os.path.exists(args.key_out) and not args.force:
        raise CliError(f"key file {args.key_out} exists; pass --force to overwrite it")
    strategies = _strategies(args.strategy)
    if args.shared_key:
        # One key for records redacted apart: only codes that depend on the value alone cannot clash.
        strategies.setdefault("*", "consistent")
    redactor = _redactor(args, strategies=strategies)
    sources, layout, jobs = _batch.plan(args)
    summary = _batch.redact(
        redactor, sources, layout, out_dir=args.out, key_out=args.key_out, shared_key=args.shared_key,
        jobs=jobs, progress=sys.stderr.isatty(),
    )
    if not args.key_out and summary.entities and sys.stderr.isatty():
        _warn("no --key-out given: the replacements cannot be restored later")
    for note, count in summary.notes.items():
        _warn(f"{note} ({count} record(s))")
    return EXIT_OK


def _batch_restore(args: argparse.Namespace) -> int:
    if args.json:
        raise CliError("--json is for one text; a batch run writes its outputs under --out")
    sources, layout, jobs = _batch.plan(args)
    if _batch.is_record_keys(args.key):
        record_keys, shared = _batch.RecordKeys(args.key), None
    else:
        conversation = _load_conversation(args.key)
        record_keys, shared = None, (dict(conversation.key), {f: list(a) for f, a in conversation.aliases.items()})
    summary = _batch.restore(
        sources, layout, out_dir=args.out, record_keys=record_keys, shared=shared, marker=args.marker,
        jobs=jobs, progress=sys.stderr.isatty(),
    )
    if summary.leftovers:
        _warn(f"{summary.leftovers} fake(s) or reserved-range value(s) left in {summary.leftover_records} "
              "record(s): the answers hold replacements no key restores")
        return EXIT_LEFTOVERS
    return EXIT_OK


def _cmd_restore(args: argparse.Namespace) -> int:
    if _batch.wanted(args) or _batch.is_record_keys(args.key):
        return _batch_restore(args)
    _single(args)
    conversation = _load_conversation(args.key)
    answer = _read_input(args.file)
    # Leftovers are reported from the restore itself; the check adds the signs of misuse.
    notes = [] if args.no_check else [
        w for w in conversation.check(answer) if w.kind in ("injection", "exfiltration")
    ]
    try:
        report = conversation.restore_report(answer, display_marker=args.marker)
    except ValueError as exc:
        raise CliError(f"cannot restore: {exc}") from None
    if not args.json:  # the JSON carries them
        for note in notes:
            _warn(str(note))
        for line in report.notes():
            _warn(line)
    if args.json:
        _write_json({
            "text": report.text,
            "restored": report.restored,
            "warnings": [w.to_dict() for w in notes],
            "leftovers": [w.to_dict() for w in report.leftovers],
        })
    else:
        _write(report.text)
    return EXIT_LEFTOVERS if report.leftovers else EXIT_OK


def _cmd_check(args: argparse.Namespace) -> int:
    conversation = _load_conversation(args.key)
    notes = conversation.check(_read_input(args.file))
    if args.json:
        _write_json({"safe": not notes, "warnings": [w.to_dict() for w in notes]})
    else:
        _write("".join(f"{note}\n" for note in notes))
        if not notes:
            print("no suspicious use of the replacements found", file=sys.stderr)
    return EXIT_FINDINGS if notes else EXIT_OK


def _cmd_detect(args: argparse.Namespace) -> int:
    redactor = _redactor(args)
    entities = redactor.detect(_read_input(args.file))
    if args.json or not sys.stdout.isatty():
        _write_json([
            {"type": e.type, "start": e.start, "end": e.end, "text": e.text, "confidence": e.confidence}
            for e in entities
        ])
    elif entities:
        rows = [(str(e.start), str(e.end), e.type, f"{e.confidence:g}", _display(e.text)) for e in entities]
        _write(_table(rows, ("START", "END", "TYPE", "CONF", "TEXT")))
    else:
        print("no personal data found", file=sys.stderr)
    return EXIT_OK


def _cmd_scan(args: argparse.Namespace) -> int:
    text = _read_input(args.file)
    findings = _core.scan_for_pollution(text)
    if args.json or not sys.stdout.isatty():
        _write_json([{"type": t, "start": s, "end": e, "text": text[s:e]} for s, e, t in findings])
    elif findings:
        _write(_table([(str(s), str(e), t, _display(text[s:e])) for s, e, t in findings],
                      ("START", "END", "TYPE", "TEXT")))
    else:
        print("no reserved-range values found", file=sys.stderr)
    return EXIT_OK


def _cmd_types(args: argparse.Namespace) -> int:
    types = entity_types()
    if args.json or not sys.stdout.isatty():
        _write_json([t.to_dict() for t in types])
    else:
        rows = [
            (t.name, t.default_strategy, ",".join(t.fake_languages) or "-", ",".join(t.tables) or "-",
             _display(t.description, 60))
            for t in types
        ]
        _write(_table(rows, ("TYPE", "DEFAULT", "FAKES", "TABLES", "DESCRIPTION")))
    return EXIT_OK


_COMMANDS = {
    "redact": _cmd_redact,
    "restore": _cmd_restore,
    "check": _cmd_check,
    "detect": _cmd_detect,
    "scan": _cmd_scan,
    "types": _cmd_types,
}


def _utf8_streams() -> None:
    for stream in (sys.stdout, sys.stderr):
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None and (getattr(stream, "encoding", "") or "").lower() not in ("utf-8", "utf8"):
            reconfigure(encoding="utf-8")


def _fail(message: str) -> NoReturn:
    print(f"quelt-redact: error: {message}", file=sys.stderr)
    raise SystemExit(EXIT_USAGE)


def _drop_stdout() -> None:
    # Output still buffered would fail again, with a traceback, when the interpreter exits.
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
    except (OSError, ValueError, AttributeError):
        pass


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; returns the exit status."""
    _utf8_streams()
    args, surplus = _build_parser().parse_known_args(argv)
    if surplus:
        args.command_parser.error(f"unrecognized arguments: {' '.join(surplus)} (give at most one FILE)")
    try:
        code = _COMMANDS[args.command](args)
        sys.stdout.flush()
        return code
    except (CliError, _batch.BatchError) as exc:
        _fail(str(exc))
    except BrokenPipeError:
        # The reader went away (for example `| head`): not an error of ours.
        _drop_stdout()
        return EXIT_OK
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except OSError as exc:
        _drop_stdout()
        print(f"quelt-redact: error: cannot write the output: {exc.strerror or exc}", file=sys.stderr)
        return EXIT_USAGE
    except (InternalError, _core.InternalError) as exc:
        print(f"quelt-redact: internal error: {exc}; please report it", file=sys.stderr)
        return EXIT_INTERNAL
    except Exception as exc:
        # Its text could quote the input, so only its kind is shown.
        print(f"quelt-redact: internal error: unexpected {type(exc).__name__}; please report it", file=sys.stderr)
        return EXIT_INTERNAL


def run() -> NoReturn:
    """The `quelt-redact` program: main(), then out without the interpreter's teardown.

    Freeing every module and the compiled tables one by one takes 10-15 ms of each run, when the
    outputs are closed and only the standard streams are left to flush."""
    try:
        code: Any = main()
    except SystemExit as exc:
        code = exc.code
    threads = sys.modules.get("threading")
    if not isinstance(code, (int, type(None))) or "multiprocessing" in sys.modules or (
        threads is not None and threads.active_count() > 1
    ):
        sys.exit(code)  # a message to print, a thread to wait for or exit handlers to run: the usual way
    try:
        for stream in (sys.stdout, sys.stderr):
            if stream is not None:
                stream.flush()
    except (OSError, ValueError):
        sys.exit(code)  # reported by the interpreter, as without us
    os._exit(code or 0)


if __name__ == "__main__":
    run()
