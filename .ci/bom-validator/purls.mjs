// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
//
// Checks that each package URL, one a line on standard input, is in purl's
// canonical form: made of the characters purl permits unencoded (so no raw
// +), and written back the same by packageurl-js, purl's own JavaScript
// library, from the parts it parses. That library leaves + raw in versions,
// against purl's list of characters (its 1.2.1 did so to accept such URLs),
// so its + there is taken as %2B.
//   jq -r '.. | .purl? // empty' bom.json | node purls.mjs
import { PackageURL } from 'packageurl-js'

let text = ''
for await (const chunk of process.stdin) text += chunk
let wrong = 0
for (const purl of text.split('\n').filter(Boolean)) {
  let canonical
  try {
    const parsed = PackageURL.fromString(purl)
    canonical = parsed.toString()
    if (parsed.version) {
      canonical = canonical.replace(`@${encodeURIComponent(parsed.version).replace(/%3A/g, ':').replace(/%2B/g, '+')}`,
                                    `@${encodeURIComponent(parsed.version).replace(/%3A/g, ':')}`)
    }
  } catch (error) {
    canonical = `(not a package URL: ${error.message})`
  }
  if (!/^[A-Za-z0-9.\-_~%:/@?=&#]+$/.test(purl)) {
    console.error(`${purl}: holds a character that a package URL must percent-encode`)
    wrong++
  } else if (canonical !== purl) {
    console.error(`${purl}: not canonical; packageurl-js writes ${canonical}`)
    wrong++
  }
}
process.exit(wrong === 0 ? 0 : 1)
