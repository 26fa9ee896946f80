#!/bin/sh
# The stand-in NJOY started by a wrapper that does not exec it: the shell stays NJOY's
# parent, as a site's wrapper script often does.
"$(dirname "$0")/stand_in_njoy" "$@"
