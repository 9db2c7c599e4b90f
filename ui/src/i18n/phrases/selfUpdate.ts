import type { PatternTable, PhraseTable } from '../types';

// The self-update: the sidebar's update card and version button, the settings page's version row,
// and the texts the self-update shows for its failures and for empty release notes.
export const phrases: PhraseTable = {
  '更新没有完成': ['Update not completed', 'アップデートが完了しませんでした', '업데이트가 완료되지 않았습니다'],
  '正在更新 Oxtaven': ['Updating Oxtaven', 'Oxtaven をアップデートしています', 'Oxtaven 업데이트 중'],
  '正在下载新版本': ['Downloading the new version', '新しいバージョンをダウンロードしています', '새 버전을 다운로드하는 중'],
  '正在安装，完成后自动重启': [
    'Installing; Oxtaven restarts when done',
    'インストール中です。完了すると自動的に再起動します',
    '설치 중입니다. 완료되면 자동으로 다시 시작합니다',
    '正在安裝，完成後自動重新啟動',
  ],
  '即将重新打开': ['Reopening shortly', 'まもなく開き直します', '곧 다시 열립니다', '即將重新開啟'],
  '立即更新': ['Update now', '今すぐアップデート', '지금 업데이트'],
  '重新更新': ['Update again', 'もう一度アップデート', '다시 업데이트'],
  '重新检查': ['Check again', 'もう一度確認', '다시 확인'],
  '稍后': ['Later', 'あとで', '나중에', '稍後'],
  '正在检查 Oxtaven 更新…': ['Checking for updates…', 'Oxtaven の更新を確認中…', 'Oxtaven 업데이트 확인 중…'],
  '检查更新': ['Check for updates', '更新を確認', '업데이트 확인'],
  'Oxtaven · 检查更新': ['Oxtaven · Check for updates', 'Oxtaven · 更新を確認', 'Oxtaven · 업데이트 확인'],
  'Oxtaven 版本': ['Oxtaven version', 'Oxtaven のバージョン', 'Oxtaven 버전'],
  '当前版本': ['Current version', '現在のバージョン', '현재 버전'],
  '正在检查…': ['Checking…', '確認しています…', '확인 중…'],
  '已是最新版': ['Up to date', '最新版です', '최신 버전입니다'],
  '· 已是最新版': ['· Up to date', '· 最新版です', '· 최신 버전입니다'],
  '暂时无法检查更新，请稍后重试': [
    'Cannot check for updates right now. Please try again later.',
    '現在アップデートを確認できません。しばらくしてからもう一度お試しください',
    '지금은 업데이트를 확인할 수 없습니다. 잠시 후 다시 시도하세요',
    '暫時無法檢查更新，請稍後重試',
  ],
  '暂时无法获取新版本，请稍后重试': [
    'Cannot get the new version right now. Please try again later.',
    '現在新しいバージョンを取得できません。しばらくしてからもう一度お試しください',
    '지금은 새 버전을 가져올 수 없습니다. 잠시 후 다시 시도하세요',
    '暫時無法取得新版本，請稍後重試',
  ],
  'ChatGPT 正在下载或安装，完成后再更新 Oxtaven': [
    'ChatGPT is being downloaded or installed. Update Oxtaven once it has finished.',
    'ChatGPT をダウンロードまたはインストール中です。完了してから Oxtaven をアップデートしてください',
    'ChatGPT를 다운로드하거나 설치하는 중입니다. 완료된 후 Oxtaven을 업데이트하세요',
    'ChatGPT 正在下載或安裝，完成後再更新 Oxtaven',
  ],
  '当前版本仍可继续使用，请重新更新': [
    'You can keep using the current version. Please update again.',
    '現在のバージョンは引き続き使えます。もう一度アップデートしてください',
    '현재 버전은 계속 사용할 수 있습니다. 다시 업데이트하세요',
    '目前版本仍可繼續使用，請重新更新',
  ],
  '优化使用体验并修复已知问题。': [
    'Improves the experience and fixes known issues.',
    '使い勝手を改善し、既知の問題を修正しました。',
    '사용 경험을 개선하고 알려진 문제를 수정했습니다.',
    '最佳化使用體驗並修復已知問題。',
  ],
};

export const patterns: PatternTable = [
  [/^已下载 (\d+)%$/, 'Downloaded {1}%', '{1}% ダウンロード済み', '{1}% 다운로드됨'],
  [/^Oxtaven v(\S+) · 已是最新版$/, 'Oxtaven v{1} · Up to date', 'Oxtaven v{1} · 最新版です', 'Oxtaven v{1} · 최신 버전입니다'],
  [/^Oxtaven v(\S+) · 检查更新$/, 'Oxtaven v{1} · Check for updates', 'Oxtaven v{1} · 更新を確認', 'Oxtaven v{1} · 업데이트 확인'],
  [/^v(\S+) · 已是最新版$/, 'v{1} · Up to date', 'v{1} · 最新版です', 'v{1} · 최신 버전입니다'],
];
