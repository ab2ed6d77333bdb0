'use strict'
// Keeps a peer library on the bench server: connections to the served production host names
// (port 443) go to 127.0.0.1:<ORVANE_BENCH_PORT> with the original name kept for SNI and the
// certificate check; any other connection that would leave the machine is refused.
// The server's CA comes in through NODE_EXTRA_CA_CERTS.
const net = require('node:net')
const tls = require('node:tls')

const port = Number(process.env.ORVANE_BENCH_PORT)
const hosts = new Set((process.env.ORVANE_BENCH_HOSTS || '').split(',').filter(Boolean))
if (!Number.isInteger(port) || port <= 0 || hosts.size === 0) {
  throw new Error('ORVANE_BENCH_PORT and ORVANE_BENCH_HOSTS must be set')
}

const LOOPBACK = new Set(['127.0.0.1', '::1', 'localhost'])

function normalise (args) {
  if (args[0] !== null && typeof args[0] === 'object') {
    return { options: { ...args[0] }, rest: args.slice(1) }
  }
  // (port, host, options, callback) form
  const options = { port: args[0] }
  let i = 1
  if (typeof args[i] === 'string') options.host = args[i++]
  if (args[i] !== null && typeof args[i] === 'object') Object.assign(options, args[i++])
  return { options, rest: args.slice(i) }
}

const originalTlsConnect = tls.connect
tls.connect = function connect (...args) {
  const { options, rest } = normalise(args)
  const name = options.servername || options.host || 'localhost'
  const wanted = Number(options.port || 443)
  if (hosts.has(name) && wanted === 443) {
    options.servername = name
    options.host = '127.0.0.1'
    options.port = port
  } else if (!LOOPBACK.has(options.host || 'localhost') && !options.socket) {
    throw new Error(`bench: refusing a TLS connection to ${name}:${wanted}`)
  }
  return originalTlsConnect.call(this, options, ...rest)
}

// Last line of defence: no TCP connection to anything but loopback.
const originalSocketConnect = net.Socket.prototype.connect
net.Socket.prototype.connect = function connect (...args) {
  let first = args[0]
  if (Array.isArray(first)) first = first[0]
  let host
  let path
  if (first !== null && typeof first === 'object') {
    host = first.host
    path = first.path
  } else if (typeof first === 'number' || (typeof first === 'string' && /^\d+$/.test(first))) {
    host = typeof args[1] === 'string' ? args[1] : undefined
  } else if (typeof first === 'string') {
    path = first
  }
  if (!path && !LOOPBACK.has(host || 'localhost')) {
    throw new Error(`bench: refusing a connection to ${host}`)
  }
  return originalSocketConnect.apply(this, args)
}

module.exports = { port, hosts }
