// Puts the generated artwork, with the operator's own pictures where a build names them, into the
// web build (at its fixed paths) and serves it from the development server. Drawing takes seconds, so the pictures are kept in node_modules/.cache under
// a digest of the drawing code and drawn again only when that code changes.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Plugin } from 'vite';
import { withOperatorPictures } from './operator';
import { artwork } from './pictures';

const TYPES: Record<string, string> = { '.png': 'image/png', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml' };
const HERE = import.meta.dirname;

function cachedArtwork(): Map<string, Buffer> {
  const digest = createHash('sha256');
  for (const source of ['raster.ts', 'pictures.ts']) digest.update(readFileSync(path.join(HERE, source)));
  const folder = path.join(HERE, '../node_modules/.cache/oxtaven-artwork', digest.digest('hex').slice(0, 16));
  const index = path.join(folder, 'index.json');
  if (existsSync(index)) {
    try {
      const names = JSON.parse(readFileSync(index, 'utf8')) as string[];
      return new Map(names.map((name, i) => [name, readFileSync(path.join(folder, String(i)))]));
    } catch {
      // a damaged cache is drawn again
    }
  }
  const files = artwork();
  // Written beside and renamed into place, so a build running alongside never reads half a cache.
  const staging = `${folder}.${process.pid}`;
  try {
    mkdirSync(staging, { recursive: true });
    [...files.values()].forEach((bytes, i) => writeFileSync(path.join(staging, String(i)), bytes));
    writeFileSync(path.join(staging, 'index.json'), JSON.stringify([...files.keys()]));
    renameSync(staging, folder);
  } catch {
    rmSync(staging, { recursive: true, force: true });
  }
  return files;
}

export function artworkPlugin(): Plugin {
  let files: Map<string, Buffer> | undefined;
  // The operator's pictures are read at every build, never cached: they are not drawn.
  const all = () => (files ??= withOperatorPictures(cachedArtwork(), process.env.OXTAVEN_OPERATOR_PICTURES));
  return {
    name: 'oxtaven-artwork',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const wanted = (req.url ?? '').split('?')[0];
        const file = all().get(wanted);
        if (!file) return next();
        res.setHeader('content-type', TYPES[wanted.slice(wanted.lastIndexOf('.'))] ?? 'application/octet-stream');
        res.end(file);
      });
    },
    generateBundle() {
      for (const [name, source] of all()) this.emitFile({ type: 'asset', fileName: name.slice(1), source });
    },
  };
}
