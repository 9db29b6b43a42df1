#!/usr/bin/env python3
"""Writes the sample image that `make run` opens: a blank 720 KiB floppy image."""
import sys

with open(sys.argv[1], "wb") as f:
    f.write(bytes(737280))
