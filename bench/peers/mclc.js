'use strict'
// minecraft-launcher-core. It installs as part of launch(), so the Java check and the game
// start are replaced by no-ops; everything before them runs as shipped. It has no Fabric
// installer: as its documentation suggests, the launcher puts the loader profile under
// versions/<id>/<id>.json and launches it as a custom version.
//
// Settings: "default" passes none; "best" raises the one download setting its documentation
// offers, `overrides.maxSockets` (the socket pool of its HTTP client, 2 by default).
const fs = require('node:fs')
const path = require('node:path')
const { runDriver, getJson, getText } = require('./common')
const { Client } = require('minecraft-launcher-core')
const Handler = require('minecraft-launcher-core/components/handler')

const BEST_MAX_SOCKETS = 64

Handler.prototype.checkJava = async function () { return { run: true } }

const STARTED = { started: true }

function describe (settings) {
  return settings === 'best'
    ? `overrides.maxSockets ${BEST_MAX_SOCKETS}`
    : 'defaults (overrides.maxSockets 2)'
}

runDriver(async ({ root, minecraft, loader, settings }) => {
  let custom
  if (loader === 'fabric') {
    const loaders = await getJson('https://meta.fabricmc.net/v2/versions/loader')
    const stable = loaders.find(l => l.stable)
    if (!stable) throw new Error('no stable Fabric loader')
    const profileText = await getText(`https://meta.fabricmc.net/v2/versions/loader/${minecraft}/${stable.version}/profile/json`)
    custom = JSON.parse(profileText).id
    const dir = path.join(root, 'versions', custom)
    fs.mkdirSync(dir, { recursive: true })
    fs.writeFileSync(path.join(dir, `${custom}.json`), profileText)
  }
  const client = new Client()
  client.startMinecraft = () => STARTED
  const debug = []
  client.on('debug', line => debug.push(String(line)))
  const overrides = { detached: false }
  if (settings === 'best') overrides.maxSockets = BEST_MAX_SOCKETS
  const result = await client.launch({
    root,
    version: { number: minecraft, type: 'release', custom },
    authorization: {
      access_token: 'bench',
      client_token: 'bench',
      uuid: '00000000-0000-0000-0000-000000000000',
      name: 'bench',
      user_properties: '{}',
      meta: { type: 'mojang' }
    },
    memory: { max: '1G', min: '512M' },
    overrides
  })
  if (result !== STARTED) {
    const failure = debug.reverse().find(l => l.includes('Failed')) || 'launch() gave up'
    throw new Error(failure)
  }
  return custom || minecraft
}, describe)
