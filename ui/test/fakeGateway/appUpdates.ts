// The gateway's update feed for the program's self-update: 204 while the asking version is the
// offered one or newer, else the offer with the address of its signed archive, which is served in a
// few slow pieces so a window can show the download's progress.
import type { Route } from './routes';
import { send } from './routes';

export interface AppUpdateOffer {
  version: string;
  notes: string;
  /** The archive's file name in its address; the signed trusted comment names it. */
  fileName: string;
  archive: Buffer;
  /** The archive's minisign signature file, as minisign wrote it. */
  signature: string;
}

const PIECES = 4;
const PIECE_GAP_MS = 250;

/** Negative, zero or positive as `a` is older than, equal to or newer than `b` (MAJOR.MINOR.PATCH). */
function compareVersions(a: string, b: string): number {
  const parts = (v: string) => v.replace(/^v/, '').split(/[-+]/)[0].split('.').map(Number);
  const [x, y] = [parts(a), parts(b)];
  for (let i = 0; i < 3; i++) if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) - (y[i] ?? 0);
  return 0;
}

export function appUpdateRoutes(offer: () => AppUpdateOffer | undefined): Route[] {
  return [
    ['GET', /^\/api\/app-updates\/[^/]+\/[^/]+\/([^/]+)$/, (x, current) => {
      const found = offer();
      if (!found || compareVersions(found.version, current) <= 0) return send(x.res, 204);
      send(x.res, 200, {
        version: found.version,
        notes: found.notes,
        pub_date: '2026-12-01T00:00:00Z',
        url: `https://${x.req.headers.host}/downloads/${encodeURIComponent(found.fileName)}`,
        signature: Buffer.from(found.signature).toString('base64'),
      });
    }],
    ['GET', /^\/downloads\/([^/]+)$/, (x, name) => {
      const found = offer();
      if (!found || name !== found.fileName) return send(x.res, 404);
      const { archive } = found;
      x.res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': String(archive.length) });
      const size = Math.ceil(archive.length / PIECES);
      const next = (at: number) => {
        if (at >= archive.length) return void x.res.end();
        x.res.write(archive.subarray(at, at + size));
        setTimeout(() => next(at + size), PIECE_GAP_MS);
      };
      next(0);
    }],
  ];
}
