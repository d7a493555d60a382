// nginx in front of servers on the loopback, configured by docs/nginx/lantern.conf itself (only
// its ports, certificate and name changed), with a certificate made by openssl; requests and
// visitors through it.
'use strict';

const assert = require('node:assert/strict');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { Visitor, waitFor } = require('./support');

const NGINX = process.env.LANTERN_NGINX || '/usr/sbin/nginx';
const SAMPLE = path.join(__dirname, '..', '..', 'docs', 'nginx', 'lantern.conf');

// Why nginx cannot run here, or null when it can.
function nginxMissing() {
  const probe = spawnSync(NGINX, ['-v'], { encoding: 'utf8' });
  if (probe.error) return probe.error.message;
  return probe.status === 0 ? null : probe.stderr.trim();
}

const freePort = () => new Promise((resolve, reject) => {
  const socket = net.createServer();
  socket.once('error', reject);
  socket.listen(0, '127.0.0.1', () => {
    const { port } = socket.address();
    socket.close(() => resolve(port));
  });
});

// from replaced by to in text, which must hold it.
function substitute(text, from, to) {
  assert.ok(text.includes(from), `the sample has no "${from}"`);
  return text.split(from).join(to);
}

// The sample as the test runs it: its two instances' ports, its public address and name, its
// certificate; everything else as it stands.
function configure(sample, { port, a, b, dir }) {
  let text = substitute(sample, '127.0.0.1:8081', `127.0.0.1:${a}`);
  text = substitute(text, '127.0.0.1:8082', `127.0.0.1:${b}`);
  text = substitute(text, 'listen 443 ssl http2;', `listen 127.0.0.1:${port} ssl http2;`);
  text = substitute(text, '    listen [::]:443 ssl http2;\n', '');
  text = substitute(text, '/etc/ssl/certs/lantern.example.org.pem', path.join(dir, 'cert.pem'));
  text = substitute(text, '/etc/ssl/private/lantern.example.org.key', path.join(dir, 'key.pem'));
  return substitute(text, 'server_name lantern.example.org;', 'server_name localhost;');
}

// The proxy: nginx in the foreground with the sample inside its http block, its files in dir.
async function startProxy({ port, a, b }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lantern-nginx-'));
  // Its workers (nobody, when the test is root) write their temporary files here.
  fs.chmodSync(dir, 0o755);
  fs.mkdirSync(path.join(dir, 'temp'), { mode: 0o777 });
  fs.chmodSync(path.join(dir, 'temp'), 0o777);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '2', '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost',
    '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem')], { stdio: 'ignore' });
  fs.writeFileSync(path.join(dir, 'lantern.conf'), configure(fs.readFileSync(SAMPLE, 'utf8'), { port, a, b, dir }));
  const temp = (name) => `${name}_temp_path ${path.join(dir, 'temp', name)};`;
  fs.writeFileSync(path.join(dir, 'nginx.conf'), `daemon off;
worker_processes 1;
pid ${path.join(dir, 'nginx.pid')};
error_log ${path.join(dir, 'error.log')} notice;
events { worker_connections 1024; }
http {
  log_format routed '$request_uri $status $upstream_addr';
  access_log ${path.join(dir, 'access.log')} routed;
  ${temp('client_body')} ${temp('proxy')} ${temp('fastcgi')} ${temp('uwsgi')} ${temp('scgi')}
  include ${path.join(dir, 'lantern.conf')};
}
`);
  const child = spawn(NGINX, ['-p', dir, '-c', path.join(dir, 'nginx.conf'), '-e', path.join(dir, 'error.log')],
    { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  // However this process ends, nginx's master and workers (a process group of their own) end too.
  process.on('exit', () => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // gone already
    }
  });
  const ca = fs.readFileSync(path.join(dir, 'cert.pem'));
  const proxy = {
    port, ca, dir, child,
    log: () => `${stderr}${fs.readFileSync(path.join(dir, 'error.log'), 'utf8')}`,
    // What nginx did with each finished request: [{ uri, status, upstream }] (upstream as
    // ADDR:PORT, the last one tried).
    requests: () => fs.readFileSync(path.join(dir, 'access.log'), 'utf8').split('\n').filter(Boolean).map((line) => {
      const [uri, status, ...upstream] = line.split(' ');
      return { uri, status: Number(status), upstream: upstream.join(' ').split(', ').pop() };
    }),
    async stop() {
      child.kill('SIGTERM');  // nginx's fast shutdown: it does not wait for open connections
      await exited;
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
  await waitFor(async () => {
    if (child.exitCode !== null) throw new Error(`nginx ended with ${child.exitCode}:\n${proxy.log()}`);
    return (await request(proxy, '/lantern/healthz').catch(() => ({}))).status === 200;
  }, 30000, () => proxy.log());
  return proxy;
}

// One request through the proxy over HTTP/1.1 with TLS; from: the local address.
function request(proxy, pathname, { from } = {}) {
  return new Promise((resolve, reject) => {
    const req = https.get({ host: '127.0.0.1', servername: 'localhost', port: proxy.port, path: pathname, ca: proxy.ca,
      headers: { Host: `localhost:${proxy.port}` }, localAddress: from, agent: false }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.setTimeout(10000, () => req.destroy(new Error('no answer')));
  });
}

// A visitor through the proxy: the page's WebSocket with TLS, from the page's public origin.
const visit = (proxy, server, query = '', options = {}) => new Visitor(server, {
  base: `wss://localhost:${proxy.port}`, ca: proxy.ca, origin: `https://localhost:${proxy.port}`,
  path: `/lantern/ws?cols=80&rows=25${query}`, ...options,
});

module.exports = { nginxMissing, freePort, startProxy, request, visit };
