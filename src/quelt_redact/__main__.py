"""`python -m quelt_redact` runs the `quelt-redact` command."""

import sys

from .cli import main

sys.exit(main())
