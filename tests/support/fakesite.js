'use strict';
// A stand-in for the benchmark site and for image hosts: one HTTPS server on 127.0.0.1 that
// answers for every host name it is given. Chromium reaches it through --host-resolver-rules,
// so pages keep their real addresses and the server sees the real Host header.
const fs = require('node:fs');
const path = require('node:path');
const https = require('node:https');
const { execFileSync } = require('node:child_process');
const { tempDir } = require('./chromium');

const SITE_HOSTS = ['esports.hwbot.org', 'hwbot.org', 'www.hwbot.org'];

function makeCertificate(hosts) {
  const dir = tempDir('cert-');
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  const san = [...new Set([...hosts, '*.hwbot.org', 'localhost'])].map((h) => `DNS:${h}`).join(',');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=qorva-vault-test',
    '-addext', `subjectAltName=${san}`,
  ], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
}

/**
 * Starts the fake site.
 * options.hosts   extra host names to answer for (image hosts); the site's hosts are always in
 * handler(req, res, url) may be given per route with site.route(host, pathname, handler)
 * or as a fallback with site.fallback(handler). Unknown routes get 404.
 */
async function startFakeSite(options = {}) {
  const hosts = [...new Set([...SITE_HOSTS, ...(options.hosts || [])])];
  const routes = new Map();
  const requests = [];
  let fallback = null;

  const server = https.createServer(makeCertificate(hosts), (req, res) => {
    const host = String(req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
    const url = new URL(req.url, `https://${host}`);
    requests.push({ host, path: url.pathname, search: url.search, method: req.method, headers: req.headers, time: Date.now() });
    const handler = routes.get(`${host}${url.pathname}`) || fallback;
    if (!handler) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    Promise.resolve(handler(req, res, url)).catch((err) => {
      if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain' });
      res.end(String(err && err.stack || err));
    });
  });
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;

  return {
    port,
    hosts,
    requests,
    /** --host-resolver-rules value mapping every host of this site to the server. */
    hostRules: hosts.map((h) => `MAP ${h} 127.0.0.1:${port}`).concat(`MAP *.hwbot.org 127.0.0.1:${port}`).join(','),
    route(host, pathname, handler) { routes.set(`${host.toLowerCase()}${pathname}`, handler); },
    /** Serves fixed content: body is a string or Buffer. */
    page(host, pathname, body, headers = { 'content-type': 'text/html; charset=utf-8' }) {
      this.route(host, pathname, (req, res) => { res.writeHead(200, headers); res.end(body); });
    },
    fallback(handler) { fallback = handler; },
    clearRequests() { requests.length = 0; },
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

module.exports = { startFakeSite, SITE_HOSTS };
