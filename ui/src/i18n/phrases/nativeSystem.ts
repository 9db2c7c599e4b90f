import type { PatternTable, PhraseTable } from '../types';

// The native side's texts about the system around the program: the locale relay's helper and its
// registration, the network services' proxy settings and the PAC scripts, the ChatGPT app's
// language files, and the words a failed program run leaves behind.
export const phrases: PhraseTable = {
  // The helper and its background registration.
  '后台注册暂时不可用': ['Background registration is unavailable for now', 'バックグラウンド登録は今は使えません', '지금은 백그라운드 등록을 사용할 수 없습니다', '背景註冊暫時不可用'],
  '无法保存后台设置': ['Cannot save the background settings', 'バックグラウンド設定を保存できません', '백그라운드 설정을 저장할 수 없습니다', '無法儲存背景設定'],
  '无法读取后台设置': ['Cannot read the background settings', 'バックグラウンド設定を読み込めません', '백그라운드 설정을 읽을 수 없습니다', '無法讀取背景設定'],
  '后台地址无效': ['The background address is invalid', 'バックグラウンドのアドレスが無効です', '백그라운드 주소가 잘못되었습니다', '背景位址無效'],
  '网关地址无效': ['The gateway address is invalid', 'ゲートウェイのアドレスが無効です', '게이트웨이 주소가 잘못되었습니다', '閘道位址無效'],
  '请先将 Oxtaven 安装到电脑后再运行': ['Please install Oxtaven on this computer before running it', '先に Oxtaven をコンピューターにインストールしてから起動してください', '먼저 Oxtaven을 컴퓨터에 설치한 뒤 실행해 주세요', '請先將 Oxtaven 安裝到電腦後再執行'],
  '无法找到后台助手': ['Cannot find the background helper', 'バックグラウンドヘルパーが見つかりません', '백그라운드 도우미를 찾을 수 없습니다', '無法找到背景助手'],
  '当前安装缺少中文网络助手，请重新安装 Oxtaven': [
    'This installation lacks the Chinese network helper. Please reinstall Oxtaven',
    'このインストールには中国語ネットワークヘルパーがありません。Oxtaven をインストールし直してください',
    '현재 설치에 중국어 네트워크 도우미가 없습니다. Oxtaven을 다시 설치해 주세요',
    '目前安裝缺少中文網路助手，請重新安裝 Oxtaven',
  ],
  '当前安装的中文网络助手无法运行，请重新安装 Oxtaven': [
    'The Chinese network helper of this installation cannot run. Please reinstall Oxtaven',
    'このインストールの中国語ネットワークヘルパーは実行できません。Oxtaven をインストールし直してください',
    '현재 설치된 중국어 네트워크 도우미를 실행할 수 없습니다. Oxtaven을 다시 설치해 주세요',
    '目前安裝的中文網路助手無法執行，請重新安裝 Oxtaven',
  ],
  '中文网络助手尚未就绪，已保留原网络设置': [
    'The Chinese network helper is not ready yet; the network settings are unchanged',
    '中国語ネットワークヘルパーの準備ができていないため、ネットワーク設定は元のままです',
    '중국어 네트워크 도우미가 아직 준비되지 않아 원래 네트워크 설정을 유지했습니다',
    '中文網路助手尚未就緒，已保留原網路設定',
  ],
  '中文网络助手尚未启动，已保留原网络设置': [
    'The Chinese network helper has not started; the network settings are unchanged',
    '中国語ネットワークヘルパーが起動していないため、ネットワーク設定は元のままです',
    '중국어 네트워크 도우미가 시작되지 않아 원래 네트워크 설정을 유지했습니다',
    '中文網路助手尚未啟動，已保留原網路設定',
  ],
  '中文网络助手未响应，已恢复原网络设置': [
    'The Chinese network helper did not answer; the network settings were put back',
    '中国語ネットワークヘルパーが応答しないため、ネットワーク設定を元に戻しました',
    '중국어 네트워크 도우미가 응답하지 않아 원래 네트워크 설정으로 되돌렸습니다',
    '中文網路助手未回應，已恢復原網路設定',
  ],
  '中文网络助手注册失败，已保留原网络设置': [
    'Registering the Chinese network helper failed; the network settings are unchanged',
    '中国語ネットワークヘルパーの登録に失敗したため、ネットワーク設定は元のままです',
    '중국어 네트워크 도우미 등록에 실패해 원래 네트워크 설정을 유지했습니다',
    '中文網路助手註冊失敗，已保留原網路設定',
  ],
  '中文网络助手的后台运行尚未获系统允许': [
    'The system has not yet allowed the Chinese network helper to run in the background',
    '中国語ネットワークヘルパーのバックグラウンド実行がまだシステムに許可されていません',
    '중국어 네트워크 도우미의 백그라운드 실행이 아직 시스템에서 허용되지 않았습니다',
    '中文網路助手的背景執行尚未獲系統允許',
  ],
  '中文网络助手等待系统允许后台运行': [
    'The Chinese network helper is waiting for the system to let it run in the background',
    '中国語ネットワークヘルパーはバックグラウンド実行の許可を待っています',
    '중국어 네트워크 도우미가 백그라운드 실행 허용을 기다리고 있습니다',
    '中文網路助手等待系統允許背景執行',
  ],
  '无法停止中文网络助手': ['Cannot stop the Chinese network helper', '中国語ネットワークヘルパーを停止できません', '중국어 네트워크 도우미를 중지할 수 없습니다', '無法停止中文網路助手'],
  '无法读取中文网络助手': ['Cannot read the Chinese network helper', '中国語ネットワークヘルパーを読み込めません', '중국어 네트워크 도우미를 읽을 수 없습니다', '無法讀取中文網路助手'],
  '无法注册中文网络助手': ['Cannot register the Chinese network helper', '中国語ネットワークヘルパーを登録できません', '중국어 네트워크 도우미를 등록할 수 없습니다', '無法註冊中文網路助手'],
  '无法更新中文网络助手的后台注册': ["Cannot update the Chinese network helper's background registration", '中国語ネットワークヘルパーのバックグラウンド登録を更新できません', '중국어 네트워크 도우미의 백그라운드 등록을 갱신할 수 없습니다', '無法更新中文網路助手的背景註冊'],
  '无法保存后台注册状态': ['Cannot save the background registration state', 'バックグラウンド登録の状態を保存できません', '백그라운드 등록 상태를 저장할 수 없습니다', '無法儲存背景註冊狀態'],
  '无法读取应用位置': ['Cannot read where the app is', 'アプリの場所を読み込めません', '앱 위치를 읽을 수 없습니다'],
  '无法读取应用签名状态': ["Cannot read the app's signing state", 'アプリの署名状態を読み込めません', '앱 서명 상태를 읽을 수 없습니다', '無法讀取應用簽名狀態'],
  '启用后台网络设置失败': ['Turning on the background network settings failed', 'バックグラウンドのネットワーク設定を有効にできませんでした', '백그라운드 네트워크 설정을 켜지 못했습니다', '啟用背景網路設定失敗'],
  '无法迁移旧后台任务': ['Cannot move the old background task', '古いバックグラウンドタスクを移行できません', '이전 백그라운드 작업을 옮길 수 없습니다', '無法遷移舊背景任務'],

  // Network services and their proxy settings.
  '保存网络设置失败': ['Saving the network settings failed', 'ネットワーク設定の保存に失敗しました', '네트워크 설정을 저장하지 못했습니다', '儲存網路設定失敗'],
  '修改网络设置失败': ['Changing the network settings failed', 'ネットワーク設定の変更に失敗しました', '네트워크 설정을 바꾸지 못했습니다', '修改網路設定失敗'],
  '命令没有在限定时间内结束': ['The command did not finish in time', 'コマンドが時間内に終わりませんでした', '명령이 제한 시간 안에 끝나지 않았습니다'],
  'networksetup 没有在限定时间内结束': ['networksetup did not finish in time', 'networksetup が時間内に終わりませんでした', 'networksetup가 제한 시간 안에 끝나지 않았습니다'],
  '读取网络设置失败': ['Reading the network settings failed', 'ネットワーク設定の読み込みに失敗しました', '네트워크 설정을 읽지 못했습니다', '讀取網路設定失敗'],
  '无法读取网络设置': ['Cannot read the network settings', 'ネットワーク設定を読み込めません', '네트워크 설정을 읽을 수 없습니다', '無法讀取網路設定'],
  '网络服务名称无效': ['The network service name is invalid', 'ネットワークサービス名が無効です', '네트워크 서비스 이름이 잘못되었습니다', '網路服務名稱無效'],
  '无法读取网络服务配置': ["Cannot read the network services' configuration", 'ネットワークサービスの構成を読み込めません', '네트워크 서비스 구성을 읽을 수 없습니다', '無法讀取網路服務設定'],
  '网络服务配置无效': ["The network services' configuration is invalid", 'ネットワークサービスの構成が無効です', '네트워크 서비스 구성이 잘못되었습니다', '網路服務設定無效'],
  '代理同步暂时不可用': ['Proxy sync is unavailable for now', 'プロキシの同期は今は使えません', '지금은 프록시 동기화를 사용할 수 없습니다'],
  '无法读取代理备份': ['Cannot read the proxy backup', 'プロキシのバックアップを読み込めません', '프록시 백업을 읽을 수 없습니다'],
  '代理备份无法读取，已保留当前网络设置': [
    'The proxy backup cannot be read; the current network settings are kept',
    'プロキシのバックアップを読み込めないため、現在のネットワーク設定のままです',
    '프록시 백업을 읽을 수 없어 현재 네트워크 설정을 유지했습니다',
    '代理備份無法讀取，已保留目前網路設定',
  ],
  '代理脚本地址无效': ['The proxy script address is invalid', 'プロキシスクリプトのアドレスが無効です', '프록시 스크립트 주소가 잘못되었습니다', '代理指令碼位址無效'],
  '此代理脚本需要单独适配': ['This proxy script needs its own adaptation', 'このプロキシスクリプトには個別の対応が必要です', '이 프록시 스크립트는 별도 대응이 필요합니다', '此代理指令碼需要單獨適配'],
  '无法读取本地代理规则': ['Cannot read the local proxy rules', 'ローカルのプロキシ規則を読み込めません', '로컬 프록시 규칙을 읽을 수 없습니다'],
  '不支持的代理脚本编码': ['Unsupported proxy script encoding', 'サポートされていないプロキシスクリプトの文字コードです', '지원되지 않는 프록시 스크립트 인코딩입니다', '不支援的代理指令碼編碼'],
  '不支持的代理脚本': ['Unsupported proxy script', 'サポートされていないプロキシスクリプトです', '지원되지 않는 프록시 스크립트입니다', '不支援的代理指令碼'],
  '无法检查代理脚本': ['Cannot check the proxy script', 'プロキシスクリプトを確認できません', '프록시 스크립트를 확인할 수 없습니다', '無法檢查代理指令碼'],
  '代理脚本无效': ['The proxy script is invalid', 'プロキシスクリプトが無効です', '프록시 스크립트가 잘못되었습니다', '代理指令碼無效'],
  '代理脚本无效，已保留原设置': ['The proxy script is invalid; the settings are unchanged', 'プロキシスクリプトが無効なため、設定は元のままです', '프록시 스크립트가 잘못되어 원래 설정을 유지했습니다', '代理指令碼無效，已保留原設定'],

  // Program runs.
  '程序路径不是绝对路径': ['The program path is not absolute', 'プログラムのパスが絶対パスではありません', '프로그램 경로가 절대 경로가 아닙니다', '程式路徑不是絕對路徑'],
  '命令退出状态': ['Command exit status', 'コマンドの終了ステータス', '명령 종료 상태', '命令結束狀態'],
};

export const patterns: PatternTable = [
  [/^ChatGPT (.+) 不是有效的 JSON 对象$/, "ChatGPT's {1} is not a valid JSON object", 'ChatGPT の {1} は有効な JSON オブジェクトではありません', 'ChatGPT {1}이(가) 올바른 JSON 객체가 아닙니다', 'ChatGPT {1} 不是有效的 JSON 物件'],
  [/^ChatGPT (.+) 的 intl 字段格式不正确$/, "The intl field of ChatGPT's {1} is malformed", 'ChatGPT の {1} の intl 項目の形式が正しくありません', 'ChatGPT {1}의 intl 필드 형식이 잘못되었습니다', 'ChatGPT {1} 的 intl 欄位格式不正確'],
];
