import type { PatternTable, PhraseTable } from '../types';

// The signed-in frame: sidebar and navigation, the account entry, sign-out, and the application
// root's own failure texts.
export const phrases: PhraseTable = {
  'Oxtaven 导航': ['Oxtaven navigation', 'Oxtaven ナビゲーション', 'Oxtaven 탐색', 'Oxtaven 導覽'],
  首页: ['Home', 'ホーム', '홈'],
  额度包: ['Credit packs', 'クレジットパック', '크레딧 팩'],
  额度与奖励: ['Credits & rewards', 'クレジットと特典', '크레딧 및 보상'],
  我的额度: ['My credits', 'マイクレジット', '내 크레딧'],
  我的订单: ['My orders', '注文履歴', '내 주문'],
  邀请有礼: ['Invite friends', '友達を招待', '친구 초대'],
  微信连接: ['WeChat link', 'WeChat 連携', 'WeChat 연결', '微信連線'],
  连接与帮助: ['Connect & help', '連携とヘルプ', '연결 및 도움말', '連線與幫助'],
  帮助中心: ['Help center', 'ヘルプセンター', '고객센터', '幫助中心'],
  设置: ['Settings', '設定', '설정', '設定'],
  我的账号: ['My account', 'マイアカウント', '내 계정', '我的帳號'],
  账号: ['Account', 'アカウント', '계정', '帳號'],
  账号信息暂不可用: ['Account details unavailable', 'アカウント情報は利用できません', '계정 정보를 사용할 수 없습니다', '帳號資訊暫不可用'],
  老用户重新登录后即可正常显示账号: ['Existing users: sign in again to show the account', '以前からのユーザーは再ログインするとアカウントが表示されます', '기존 사용자는 다시 로그인하면 계정이 표시됩니다', '老使用者重新登入後即可正常顯示帳號'],
  我的消息: ['My messages', 'メッセージ', '내 메시지', '我的訊息'],
  '正在退出登录…': ['Signing out…', 'ログアウト中…', '로그아웃 중…', '正在登出…'],
  退出登录: ['Sign out', 'ログアウト', '로그아웃', '登出'],
  '确定退出登录吗？': ['Sign out?', 'ログアウトしますか？', '로그아웃할까요?', '確定登出嗎？'],
  '退出后需要重新登录才能继续使用，微信连接也会同时断开。': [
    'You will need to sign in again to continue, and the WeChat link will be disconnected too.',
    'ログアウトすると続けるには再ログインが必要になり、WeChat 連携も切断されます。',
    '로그아웃하면 계속 사용하려면 다시 로그인해야 하며 WeChat 연결도 끊어집니다.',
    '登出後需要重新登入才能繼續使用，微信連線也會同時中斷。',
  ],
  取消: ['Cancel', 'キャンセル', '취소'],
  请先登录: ['Please sign in first', '先にログインしてください', '먼저 로그인하세요', '請先登入'],
  '暂时无法连接，请检查网络后重试': ['Cannot connect right now. Check your network and try again', '一時的に接続できません。ネットワークを確認して再試行してください', '지금은 연결할 수 없습니다. 네트워크를 확인한 후 다시 시도하세요', '暫時無法連線，請檢查網路後重試'],
  '微信连接尚未停止，请重试退出登录': ['The WeChat link has not stopped yet. Please try signing out again', 'WeChat 連携がまだ停止していません。もう一度ログアウトしてください', 'WeChat 연결이 아직 멈추지 않았습니다. 다시 로그아웃해 보세요', '微信連線尚未停止，請重試登出'],
  '微信连接暂时不可用。': ['The WeChat link is unavailable for now.', 'WeChat 連携は一時的に利用できません。', 'WeChat 연결을 일시적으로 사용할 수 없습니다.', '微信連線暫時不可用。'],
  'Codex 运行环境需要修复。': ['The Codex runtime needs a repair.', 'Codex の実行環境の修復が必要です。', 'Codex 실행 환경을 복구해야 합니다.', 'Codex 執行環境需要修復。'],
  网关应答过大: ['The gateway answer is too large', 'ゲートウェイの応答が大きすぎます', '게이트웨이 응답이 너무 큽니다', '閘道回應過大'],
  '创建订单超时，请检查网络后重试': ['Creating the order timed out. Check your network and try again', '注文の作成がタイムアウトしました。ネットワークを確認して再試行してください', '주문 생성 시간이 초과되었습니다. 네트워크를 확인한 후 다시 시도하세요', '建立訂單逾時，請檢查網路後重試'],
  '发送超时，请检查网络后重试': ['Sending timed out. Check your network and try again', '送信がタイムアウトしました。ネットワークを確認して再試行してください', '전송 시간이 초과되었습니다. 네트워크를 확인한 후 다시 시도하세요', '傳送逾時，請檢查網路後重試'],
  状态推送连接已断开: ['The status stream was disconnected', 'ステータス配信の接続が切れました', '상태 스트림 연결이 끊어졌습니다', '狀態推播連線已中斷'],
};

export const patterns: PatternTable = [
  [/^(\d+) 条未读消息$/, '{1} unread {1|message|messages}', '未読メッセージ {1} 件', '읽지 않은 메시지 {1}개', '{1} 條未讀訊息'],
  [/^(.+)，无法连接服务器，请检查网络后重试$/, '{1}: cannot reach the server. Check your network and try again', '{1}：サーバーに接続できません。ネットワークを確認して再試行してください', '{1}: 서버에 연결할 수 없습니다. 네트워크를 확인한 후 다시 시도하세요', '{1}，無法連線伺服器，請檢查網路後重試'],
  [/^(.+)，请求超时，请稍后重试$/, '{1}: the request timed out. Please try again later', '{1}：リクエストがタイムアウトしました。しばらくしてから再試行してください', '{1}: 요청 시간이 초과되었습니다. 잠시 후 다시 시도하세요', '{1}，請求逾時，請稍後重試'],
  [/^状态推送连接失败（(\d+)）$/, 'Status stream connection failed ({1})', 'ステータス配信の接続に失敗しました（{1}）', '상태 스트림 연결 실패({1})', '狀態推播連線失敗（{1}）'],
  [/^网关应答缺少 (.+)$/, 'The gateway answer lacks {1}', 'ゲートウェイの応答に {1} がありません', '게이트웨이 응답에 {1}이(가) 없습니다', '閘道回應缺少 {1}'],
];
