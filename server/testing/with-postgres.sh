#!/usr/bin/env bash
# Runs a command with a temporary PostgreSQL cluster: VANTORY_TEST_POSTGRES_URL
# names its "postgres" database. The cluster is removed afterwards, also on failure.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
dir=$(mktemp -d /tmp/vantory-pgrun-XXXXXX)
trap 'bash "$here/postgres.sh" stop "$dir"' EXIT
VANTORY_TEST_POSTGRES_URL=$(bash "$here/postgres.sh" start "$dir")
export VANTORY_TEST_POSTGRES_URL
"$@"
