'use strict'
// @xmcl/installer + @xmcl/core with their defaults: the version list, the version (json, jar,
// libraries, assets), then the stable Fabric loader and its libraries.
const { runDriver } = require('./common')
const installer = require('@xmcl/installer')
const { Version } = require('@xmcl/core')

runDriver(async ({ root, minecraft, loader }) => {
  const list = await installer.getVersionList()
  const meta = list.versions.find(v => v.id === minecraft)
  if (!meta) throw new Error(`version ${minecraft} is not listed`)
  await installer.install(meta, root)
  if (loader === 'none') return minecraft
  const loaders = await installer.getFabricLoaders()
  const stable = loaders.find(l => l.stable)
  if (!stable) throw new Error('no stable Fabric loader')
  const id = await installer.installFabric({ minecraftVersion: minecraft, version: stable.version, minecraft: root })
  const resolved = await Version.parse(root, id)
  await installer.installDependencies(resolved)
  return id
})
