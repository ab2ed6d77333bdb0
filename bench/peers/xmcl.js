'use strict'
// @xmcl/installer + @xmcl/core: the version list, the version (json, jar, libraries, assets),
// then the stable Fabric loader and its libraries.
//
// Settings: "default" passes none, so every file download builds its own undici agent (a
// new connection per file). "best" follows the library's documentation ("Limit the
// concurrency of installation"): one undici Agent for the whole install, handed in as
// `dispatcher`, with keep-alive connections, and the retry and redirect handling its own
// default agent has.
const { runDriver } = require('./common')
const installer = require('@xmcl/installer')
const { Version } = require('@xmcl/core')
// The undici that @xmcl/installer itself loads (its own pinned dependency).
const { Agent, interceptors } = require(require.resolve('undici', { paths: [require.resolve('@xmcl/installer')] }))

const BEST_CONNECTIONS = 64

function describe (settings) {
  return settings === 'best'
    ? `one shared undici Agent (connections ${BEST_CONNECTIONS} per host, keep-alive, retry and redirect) as dispatcher`
    : 'defaults (a new undici agent for every file)'
}

runDriver(async ({ root, minecraft, loader, settings }) => {
  const options = {}
  if (settings === 'best') {
    options.dispatcher = new Agent({ connections: BEST_CONNECTIONS })
      .compose(interceptors.retry(), interceptors.redirect({ maxRedirections: 5 }))
  }
  const list = await installer.getVersionList()
  const meta = list.versions.find(v => v.id === minecraft)
  if (!meta) throw new Error(`version ${minecraft} is not listed`)
  await installer.install(meta, root, options)
  if (loader === 'none') return minecraft
  const loaders = await installer.getFabricLoaders()
  const stable = loaders.find(l => l.stable)
  if (!stable) throw new Error('no stable Fabric loader')
  const id = await installer.installFabric({ minecraftVersion: minecraft, version: stable.version, minecraft: root })
  const resolved = await Version.parse(root, id)
  await installer.installDependencies(resolved, options)
  return id
}, describe)
