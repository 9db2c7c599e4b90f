import type { PatternTable, PhraseTable } from '../types';

// The ChatGPT app's lifecycle texts and the Codex account choice (account line, popover, settings
// card, own-login manager, offline notice and the two questions).
export const phrases: PhraseTable = {
  // Lifecycle failures shown on the home page.
  '一键安装 ChatGPT 失败': ['One-click ChatGPT install failed', 'ChatGPT のワンクリックインストールに失敗しました', 'ChatGPT 원클릭 설치에 실패했습니다'],
  'ChatGPT 安装失败': ['ChatGPT installation failed', 'ChatGPT のインストールに失敗しました', 'ChatGPT 설치에 실패했습니다'],
  'ChatGPT 已安装，但 Oxtaven 配置未完成': [
    'ChatGPT is installed, but the Oxtaven setup is not finished',
    'ChatGPT はインストールされましたが、Oxtaven の設定が完了していません',
    'ChatGPT는 설치되었지만 Oxtaven 설정이 완료되지 않았습니다',
    'ChatGPT 已安裝，但 Oxtaven 設定未完成',
  ],
  '更新 ChatGPT 失败': ['Failed to update ChatGPT', 'ChatGPT の更新に失敗しました', 'ChatGPT 업데이트에 실패했습니다'],
  'ChatGPT 更新已完成，正在等待安装状态同步，请稍后重试检查。': [
    'The ChatGPT update is done and its installation status is still syncing. Please check again later.',
    'ChatGPT の更新は完了しました。インストール状態の同期を待っています。しばらくしてから再確認してください。',
    'ChatGPT 업데이트가 완료되어 설치 상태 동기화를 기다리는 중입니다. 잠시 후 다시 확인해 주세요.',
  ],
  '检查更新超时': ['The update check timed out', '更新の確認がタイムアウトしました', '업데이트 확인 시간이 초과되었습니다', '檢查更新逾時'],
  '打开 ChatGPT 失败': ['Failed to open ChatGPT', 'ChatGPT を開けませんでした', 'ChatGPT를 열지 못했습니다', '開啟 ChatGPT 失敗'],
  'ChatGPT 尚未打开，请重试': ['ChatGPT did not open. Please try again', 'ChatGPT が開いていません。もう一度お試しください', 'ChatGPT가 열리지 않았습니다. 다시 시도해 주세요', 'ChatGPT 尚未開啟，請重試'],
  'Codex CLI 仍不可用，请重新安装 ChatGPT 后再试。': [
    'The Codex CLI is still unavailable. Reinstall ChatGPT and try again.',
    'Codex CLI はまだ利用できません。ChatGPT を再インストールしてからお試しください。',
    'Codex CLI를 아직 사용할 수 없습니다. ChatGPT를 다시 설치한 후 시도해 주세요.',
  ],
  'Codex 运行环境初始化失败': ['Failed to initialize the Codex runtime', 'Codex 実行環境の初期化に失敗しました', 'Codex 실행 환경 초기화에 실패했습니다', 'Codex 執行環境初始化失敗'],
  '请先登录 Oxtaven': ['Please sign in to Oxtaven first', '先に Oxtaven にログインしてください', '먼저 Oxtaven에 로그인해 주세요', '請先登入 Oxtaven'],

  // The account line and the switch popover.
  '使用的账号：': ['Account in use:', '使用中のアカウント：', '사용 중인 계정:'],
  'Oxtaven 额度': ['Oxtaven credits', 'Oxtaven クレジット', 'Oxtaven 크레딧'],
  '我自己的 ChatGPT 账号': ['My own ChatGPT account', '自分の ChatGPT アカウント', '내 ChatGPT 계정'],
  '我自己的 ChatGPT 账号（未登录）': ['My own ChatGPT account (not signed in)', '自分の ChatGPT アカウント（未ログイン）', '내 ChatGPT 계정(로그인 안 됨)', '我自己的 ChatGPT 帳號（未登入）'],
  '正在切换': ['Switching', '切り替え中', '전환 중'],
  '正在切换…': ['Switching…', '切り替え中…', '전환 중…'],
  '切换账号': ['Switch account', 'アカウントを切り替え', '계정 전환'],
  '切换 ChatGPT 使用的账号': ['Switch the account ChatGPT uses', 'ChatGPT で使うアカウントを切り替え', 'ChatGPT에서 사용할 계정 전환'],
  '使用 Oxtaven 的额度，不需要 ChatGPT 账号': [
    'Uses your Oxtaven credits; no ChatGPT account needed',
    'Oxtaven のクレジットを使います。ChatGPT アカウントは不要です',
    'Oxtaven 크레딧을 사용하며 ChatGPT 계정이 필요 없습니다',
  ],
  '使用你在 ChatGPT 中登录的账号，Oxtaven 不会再改动': [
    'Uses the account you signed in with in ChatGPT; Oxtaven will not change it',
    'ChatGPT でログインしているアカウントを使います。Oxtaven は変更しません',
    'ChatGPT에 로그인한 계정을 사용하며 Oxtaven은 더 이상 변경하지 않습니다',
    '使用你在 ChatGPT 中登入的帳號，Oxtaven 不會再改動',
  ],
  '切换后在 ChatGPT 中登录你自己的账号': [
    'After switching, sign in to your own account in ChatGPT',
    '切り替え後、ChatGPT で自分のアカウントにログインしてください',
    '전환 후 ChatGPT에서 내 계정으로 로그인하세요',
    '切換後在 ChatGPT 中登入你自己的帳號',
  ],
  '切换时会先将 ChatGPT 退出，你的原账号设置会完整保留。': [
    'Switching quits ChatGPT first; your original account settings are kept intact.',
    '切り替え時は先に ChatGPT を終了します。元のアカウント設定はそのまま保持されます。',
    '전환할 때 ChatGPT를 먼저 종료하며, 기존 계정 설정은 그대로 유지됩니다.',
    '切換時會先將 ChatGPT 結束，你的原帳號設定會完整保留。',
  ],
  '切换失败，原设置已保留，请稍后重试': [
    'Switching failed; your previous settings are kept. Please try again later',
    '切り替えに失敗しました。元の設定は保持されています。しばらくしてから再度お試しください',
    '전환에 실패했습니다. 기존 설정은 유지됩니다. 잠시 후 다시 시도해 주세요',
    '切換失敗，原設定已保留，請稍後重試',
  ],
  '账号已切换，但 ChatGPT 未能打开，请点击「打开 ChatGPT」重试': [
    'The account was switched, but ChatGPT did not open. Click "Open ChatGPT" to try again',
    'アカウントは切り替わりましたが、ChatGPT を開けませんでした。「ChatGPT を開く」をクリックして再試行してください',
    '계정은 전환되었지만 ChatGPT를 열지 못했습니다. "ChatGPT 열기"를 눌러 다시 시도해 주세요',
    '帳號已切換，但 ChatGPT 未能開啟，請點選「開啟 ChatGPT」重試',
  ],

  // The offline notice and the two questions.
  '当前网络环境存在问题，你的 ChatGPT 账号可能无法使用，可改用 Oxtaven 额度': [
    'There is a problem with your network; your ChatGPT account may not work. You can use Oxtaven credits instead',
    'ネットワーク環境に問題があり、ChatGPT アカウントが使えない可能性があります。Oxtaven クレジットに切り替えられます',
    '현재 네트워크에 문제가 있어 ChatGPT 계정을 사용하지 못할 수 있습니다. Oxtaven 크레딧으로 바꿀 수 있습니다',
    '目前網路環境存在問題，你的 ChatGPT 帳號可能無法使用，可改用 Oxtaven 額度',
  ],
  '切换到 Oxtaven 额度': ['Switch to Oxtaven credits', 'Oxtaven クレジットに切り替え', 'Oxtaven 크레딧으로 전환'],
  '关闭提示': ['Close notice', '通知を閉じる', '알림 닫기'],
  '当前网络连不上 ChatGPT': ['This network cannot reach ChatGPT', '現在のネットワークでは ChatGPT に接続できません', '현재 네트워크에서 ChatGPT에 연결할 수 없습니다', '目前網路連不上 ChatGPT'],
  '你的 ChatGPT 账号需要能访问 ChatGPT 的网络，现在打开可能一直加载不出来。': [
    'Your ChatGPT account needs a network that can reach ChatGPT; if you open it now it may never finish loading.',
    'ChatGPT アカウントには ChatGPT にアクセスできるネットワークが必要です。今開くと読み込みが終わらない可能性があります。',
    'ChatGPT 계정은 ChatGPT에 접속할 수 있는 네트워크가 필요합니다. 지금 열면 계속 로딩될 수 있습니다.',
    '你的 ChatGPT 帳號需要能連上 ChatGPT 的網路，現在開啟可能一直載入不出來。',
  ],
  '仍然打开': ['Open anyway', 'それでも開く', '그래도 열기', '仍然開啟'],
  '切换到 Oxtaven 额度并打开': ['Switch to Oxtaven credits and open', 'Oxtaven クレジットに切り替えて開く', 'Oxtaven 크레딧으로 전환하고 열기', '切換到 Oxtaven 額度並開啟'],
  'ChatGPT 已登录其他账号': ['ChatGPT is signed in to another account', 'ChatGPT は別のアカウントでログインしています', 'ChatGPT에 다른 계정이 로그인되어 있습니다', 'ChatGPT 已登入其他帳號'],
  '检测到你在 ChatGPT 中登录了自己的账号。要使用 Oxtaven 额度，还是继续使用该账号？': [
    'You are signed in to your own account in ChatGPT. Use Oxtaven credits, or keep using that account?',
    'ChatGPT で自分のアカウントにログインしていることを検出しました。Oxtaven クレジットを使いますか、それともそのアカウントを使い続けますか？',
    'ChatGPT에 내 계정으로 로그인한 것을 감지했습니다. Oxtaven 크레딧을 사용할까요, 아니면 그 계정을 계속 사용할까요?',
    '檢測到你在 ChatGPT 中登入了自己的帳號。要使用 Oxtaven 額度，還是繼續使用該帳號？',
  ],
  '继续使用该账号': ['Keep using that account', 'そのアカウントを使い続ける', '그 계정 계속 사용'],
  '使用 Oxtaven 额度': ['Use Oxtaven credits', 'Oxtaven クレジットを使う', 'Oxtaven 크레딧 사용'],

  // The settings card and the own-login manager.
  'ChatGPT 使用的账号': ['Account used by ChatGPT', 'ChatGPT で使うアカウント', 'ChatGPT에서 사용하는 계정'],
  '管理': ['Manage', '管理', '관리'],
  '完成': ['Done', '完了', '완료'],
  '正在切换，ChatGPT 将自动重新打开…': ['Switching; ChatGPT will reopen automatically…', '切り替え中です。ChatGPT は自動的に再度開きます…', '전환 중입니다. ChatGPT가 자동으로 다시 열립니다…', '正在切換，ChatGPT 將自動重新開啟…'],
  '管理我的 ChatGPT 账号': ['Manage my ChatGPT account', '自分の ChatGPT アカウントを管理', '내 ChatGPT 계정 관리'],
  '我的 ChatGPT 账号': ['My ChatGPT account', '自分の ChatGPT アカウント', '내 ChatGPT 계정'],
  '已从 Oxtaven 删除': ['Removed from Oxtaven', 'Oxtaven から削除済み', 'Oxtaven에서 삭제됨'],
  '尚未登录': ['Not signed in', '未ログイン', '로그인하지 않음', '尚未登入'],
  '退出 ChatGPT 账号': ['Sign out of ChatGPT account', 'ChatGPT アカウントからログアウト', 'ChatGPT 계정 로그아웃', '登出 ChatGPT 帳號'],
  '删除 ChatGPT 账号': ['Remove ChatGPT account', 'ChatGPT アカウントを削除', 'ChatGPT 계정 삭제'],
  '退出后 ChatGPT 将改用 Oxtaven 额度，确定退出？': [
    'After signing out, ChatGPT will use Oxtaven credits. Sign out?',
    'ログアウトすると ChatGPT は Oxtaven クレジットを使います。ログアウトしますか？',
    '로그아웃하면 ChatGPT는 Oxtaven 크레딧을 사용합니다. 로그아웃할까요?',
    '登出後 ChatGPT 將改用 Oxtaven 額度，確定登出？',
  ],
  '删除后不再显示这个账号，ChatGPT 将改用 Oxtaven 额度，确定删除？': [
    'After removal this account is no longer shown and ChatGPT will use Oxtaven credits. Remove it?',
    '削除するとこのアカウントは表示されなくなり、ChatGPT は Oxtaven クレジットを使います。削除しますか？',
    '삭제하면 이 계정은 더 이상 표시되지 않으며 ChatGPT는 Oxtaven 크레딧을 사용합니다. 삭제할까요?',
  ],
  '取消': ['Cancel', 'キャンセル', '취소'],
  '确定退出': ['Sign out', 'ログアウトする', '로그아웃', '確定登出'],
  '确定删除': ['Remove', '削除する', '삭제'],
  '正在处理…': ['Working…', '処理中…', '처리 중…'],
  '重新添加我的 ChatGPT 账号': ['Add my ChatGPT account again', '自分の ChatGPT アカウントを再度追加', '내 ChatGPT 계정 다시 추가', '重新加入我的 ChatGPT 帳號'],
  '登录 ChatGPT 账号': ['Sign in to ChatGPT account', 'ChatGPT アカウントにログイン', 'ChatGPT 계정 로그인', '登入 ChatGPT 帳號'],
  '正在打开 ChatGPT…': ['Opening ChatGPT…', 'ChatGPT を開いています…', 'ChatGPT를 여는 중…', '正在開啟 ChatGPT…'],
  '操作失败，原设置已保留，请稍后重试': [
    'The action failed; your previous settings are kept. Please try again later',
    '操作に失敗しました。元の設定は保持されています。しばらくしてから再度お試しください',
    '작업에 실패했습니다. 기존 설정은 유지됩니다. 잠시 후 다시 시도해 주세요',
    '操作失敗，原設定已保留，請稍後重試',
  ],
  'Oxtaven 额度跟随 Oxtaven 账号，可在「账号与版本」中退出。': [
    'Oxtaven credits belong to your Oxtaven account; you can sign out under "Account & version".',
    'Oxtaven クレジットは Oxtaven アカウントに紐づきます。「アカウントとバージョン」でログアウトできます。',
    'Oxtaven 크레딧은 Oxtaven 계정을 따릅니다. "계정 및 버전"에서 로그아웃할 수 있습니다.',
    'Oxtaven 額度跟隨 Oxtaven 帳號，可在「帳號與版本」中登出。',
  ],
};

export const patterns: PatternTable = [
  [
    /^检测到 ChatGPT 中登录了 (.+)。要使用 Oxtaven 额度，还是继续使用该账号？$/,
    'ChatGPT is signed in to {1}. Use Oxtaven credits, or keep using that account?',
    'ChatGPT で {1} にログインしていることを検出しました。Oxtaven クレジットを使いますか、それともそのアカウントを使い続けますか？',
    'ChatGPT에 {1}(으)로 로그인한 것을 감지했습니다. Oxtaven 크레딧을 사용할까요, 아니면 그 계정을 계속 사용할까요?',
    '檢測到 ChatGPT 中登入了 {1}。要使用 Oxtaven 額度，還是繼續使用該帳號？',
  ],
  [/^已登录：(.+)$/, 'Signed in: {1}', 'ログイン中：{1}', '로그인됨: {1}', '已登入：{1}'],
];
