// The operator's own pictures: the payment QR codes and the support contact's QR card carry the
// operator's payment codes and contact, so a build can take them from a folder of its own
// (OXTAVEN_OPERATOR_PICTURES) in place of the drawn stand-ins. A file the folder does not hold keeps
// its stand-in.
import { closeSync, constants, fstatSync, lstatSync, openSync, readSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { PACKAGES } from './pictures';

/** Larger than any picture a page shows; a bigger file is a mistake, not a QR code. */
const MAX_BYTES = 4 * 1024 * 1024;

/** Each name the folder may hold, with the paths in the web root that it fills. */
export const OPERATOR_PICTURES: ReadonlyMap<string, readonly string[]> = new Map([
  ...PACKAGES.map((pkg): [string, string[]] => [`wechat-qr-${pkg}.jpg`, [`/payments/wechat-qr-${pkg}.jpg`, `/assets/payments/qr-codes/${pkg}.jpg`]]),
  ['wechat-support.jpg', ['/assets/wechat-support.jpg']],
]);

function readJpeg(file: string): Buffer {
  // Opened without following a link, and checked on the open descriptor, so what is read is what
  // was checked.
  let fd: number;
  try {
    fd = openSync(file, constants.O_RDONLY | constants.O_NOFOLLOW);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ELOOP') throw new Error(`${file} is a symbolic link; the folder holds the pictures themselves`);
    throw error;
  }
  try {
    const stat = fstatSync(fd);
    if (!stat.isFile()) throw new Error(`${file} is not a regular file`);
    if (stat.size > MAX_BYTES) throw new Error(`${file} is larger than ${MAX_BYTES} bytes`);
    const bytes = Buffer.alloc(stat.size);
    let done = 0;
    while (done < bytes.length) {
      const n = readSync(fd, bytes, done, bytes.length - done, done);
      if (n === 0) break;
      done += n;
    }
    const read = bytes.subarray(0, done);
    if (read.length < 4 || read[0] !== 0xff || read[1] !== 0xd8 || read[2] !== 0xff) throw new Error(`${file} is not a JPEG picture`);
    return read;
  } finally {
    closeSync(fd);
  }
}

/**
 * Replaces stand-ins in `files` with the folder's pictures. Every check runs before anything is
 * replaced; a name the folder should not hold is an error, so a misnamed picture is not left out
 * unnoticed. Hidden files (a desktop's .DS_Store) are passed over.
 */
export function withOperatorPictures(files: Map<string, Buffer>, folder: string | undefined): Map<string, Buffer> {
  if (!folder) return files;
  if (!lstatSync(folder).isDirectory()) throw new Error(`OXTAVEN_OPERATOR_PICTURES: ${folder} is not a folder`);
  const found = new Map<string, Buffer>();
  for (const name of readdirSync(folder)) {
    if (name.startsWith('.')) continue;
    const paths = OPERATOR_PICTURES.get(name);
    if (!paths) throw new Error(`OXTAVEN_OPERATOR_PICTURES: unexpected file ${name}; the folder holds only ${[...OPERATOR_PICTURES.keys()].join(', ')}`);
    const bytes = readJpeg(path.join(folder, name));
    for (const target of paths) found.set(target, bytes);
  }
  const merged = new Map(files);
  for (const [target, bytes] of found) merged.set(target, bytes);
  return merged;
}
