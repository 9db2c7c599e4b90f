#!/bin/sh
# Starts Debian's Chromium for the browser tests with the omnibox's pop-up switched off, besides
# every feature Playwright switches off. A headless window never shows that pop-up, yet Chromium
# keeps a web page of it rendering for each window, which took about a third of the processor time
# of a test file. Chromium heeds only the last --disable-features it is given, so the lists are
# joined into one.
features=WebUIOmniboxPopup,WebUIOmniboxFullPopup,WebUIOmniboxAimPopup
for arg do
  shift
  case $arg in
    --disable-features=?*) features="$features,${arg#--disable-features=}" ;;
    --disable-features=) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
exec "${OXTAVEN_CHROMIUM:-/usr/bin/chromium}" "$@" "--disable-features=$features"
