// Runs the fake gateway as a program of its own, for tests that drive the real window:
//   node main.js <key.pem> <cert.pem> <email> <password> [<version> <archive> <archive.minisig>]
// serves HTTPS with the given key and certificate, knows the one user, offers the program update
// of the given version, archive and signature when they are named, prints its base URL on a line
// of its own and runs until its standard input closes.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { startFakeGateway } from './server';

async function main() {
  const [key, cert, email, password, version, archive, signature] = process.argv.slice(2);
  if (!key || !cert || !email || !password || (version && (!archive || !signature)))
    throw new Error('usage: main.js <key.pem> <cert.pem> <email> <password> [<version> <archive> <archive.minisig>]');
  const appUpdate = version
    ? { version, notes: `Oxtaven ${version}`, fileName: path.basename(archive), archive: readFileSync(archive), signature: readFileSync(signature, 'utf8') }
    : undefined;
  const gateway = await startFakeGateway({ tls: { key: readFileSync(key), cert: readFileSync(cert) }, appUpdate });
  gateway.state.addUser(email, password);
  process.stdout.write(`${gateway.baseUrl}\n`);
  process.stdin.resume();
  process.stdin.on('end', () => void gateway.close().then(() => process.exit(0)));
}

main().catch((error: unknown) => {
  process.stderr.write(`${String(error)}\n`);
  process.exit(1);
});
