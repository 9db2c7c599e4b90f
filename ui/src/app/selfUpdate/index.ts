export { trimReleaseNotes } from './notes';
export { createUpdateAdapter, type UpdateAdapter, type FoundUpdate, type InstallReport } from './adapter';
export { createSelfUpdate, type SelfUpdate, type SelfUpdateState, type CheckKind } from './controller';
export { useSelfUpdate, type SelfUpdateView } from './useSelfUpdate';
