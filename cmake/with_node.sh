#!/bin/sh
# with_node.sh <folder> <command> [<argument>...]: runs the command with <folder> first on PATH.
PATH="$1:$PATH"
export PATH
shift
exec "$@"
