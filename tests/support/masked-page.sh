# masked-page.sh, sourced: masked_page, a filter that writes the page it reads with what differs between two
# runs replaced, so that two pages compare: the letters' random colours and the date.
masked_page() {
  sed -E 's/<font color="#[0-9A-F]{6}">/<font color="#RRGGBB">/g; s/the date is [^<]*</the date is DATE</'
}
