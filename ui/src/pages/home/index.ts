// The home page: the ChatGPT app's state, drawn from what the frame hands it.
export { HomePage } from './HomePage';
export { installPercent } from './progress';
export type { HomePageProps, HomeState, InstallProgress, SupportReport, UpdateCheckState, UpdateDownload } from './types';
