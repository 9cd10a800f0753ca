// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
//
// Validates a CycloneDX 1.5 JSON document against CycloneDX's official JSON
// schema, strictly (no properties the schema does not define).
//   node validate.mjs <bom.json>
import { readFile } from 'node:fs/promises'
import { Validation } from '@cyclonedx/cyclonedx-library'

const [path] = process.argv.slice(2)
if (!path) {
  console.error('usage: node validate.mjs <bom.json>')
  process.exit(2)
}
const cyclonedxVersion = '1.5'
const validator = new Validation.JsonStrictValidator(cyclonedxVersion)
const errors = await validator.validate(await readFile(path, 'utf8'))
if (errors !== null) {
  console.error(`${path}: not valid CycloneDX ${cyclonedxVersion}:`)
  console.error(JSON.stringify(errors, null, 2))
  process.exit(1)
}
console.log(`${path}: valid CycloneDX ${cyclonedxVersion} (strict)`)
