"""`python -m quelt_redact` runs the `quelt-redact` command."""

from .cli import run

run()
