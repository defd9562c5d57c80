#!/usr/bin/env python3
"""json_check.py SCHEMA_DIR FILE -- every line of FILE is one JSON document
of keycmd's, printable ASCII throughout, that its schema
(SCHEMA_DIR/<document>.schema.json) accepts. Prints each fault; exit status
1 when there is one, 0 otherwise. FILE must hold at least one document."""
import json
import sys

import jsonschema

schema_dir, path = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    data = f.read()
faults = []
if not data.endswith(b"\n"):
    faults.append("the output does not end in a line feed")
lines = data.split(b"\n")[:-1] if data.endswith(b"\n") else data.split(b"\n")
if not lines:
    faults.append("no document")
schemas = {}
for number, line in enumerate(lines, 1):
    bad = [b for b in line if b < 0x20 or b > 0x7E]
    if bad:
        faults.append("line %d: byte 0x%02X is no printable ASCII" % (number, bad[0]))
    try:
        doc = json.loads(line)
    except ValueError as e:
        faults.append("line %d: not JSON: %s" % (number, e))
        continue
    kind = doc.get("document") if isinstance(doc, dict) else None
    if kind not in ("listing", "request", "usage"):
        faults.append("line %d: no known document kind: %r" % (number, kind))
        continue
    if kind not in schemas:
        with open("%s/%s.schema.json" % (schema_dir, kind)) as f:
            schemas[kind] = json.load(f)
        jsonschema.validators.validator_for(schemas[kind]).check_schema(schemas[kind])
    validator = jsonschema.validators.validator_for(schemas[kind])(schemas[kind])
    for error in sorted(validator.iter_errors(doc), key=lambda e: list(e.path)):
        faults.append("line %d: %s at %s" % (number, error.message, "/".join(map(str, error.path)) or "top"))
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
