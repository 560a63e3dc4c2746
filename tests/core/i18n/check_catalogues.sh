#!/bin/sh
# Fails when a text the sources pass to Tr is missing or untranslated in a catalogue, or when a
# translation does not keep the placeholders of its English text in order.
#   check_catalogues.sh TEMPLATE PO...
set -eu
template=$1
shift
status=0
for po in "$@"; do
  if ! msgcmp "$po" "$template"; then
    echo "$po: the texts above are missing or untranslated (fuzzy counts as untranslated)" >&2
    status=1
  fi
  if ! msgfmt --check -o /dev/null "$po"; then
    echo "$po: msgfmt --check failed" >&2
    status=1
  fi
done
exit $status
