'use strict'
// Shared by the peer drivers: arguments, a plain HTTPS GET for the steps a launcher does
// itself, and the one-line JSON report the bench reads.
require('./loopback')
const https = require('node:https')

function parseArgs (argv) {
  const args = { root: null, minecraft: '1.21.1', loader: 'fabric', settings: 'default' }
  for (let i = 2; i < argv.length; i++) {
    const a = argv[i]
    if (a === '--root') args.root = argv[++i]
    else if (a === '--minecraft') args.minecraft = argv[++i]
    else if (a === '--loader') args.loader = argv[++i]
    else if (a === '--settings') args.settings = argv[++i]
    else throw new Error(`unknown argument ${a}`)
  }
  if (!args.root) throw new Error('--root is required')
  if (args.loader !== 'fabric' && args.loader !== 'none') throw new Error('--loader is fabric or none')
  if (args.settings !== 'default' && args.settings !== 'best') throw new Error('--settings is default or best')
  return args
}

function getText (url, limitMs = 60000) {
  return new Promise((resolve, reject) => {
    const req = https.get(url, res => {
      const chunks = []
      res.on('data', c => chunks.push(c))
      res.on('end', () => {
        const body = Buffer.concat(chunks).toString('utf8')
        if (res.statusCode < 200 || res.statusCode > 299) reject(new Error(`HTTP ${res.statusCode} for ${url}`))
        else resolve(body)
      })
      res.on('error', reject)
    })
    req.setTimeout(limitMs, () => req.destroy(new Error(`time-out for ${url}`)))
    req.on('error', reject)
  })
}

async function getJson (url) {
  return JSON.parse(await getText(url))
}

function errorText (e) {
  if (e instanceof AggregateError) {
    const first = e.errors && e.errors[0]
    return `${e.errors.length} errors, first: ${first && (first.message || first.name || String(first))}`
  }
  return (e && (e.message || e.name)) || String(e)
}

// Runs `install` once, prints {"ok", "error", "wallMs", "versionId", "settings"} as the last
// line. `describe(settings)` says in words what the library was given.
async function runDriver (install, describe) {
  let args
  try {
    args = parseArgs(process.argv)
  } catch (e) {
    console.error(e.message)
    process.exit(2)
  }
  const started = process.hrtime.bigint()
  let report
  try {
    const versionId = await install(args)
    report = { ok: true, error: null, versionId }
  } catch (e) {
    report = { ok: false, error: errorText(e), versionId: null }
  }
  report.wallMs = Number(process.hrtime.bigint() - started) / 1e6
  report.settings = describe(args.settings)
  process.stdout.write(JSON.stringify(report) + '\n', () => {
    // Idle keep-alive sockets must not hold the process after a success.
    if (report.ok) process.exit(0)
  })
  if (report.ok) return
  // A library may fail before all of its work has settled (one failed step rejects while
  // other downloads still run). Let that finish, as it would in a launcher that keeps running,
  // before the bench looks at the disk, within a limit.
  process.exitCode = 1
  setTimeout(() => process.exit(1), DRAIN_LIMIT_MS).unref()
}

const DRAIN_LIMIT_MS = 60000

module.exports = { runDriver, getJson, getText }
