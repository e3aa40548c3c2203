# shellcheck shell=bash
# Where this machine's apt takes Debian's packages from, for the scripts
# that fetch packages of their own outside this machine's dpkg (script/arm64,
# script/windows, script/test-in); sourced after lib.sh, never run.

# This machine's Debian release, by its codename.
host_release() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { say "this machine's Debian release is unknown (/etc/os-release)"; return 1; }
  echo "$codename"
}

# The sites this machine's apt takes packages from, one line for each
# "SITE SUITE COMPONENT ENTRY", ENTRY naming the sources entry it comes from
# (FILE:N). apt lists its sites only once it has fetched their indexes, so
# it fetches them first where it has none.
apt_sites() {
  list_sites() {
    apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT) $(SOURCESENTRY)' \
      'Created-By: Packages' | sort -u
  }
  local targets
  targets=$(list_sites)
  if [ -z "$targets" ]; then
    apt-get update -q >&2
    targets=$(list_sites)
  fi
  [ -z "$targets" ] || echo "$targets"
}

# Prints apt source lines for Debian RELEASE (main, RELEASE-updates and
# RELEASE-security) from the sites this machine's apt takes its own release
# from: a Debian mirror serves every release.
debian_sources() {
  local release=$1 host sites site suite component entry mirror="" security=""
  host=$(host_release) || return 1
  sites=$(apt_sites)
  while read -r site suite component entry; do
    case $suite in
      "$host") mirror=${mirror:-$site} ;;
      "$host-security") security=${security:-$site} ;;
    esac
  done <<<"$sites"
  [ -n "$mirror" ] || { say "no Debian mirror found in this machine's apt sources"; return 1; }
  echo "deb $mirror $release main"
  echo "deb $mirror $release-updates main"
  [ -z "$security" ] || echo "deb $security $release-security main"
}

# Prints deb-src entries, in deb822 form, for this machine's own Debian
# suites (its release's codename and codename-*): the same sites and
# components as apt takes its packages from there, each signed and trusted
# as the entry it comes from says.
debian_source_entries() {
  local host sites site suite component entry key
  local -A components=() entries=()
  local -a keys=()
  host=$(host_release) || return 1
  sites=$(apt_sites)
  while read -r site suite component entry; do
    case $suite in "$host" | "$host"-*) ;; *) continue ;; esac
    key="$site $suite"
    if [ -z "${components[$key]+set}" ]; then
      keys+=("$key")
      components[$key]=$component
      entries[$key]=$entry
    else
      components[$key]+=" $component"
    fi
  done <<<"$sites"
  for key in "${keys[@]}"; do
    echo "Types: deb-src"
    echo "URIs: ${key% *}"
    echo "Suites: ${key#* }"
    echo "Components: ${components[$key]}"
    apt_entry_options "${entries[$key]}"
    echo
  done
}

# The options of the apt sources entry FILE:N (line N of a one-line file,
# stanza N of a deb822 one, as apt-get indextargets names it) as deb822
# fields: the keys it is checked with, whether it is trusted. apt reports
# the site and components of an entry, not these.
apt_entry_options() {
  local file=${1%:*} n=${1##*:}
  case $file in
    *.sources) awk -v want="$n" -f - "$file" <<'AWK' ;;
# Every field of stanza `want` (continuation lines too) but those that say
# what it is of, which the new entry says itself.
/^#/ { next }
/^[ \t]*$/ { if (seen) { stanza++; seen = 0 } next }
{ seen = 1 }
stanza + 1 != want { next }
/^[ \t]/ { if (keep) print; next }
{
  name = tolower($0); sub(/:.*/, "", name)
  keep = name !~ /^(types|uris|suites|components|enabled)$/
  if (keep) print
}
AWK
    *) awk -v want="$n" -f - "$file" <<'AWK' ;;
# "deb [options] URI suite component...": signed-by= and trusted=.
NR == want && $2 ~ /^\[/ {
  options = ""
  for (i = 2; i <= NF; i++) {
    options = options " " $i
    if ($i ~ /\]$/) break
  }
  gsub(/^ \[|\]$/, "", options)
  n = split(options, o, /[ \t]+/)
  for (j = 1; j <= n; j++) {
    if (o[j] == "") continue
    name = o[j]; sub(/=.*/, "", name); value = o[j]; sub(/^[^=]*=/, "", value)
    if (name == "signed-by") print "Signed-By: " value
    else if (name == "trusted") print "Trusted: " value
  }
}
AWK
  esac
}
