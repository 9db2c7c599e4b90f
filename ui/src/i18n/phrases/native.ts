import type { PatternTable, PhraseTable } from '../types';

// The program's own texts that the native side sends and the page shows as they come: the ChatGPT
// install, update, open and localisation failures, the account switch's failures and the WeChat
// connection's runtime messages. A failure with a detail ("action: detail") is split by the general
// splitters, so only its action is a key here. The native side's other texts are in the other
// native*.ts files.
export const phrases: PhraseTable = {
  // Install.
  'ChatGPT 安装包超过下载大小限制，已拒绝下载': [
    'The ChatGPT installer exceeds the download size limit and was refused',
    'ChatGPT インストーラーがダウンロードサイズの上限を超えたため、ダウンロードを拒否しました',
    'ChatGPT 설치 파일이 다운로드 크기 제한을 넘어 다운로드를 거부했습니다',
  ],
  'ChatGPT 已安装，中文设置将在打开时尽力应用': [
    'ChatGPT is installed; the Chinese settings will be applied as far as possible when it opens',
    'ChatGPT はインストール済みです。中国語の設定は起動時にできる限り適用されます',
    'ChatGPT가 설치되었습니다. 중국어 설정은 열 때 최대한 적용됩니다',
  ],
  'ChatGPT 应用已存在，已拒绝覆盖': ['ChatGPT is already there; it was not overwritten', 'ChatGPT は既に存在するため、上書きしませんでした', 'ChatGPT 앱이 이미 있어 덮어쓰지 않았습니다'],
  '下载 ChatGPT 失败，再次安装时会从中断处继续': [
    'Downloading ChatGPT failed; the next install resumes where it stopped',
    'ChatGPT のダウンロードに失敗しました。次回のインストールは中断した所から再開します',
    'ChatGPT 다운로드에 실패했습니다. 다음 설치 때 중단된 곳부터 이어서 받습니다',
  ],
  '下载地址无效': ['The download address is invalid', 'ダウンロード先が無効です', '다운로드 주소가 잘못되었습니다'],
  '不支持的应用平台': ['Unsupported app platform', 'サポートされていないアプリのプラットフォームです', '지원되지 않는 앱 플랫폼입니다'],
  '不支持的应用架构': ['Unsupported app architecture', 'サポートされていないアプリのアーキテクチャです', '지원되지 않는 앱 아키텍처입니다'],
  '创建下载缓存目录失败': ['Could not create the download cache folder', 'ダウンロードキャッシュのフォルダを作成できませんでした', '다운로드 캐시 폴더를 만들지 못했습니다'],
  '创建安装暂存目录失败': ['Could not create the install staging folder', 'インストール用の一時フォルダを作成できませんでした', '설치 임시 폴더를 만들지 못했습니다'],
  '创建安装目录失败': ['Could not create the install folder', 'インストール先のフォルダを作成できませんでした', '설치 폴더를 만들지 못했습니다'],
  '创建挂载目录失败': ['Could not create the mount folder', 'マウント用のフォルダを作成できませんでした', '마운트 폴더를 만들지 못했습니다'],
  '创建用户应用程序目录失败': ['Could not create your Applications folder', 'ユーザーのアプリケーションフォルダを作成できませんでした', '사용자 응용 프로그램 폴더를 만들지 못했습니다'],
  '复制 ChatGPT 应用失败': ['Copying the ChatGPT app failed', 'ChatGPT アプリのコピーに失敗しました', 'ChatGPT 앱을 복사하지 못했습니다'],
  '安装包中找到多个 ChatGPT 应用，已拒绝自动安装': [
    'The installer holds more than one ChatGPT app; the automatic install was refused',
    'インストーラーに複数の ChatGPT アプリがあるため、自動インストールを拒否しました',
    '설치 파일에 ChatGPT 앱이 여러 개 있어 자동 설치를 거부했습니다',
  ],
  '安装包中没有找到 ChatGPT 应用': ['No ChatGPT app was found in the installer', 'インストーラーに ChatGPT アプリが見つかりません', '설치 파일에서 ChatGPT 앱을 찾지 못했습니다'],
  '安装包中的应用名称不受支持': ['The app name in the installer is not supported', 'インストーラー内のアプリ名はサポートされていません', '설치 파일의 앱 이름은 지원되지 않습니다'],
  '安装包信息无效': ['The installer information is invalid', 'インストーラーの情報が無効です', '설치 파일 정보가 잘못되었습니다'],
  '安装包大小与镜像版本信息不一致': [
    "The installer size does not match the mirror's release record",
    'インストーラーのサイズがミラーのバージョン情報と一致しません',
    '설치 파일 크기가 미러의 버전 정보와 일치하지 않습니다',
  ],
  '安装包安全校验失败，已拒绝自动安装': [
    'The installer failed its security check; the automatic install was refused',
    'インストーラーのセキュリティ検証に失敗したため、自動インストールを拒否しました',
    '설치 파일 보안 검사에 실패해 자동 설치를 거부했습니다',
  ],
  '安装包摘要与镜像版本信息不一致': [
    "The installer checksum does not match the mirror's release record",
    'インストーラーのダイジェストがミラーのバージョン情報と一致しません',
    '설치 파일 요약값이 미러의 버전 정보와 일치하지 않습니다',
  ],
  '安装包版本与镜像版本信息不一致': [
    "The installer version does not match the mirror's release record",
    'インストーラーのバージョンがミラーのバージョン情報と一致しません',
    '설치 파일 버전이 미러의 버전 정보와 일치하지 않습니다',
  ],
  '挂载 ChatGPT 安装包失败': ['Mounting the ChatGPT installer failed', 'ChatGPT インストーラーのマウントに失敗しました', 'ChatGPT 설치 파일을 마운트하지 못했습니다'],
  '无法检查 ChatGPT 安装目录': ['Cannot check the ChatGPT install folder', 'ChatGPT のインストール先を確認できません', 'ChatGPT 설치 폴더를 확인할 수 없습니다'],
  '无法确定 ChatGPT 安装目录': ['Cannot tell where ChatGPT is installed', 'ChatGPT のインストール先を特定できません', 'ChatGPT 설치 위치를 확인할 수 없습니다'],
  '无法确认安装包版本': ['Cannot confirm the installer version', 'インストーラーのバージョンを確認できません', '설치 파일 버전을 확인할 수 없습니다'],
  '无法结束 ChatGPT，安装未开始': ['Could not quit ChatGPT; the install did not start', 'ChatGPT を終了できないため、インストールを開始していません', 'ChatGPT를 종료하지 못해 설치를 시작하지 않았습니다'],
  '没有找到已安装的 ChatGPT 应用': ['No installed ChatGPT app was found', 'インストール済みの ChatGPT アプリが見つかりません', '설치된 ChatGPT 앱을 찾지 못했습니다'],
  '读取安装包失败': ['Reading the installer failed', 'インストーラーの読み込みに失敗しました', '설치 파일을 읽지 못했습니다'],
  '读取安装包条目失败': ['Reading an installer entry failed', 'インストーラーの項目の読み込みに失敗しました', '설치 파일 항목을 읽지 못했습니다'],
  '创建解压目录失败': ['Could not create the unpack folder', '展開用のフォルダを作成できませんでした', '압축 해제 폴더를 만들지 못했습니다'],

  // The mirror.
  '获取镜像版本信息失败': ["Could not get the mirror's release information", 'ミラーのバージョン情報を取得できませんでした', '미러의 버전 정보를 가져오지 못했습니다'],
  '镜像中的最新版本已经变化，请重新检查更新': [
    'The latest version on the mirror has changed. Please check for updates again',
    'ミラーの最新バージョンが変わりました。もう一度アップデートを確認してください',
    '미러의 최신 버전이 바뀌었습니다. 업데이트를 다시 확인해 주세요',
  ],
  '镜像安装包摘要存在冲突': ['The mirror lists conflicting installer checksums', 'ミラーのインストーラーのダイジェストが矛盾しています', '미러의 설치 파일 요약값이 서로 맞지 않습니다'],
  '镜像安装包摘要格式错误': ["The mirror's installer checksum is malformed", 'ミラーのインストーラーのダイジェストの形式が正しくありません', '미러의 설치 파일 요약값 형식이 잘못되었습니다'],
  '镜像尚未提供对应安装包的校验信息': [
    'The mirror does not yet offer the check data for this installer',
    'ミラーはまだこのインストーラーの検証情報を提供していません',
    '미러가 아직 이 설치 파일의 검증 정보를 제공하지 않습니다',
  ],
  '镜像暂无可用版本': ['The mirror has no version available yet', 'ミラーに利用できるバージョンがまだありません', '미러에 아직 사용할 수 있는 버전이 없습니다'],
  '镜像更新包信息不完整': ["The mirror's update record is incomplete", 'ミラーのアップデート情報が不完全です', '미러의 업데이트 정보가 완전하지 않습니다'],
  '镜像更新地址无效': ["The mirror's update address is invalid", 'ミラーのアップデート先が無効です', '미러의 업데이트 주소가 잘못되었습니다'],
  '镜像更新文件名无效': ["The mirror's update file name is invalid", 'ミラーのアップデートファイル名が無効です', '미러의 업데이트 파일 이름이 잘못되었습니다'],
  '镜像更新来源不匹配': ["The mirror's update source does not match", 'ミラーのアップデート元が一致しません', '미러의 업데이트 출처가 일치하지 않습니다'],
  '镜像更新清单格式错误': ["The mirror's update list is malformed", 'ミラーのアップデート一覧の形式が正しくありません', '미러의 업데이트 목록 형식이 잘못되었습니다'],
  '镜像版本信息中没有可用版本': ["The mirror's release record lists no usable version", 'ミラーのバージョン情報に利用できるバージョンがありません', '미러의 버전 정보에 사용할 수 있는 버전이 없습니다'],
  '镜像版本信息正在同步，请稍后重试': [
    "The mirror's release information is syncing. Please try again later",
    'ミラーのバージョン情報を同期しています。しばらくしてからお試しください',
    '미러의 버전 정보를 동기화하는 중입니다. 잠시 후 다시 시도해 주세요',
  ],
  '镜像版本信息缺少安装包签名': ["The mirror's release record lacks the installer signature", 'ミラーのバージョン情報にインストーラーの署名がありません', '미러의 버전 정보에 설치 파일 서명이 없습니다'],
  '镜像版本清单格式错误': ["The mirror's version list is malformed", 'ミラーのバージョン一覧の形式が正しくありません', '미러의 버전 목록 형식이 잘못되었습니다'],
  '镜像缺少安装包大小': ['The mirror does not give the installer size', 'ミラーにインストーラーのサイズがありません', '미러에 설치 파일 크기가 없습니다'],

  // Update.
  'ChatGPT 已更新': ['ChatGPT is updated', 'ChatGPT を更新しました', 'ChatGPT가 업데이트되었습니다'],
  'ChatGPT 已更新，请手动打开应用': ['ChatGPT is updated. Please open the app yourself', 'ChatGPT を更新しました。アプリを手動で開いてください', 'ChatGPT가 업데이트되었습니다. 앱을 직접 열어 주세요'],
  'ChatGPT 版本已经发生变化，请重新检查更新': [
    'The ChatGPT version has changed. Please check for updates again',
    'ChatGPT のバージョンが変わりました。もう一度アップデートを確認してください',
    'ChatGPT 버전이 바뀌었습니다. 업데이트를 다시 확인해 주세요',
  ],
  '下载更新失败，再次更新时会从中断处继续': [
    'Downloading the update failed; the next update resumes where it stopped',
    'アップデートのダウンロードに失敗しました。次回のアップデートは中断した所から再開します',
    '업데이트 다운로드에 실패했습니다. 다음 업데이트 때 중단된 곳부터 이어서 받습니다',
  ],
  '下载的 ChatGPT 版本低于当前安装版本，已停止替换': [
    'The downloaded ChatGPT is older than the installed one; it was not swapped in',
    'ダウンロードした ChatGPT は現在のバージョンより古いため、置き換えを中止しました',
    '받은 ChatGPT 버전이 설치된 버전보다 낮아 교체를 중단했습니다',
  ],
  '准备新版本失败': ['Preparing the new version failed', '新しいバージョンの準備に失敗しました', '새 버전을 준비하지 못했습니다'],
  '创建更新暂存目录失败': ['Could not create the update staging folder', 'アップデート用の一時フォルダを作成できませんでした', '업데이트 임시 폴더를 만들지 못했습니다'],
  '备份现有 ChatGPT 失败': ['Backing up the current ChatGPT failed', '現在の ChatGPT のバックアップに失敗しました', '현재 ChatGPT를 백업하지 못했습니다'],
  '当前已是最新版本': ['You have the latest version', '最新バージョンです', '최신 버전입니다'],
  '新版本安全校验失败，未更新当前应用': [
    'The new version failed its security check; the app was not updated',
    '新しいバージョンのセキュリティ検証に失敗したため、アプリを更新していません',
    '새 버전 보안 검사에 실패해 앱을 업데이트하지 않았습니다',
  ],
  '新版本安装后校验失败，已恢复原版本': [
    'The new version failed its check after installing; the previous version is back',
    'インストール後の検証に失敗したため、元のバージョンに戻しました',
    '설치 후 검사에 실패해 이전 버전으로 되돌렸습니다',
  ],
  '新版本安装后校验失败，自动恢复也失败，请重新打开 Oxtaven 后重试': [
    'The new version failed its check after installing and could not be rolled back. Reopen Oxtaven and try again',
    'インストール後の検証に失敗し、自動復元にも失敗しました。Oxtaven を開き直してからお試しください',
    '설치 후 검사와 자동 복구에 모두 실패했습니다. Oxtaven을 다시 연 뒤 시도해 주세요',
  ],
  '无法确认下载的 ChatGPT 版本': ['Cannot confirm the downloaded ChatGPT version', 'ダウンロードした ChatGPT のバージョンを確認できません', '받은 ChatGPT 버전을 확인할 수 없습니다'],
  '无法确认已安装的 ChatGPT 版本': ['Cannot confirm the installed ChatGPT version', 'インストール済みの ChatGPT のバージョンを確認できません', '설치된 ChatGPT 버전을 확인할 수 없습니다'],
  '无法结束 ChatGPT，更新未开始，请重试。': [
    'Could not quit ChatGPT; the update did not start. Please try again.',
    'ChatGPT を終了できないため、アップデートを開始していません。もう一度お試しください。',
    'ChatGPT를 종료하지 못해 업데이트를 시작하지 않았습니다. 다시 시도해 주세요.',
  ],
  '暂存 ChatGPT 更新失败，当前版本已保留': [
    'Staging the ChatGPT update failed; the current version is kept',
    'ChatGPT アップデートの一時保存に失敗しました。現在のバージョンはそのままです',
    'ChatGPT 업데이트를 임시 저장하지 못했습니다. 현재 버전은 그대로입니다',
  ],
  '更新前发现 ChatGPT 已被移动或替换，请重新检查': [
    'ChatGPT was moved or replaced before the update. Please check again',
    'アップデート前に ChatGPT が移動または置き換えられていました。もう一度確認してください',
    '업데이트 전에 ChatGPT가 옮겨지거나 교체되었습니다. 다시 확인해 주세요',
  ],
  '更新前发现 ChatGPT 版本已经变化，请重新检查': [
    'The ChatGPT version changed before the update. Please check again',
    'アップデート前に ChatGPT のバージョンが変わりました。もう一度確認してください',
    '업데이트 전에 ChatGPT 버전이 바뀌었습니다. 다시 확인해 주세요',
  ],
  '更新包中没有找到唯一的 ChatGPT 应用': ['The update does not hold exactly one ChatGPT app', 'アップデートに ChatGPT アプリが 1 つだけ含まれていません', '업데이트 파일에 ChatGPT 앱이 정확히 하나 있지 않습니다'],
  '更新包大小校验失败': ['The update failed its size check', 'アップデートのサイズ検証に失敗しました', '업데이트 파일 크기 검사에 실패했습니다'],
  '更新包大小超过安全限制': ['The update is larger than the safe limit', 'アップデートのサイズが安全上の上限を超えています', '업데이트 파일 크기가 안전 한도를 넘었습니다'],
  '更新包签名校验失败': ['The update failed its signature check', 'アップデートの署名検証に失敗しました', '업데이트 서명 검사에 실패했습니다'],
  '更新暂存位置与应用不在同一磁盘，无法安全更新': [
    'The update staging folder is on another disk than the app, so it cannot update safely',
    'アップデートの一時保存先がアプリと別のディスクにあるため、安全に更新できません',
    '업데이트 임시 위치가 앱과 다른 디스크에 있어 안전하게 업데이트할 수 없습니다',
  ],
  '替换 ChatGPT 失败，已恢复原应用': ['Replacing ChatGPT failed; the previous app is back', 'ChatGPT の置き換えに失敗したため、元のアプリに戻しました', 'ChatGPT를 교체하지 못해 이전 앱으로 되돌렸습니다'],
  '替换 ChatGPT 失败，自动恢复也失败': ['Replacing ChatGPT failed, and so did the rollback', 'ChatGPT の置き換えと自動復元の両方に失敗しました', 'ChatGPT 교체와 자동 복구에 모두 실패했습니다'],
  '替换新版本失败，已保留恢复文件，请重新打开 Oxtaven 后重试': [
    'Swapping in the new version failed; the recovery files are kept. Reopen Oxtaven and try again',
    '新しいバージョンへの置き換えに失敗しました。復元ファイルは残してあります。Oxtaven を開き直してからお試しください',
    '새 버전으로 교체하지 못했습니다. 복구 파일은 남겨 두었습니다. Oxtaven을 다시 연 뒤 시도해 주세요',
  ],
  '替换新版本失败，当前版本已保留': ['Swapping in the new version failed; the current version is kept', '新しいバージョンへの置き換えに失敗しました。現在のバージョンはそのままです', '새 버전으로 교체하지 못했습니다. 현재 버전은 그대로입니다'],
  '未找到刚才确认的 ChatGPT，请重新检查更新': [
    'The ChatGPT just checked is gone. Please check for updates again',
    '確認したばかりの ChatGPT が見つかりません。もう一度アップデートを確認してください',
    '방금 확인한 ChatGPT를 찾을 수 없습니다. 업데이트를 다시 확인해 주세요',
  ],
  '解压更新包失败': ['Unpacking the update failed', 'アップデートの展開に失敗しました', '업데이트 파일 압축을 풀지 못했습니다'],
  '读取更新包失败': ['Reading the update failed', 'アップデートの読み込みに失敗しました', '업데이트 파일을 읽지 못했습니다'],

  // Open and localisation.
  'ChatGPT 已收到打开请求，但尚未显示窗口，请稍后重试': [
    'ChatGPT got the request to open but shows no window yet. Please try again later',
    'ChatGPT は起動要求を受け取りましたが、まだウィンドウを表示していません。しばらくしてからお試しください',
    'ChatGPT가 열기 요청을 받았지만 아직 창을 표시하지 않았습니다. 잠시 후 다시 시도해 주세요',
  ],
  '暂时无法检查 ChatGPT 窗口': ['The ChatGPT window cannot be checked right now', 'ChatGPT のウィンドウを今は確認できません', '지금은 ChatGPT 창을 확인할 수 없습니다'],
  '无法结束 CC Switch，请彻底退出后重试': ['Could not quit CC Switch. Quit it fully and try again', 'CC Switch を終了できません。完全に終了してからお試しください', 'CC Switch를 종료하지 못했습니다. 완전히 종료한 뒤 다시 시도해 주세요'],
  '检查 CC Switch 进程失败': ['Checking for CC Switch failed', 'CC Switch のプロセスを確認できませんでした', 'CC Switch 프로세스를 확인하지 못했습니다'],
  '结束 CC Switch 失败': ['Quitting CC Switch failed', 'CC Switch の終了に失敗しました', 'CC Switch를 종료하지 못했습니다'],
  '无法结束 ChatGPT，汉化未开始，请重试': [
    'Could not quit ChatGPT; the Chinese localization did not start. Please try again',
    'ChatGPT を終了できないため、中国語化を開始していません。もう一度お試しください',
    'ChatGPT를 종료하지 못해 중국어 적용을 시작하지 않았습니다. 다시 시도해 주세요',
  ],
  '保存汉化方式失败': ['Saving the localization choice failed', '中国語化の方法を保存できませんでした', '중국어 적용 방식을 저장하지 못했습니다'],
  '写入 ChatGPT 语言配置失败': ["Writing ChatGPT's language settings failed", 'ChatGPT の言語設定の書き込みに失敗しました', 'ChatGPT 언어 설정을 쓰지 못했습니다'],
  '创建 ChatGPT 语言配置目录失败': ["Could not create ChatGPT's language settings folder", 'ChatGPT の言語設定フォルダを作成できませんでした', 'ChatGPT 언어 설정 폴더를 만들지 못했습니다'],
  '备份 ChatGPT 语言配置失败': ["Backing up ChatGPT's language settings failed", 'ChatGPT の言語設定のバックアップに失敗しました', 'ChatGPT 언어 설정을 백업하지 못했습니다'],
  '应用 ChatGPT 语言配置失败': ["Applying ChatGPT's language settings failed", 'ChatGPT の言語設定の適用に失敗しました', 'ChatGPT 언어 설정을 적용하지 못했습니다'],
  '生成 ChatGPT 语言配置失败': ["Building ChatGPT's language settings failed", 'ChatGPT の言語設定の生成に失敗しました', 'ChatGPT 언어 설정을 만들지 못했습니다'],
  '解析 ChatGPT 语言配置失败': ["Reading ChatGPT's language settings failed", 'ChatGPT の言語設定の解析に失敗しました', 'ChatGPT 언어 설정을 해석하지 못했습니다'],
  '读取 ChatGPT 语言配置失败': ["Reading ChatGPT's language settings failed", 'ChatGPT の言語設定の読み込みに失敗しました', 'ChatGPT 언어 설정을 읽지 못했습니다'],

  // Configuration and the account switch.
  '无法结束 ChatGPT，请重试': ['Could not quit ChatGPT. Please try again', 'ChatGPT を終了できません。もう一度お試しください', 'ChatGPT를 종료하지 못했습니다. 다시 시도해 주세요'],
  '无法结束 ChatGPT，账号未切换，请重试': [
    'Could not quit ChatGPT; the account was not switched. Please try again',
    'ChatGPT を終了できないため、アカウントを切り替えていません。もう一度お試しください',
    'ChatGPT를 종료하지 못해 계정을 전환하지 않았습니다. 다시 시도해 주세요',
  ],
  '无法结束 ChatGPT，配置未写入，请重试': [
    'Could not quit ChatGPT; the settings were not written. Please try again',
    'ChatGPT を終了できないため、設定を書き込んでいません。もう一度お試しください',
    'ChatGPT를 종료하지 못해 설정을 쓰지 않았습니다. 다시 시도해 주세요',
  ],
  '登录账号已变化，请重新检查 ChatGPT 配置': [
    'The signed-in account has changed. Please check the ChatGPT setup again',
    'ログイン中のアカウントが変わりました。ChatGPT の設定をもう一度確認してください',
    '로그인 계정이 바뀌었습니다. ChatGPT 설정을 다시 확인해 주세요',
  ],
  '账号切换正在进行，请稍后重试': ['An account switch is under way. Please try again later', 'アカウントを切り替え中です。しばらくしてからお試しください', '계정 전환이 진행 중입니다. 잠시 후 다시 시도해 주세요'],
  '上次账号切换尚未恢复完成，请先重试恢复': [
    'The last account switch has not been rolled back yet. Please retry the rollback first',
    '前回のアカウント切り替えの復元が完了していません。先に復元をやり直してください',
    '지난 계정 전환이 아직 복구되지 않았습니다. 먼저 복구를 다시 시도해 주세요',
  ],
  '检测到新的 ChatGPT 登录，请先切换到个人账号，再使用 Oxtaven': [
    'A new ChatGPT sign-in was found. Switch to your own account first, then use Oxtaven',
    '新しい ChatGPT のログインが見つかりました。先に自分のアカウントに切り替えてから Oxtaven をお使いください',
    '새 ChatGPT 로그인이 감지되었습니다. 먼저 내 계정으로 전환한 뒤 Oxtaven을 사용해 주세요',
  ],
  'Oxtaven 配置写入后校验失败': ['The Oxtaven setup failed its check after writing', 'Oxtaven の設定は書き込み後の検証に失敗しました', 'Oxtaven 설정을 쓴 뒤 검사에 실패했습니다'],
  '切换回原账号后校验失败': ['The check after switching back to your own account failed', '元のアカウントに戻した後の検証に失敗しました', '원래 계정으로 되돌린 뒤 검사에 실패했습니다'],
  '退出 ChatGPT 账号后校验失败': ['The check after signing out of ChatGPT failed', 'ChatGPT アカウントからのログアウト後の検証に失敗しました', 'ChatGPT 계정에서 로그아웃한 뒤 검사에 실패했습니다'],
  '读取 ChatGPT 配置失败': ['Reading the ChatGPT settings failed', 'ChatGPT の設定の読み込みに失敗しました', 'ChatGPT 설정을 읽지 못했습니다'],
  '恢复 ChatGPT 配置失败': ['Restoring the ChatGPT settings failed', 'ChatGPT の設定の復元に失敗しました', 'ChatGPT 설정을 복구하지 못했습니다'],
  '可打开的文件数不足，账号未切换，请关闭部分程序后重试': [
    'Too few files can be opened, so the account was not switched. Close some programs and try again',
    '開けるファイル数が足りないため、アカウントを切り替えていません。いくつかのプログラムを閉じてからお試しください',
    '열 수 있는 파일 수가 부족해 계정을 전환하지 않았습니다. 일부 프로그램을 닫고 다시 시도해 주세요',
  ],
  '无法移动个人认证，请确认客户端已退出': [
    'Your own login could not be moved. Make sure the app has quit',
    '自分のログイン情報を移動できません。アプリが終了していることを確認してください',
    '내 로그인 정보를 옮기지 못했습니다. 앱이 종료되었는지 확인해 주세요',
  ],
  '会话仍在被其他程序使用，请退出后重试切换': [
    'Another program is still using the conversations. Quit it and switch again',
    '会話がまだ他のプログラムで使われています。終了してから切り替え直してください',
    '다른 프로그램이 아직 대화를 사용 중입니다. 종료한 뒤 다시 전환해 주세요',
  ],
  '当前 ChatGPT 会话数据库版本暂不支持迁移，账号未切换': [
    'This ChatGPT conversation database version cannot be migrated yet; the account was not switched',
    'この ChatGPT の会話データベースのバージョンはまだ移行できないため、アカウントを切り替えていません',
    '이 ChatGPT 대화 데이터베이스 버전은 아직 옮길 수 없어 계정을 전환하지 않았습니다',
  ],

  // The WeChat connection's runtime messages.
  '微信连接属于其他 Oxtaven 账号，请先停止连接。': [
    'The WeChat connection belongs to another Oxtaven account. Stop it first.',
    'WeChat 連携は別の Oxtaven アカウントのものです。先に接続を停止してください。',
    'WeChat 연결이 다른 Oxtaven 계정에 속해 있습니다. 먼저 연결을 중지해 주세요.',
  ],
  'Oxtaven 登录账号已变化，请重新连接微信。': [
    'The signed-in Oxtaven account has changed. Please connect WeChat again.',
    'ログイン中の Oxtaven アカウントが変わりました。WeChat をもう一度接続してください。',
    '로그인한 Oxtaven 계정이 바뀌었습니다. WeChat을 다시 연결해 주세요.',
  ],
  'Oxtaven 登录账号已变化，请重新打开微信连接。': [
    'The signed-in Oxtaven account has changed. Please open WeChat Connect again.',
    'ログイン中の Oxtaven アカウントが変わりました。WeChat 連携を開き直してください。',
    '로그인한 Oxtaven 계정이 바뀌었습니다. WeChat 연결을 다시 열어 주세요.',
  ],
  '微信登录已过期，请重新扫码登录。': ['The WeChat sign-in has expired. Please scan the code again.', 'WeChat のログインの有効期限が切れました。もう一度スキャンしてログインしてください。', 'WeChat 로그인이 만료되었습니다. 다시 스캔해 로그인해 주세요.'],
  '微信后台进程启动失败，请重试。': ['The WeChat background process did not start. Please try again.', 'WeChat のバックグラウンドプロセスを開始できませんでした。もう一度お試しください。', 'WeChat 백그라운드 프로세스를 시작하지 못했습니다. 다시 시도해 주세요.'],
  'Codex 运行环境初始化超时，请稍后重试。': ['Starting the Codex runtime timed out. Please try again later.', 'Codex 実行環境の初期化がタイムアウトしました。しばらくしてからお試しください。', 'Codex 실행 환경 초기화 시간이 초과되었습니다. 잠시 후 다시 시도해 주세요.'],
  'Oxtaven 配置没有完成，请检查登录和网络后重试。': [
    'The Oxtaven setup is not finished. Check your sign-in and network, then try again.',
    'Oxtaven の設定が完了していません。ログインとネットワークを確認してからお試しください。',
    'Oxtaven 설정이 완료되지 않았습니다. 로그인과 네트워크를 확인한 뒤 다시 시도해 주세요.',
  ],
  '微信连接状态保存失败，请重试。': ['Saving the WeChat connection state failed. Please try again.', 'WeChat 連携の状態を保存できませんでした。もう一度お試しください。', 'WeChat 연결 상태를 저장하지 못했습니다. 다시 시도해 주세요.'],
  '微信连接运行状态不可用，请重试。': ["The WeChat connection's state is unavailable. Please try again.", 'WeChat 連携の実行状態を取得できません。もう一度お試しください。', 'WeChat 연결 실행 상태를 알 수 없습니다. 다시 시도해 주세요.'],
  '微信连接已停止。': ['The WeChat connection has stopped.', 'WeChat 連携は停止しました。', 'WeChat 연결이 중지되었습니다.'],
  '微信连接正在停止，请稍候再试。': ['The WeChat connection is stopping. Please try again shortly.', 'WeChat 連携を停止しています。しばらくしてからお試しください。', 'WeChat 연결을 중지하는 중입니다. 잠시 후 다시 시도해 주세요.'],
  '微信连接尚未停止，请稍后重试。': ['The WeChat connection has not stopped yet. Please try again later.', 'WeChat 連携はまだ停止していません。しばらくしてからお試しください。', 'WeChat 연결이 아직 중지되지 않았습니다. 잠시 후 다시 시도해 주세요.'],
  '微信连接已在运行或正在停止。': ['The WeChat connection is already running or stopping.', 'WeChat 連携は既に実行中か、停止中です。', 'WeChat 연결이 이미 실행 중이거나 중지하는 중입니다.'],
  '微信配置与当前 Oxtaven 登录账号不匹配，请重新打开微信连接。': [
    'The WeChat settings do not match the signed-in Oxtaven account. Please open WeChat Connect again.',
    'WeChat の設定が現在の Oxtaven アカウントと一致しません。WeChat 連携を開き直してください。',
    'WeChat 설정이 현재 로그인한 Oxtaven 계정과 맞지 않습니다. WeChat 연결을 다시 열어 주세요.',
  ],
  '请先扫码登录微信。': ['Please sign in to WeChat by scanning the code first.', '先にコードをスキャンして WeChat にログインしてください。', '먼저 코드를 스캔해 WeChat에 로그인해 주세요.'],
};

export const patterns: PatternTable = [
  [
    /^当前 macOS 版本过低，新版 ChatGPT 需要 macOS ([\d.]+) 或更高版本$/,
    'This macOS is too old: the new ChatGPT needs macOS {1} or later',
    'macOS のバージョンが古すぎます。新しい ChatGPT には macOS {1} 以降が必要です',
    'macOS 버전이 너무 낮습니다. 새 ChatGPT에는 macOS {1} 이상이 필요합니다',
  ],
  // The status reads as the program's runner writes it ("exit status: 2", "signal: 9 (SIGKILL)").
  [
    /^解压更新包失败，退出状态: (.+)$/,
    'Unpacking the update failed ({1})',
    'アップデートの展開に失敗しました（{1}）',
    '업데이트 파일 압축을 풀지 못했습니다({1})',
  ],
];
