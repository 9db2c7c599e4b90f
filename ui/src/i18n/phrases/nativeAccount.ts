import type { PatternTable, PhraseTable } from '../types';

// The native side's texts about the Codex account: the configuration switch and its recovery
// record, the set-aside own login, the conversation history's migration and rollback, and the
// keychain records. Each is the whole text or the action before a failure's detail.
export const phrases: PhraseTable = {
  // The own login set aside during a switch.
  '个人认证恢复路径无效': ['The restore path of your own login is invalid', '自分のログイン情報の復元先が無効です', '내 로그인 정보의 복구 경로가 잘못되었습니다'],
  '个人认证路径包含链接，已停止切换': ['The path of your own login contains a link; the switch was stopped', '自分のログイン情報のパスにリンクが含まれているため、切り替えを中止しました', '내 로그인 정보 경로에 링크가 있어 전환을 중단했습니다', '個人認證路徑包含連結，已停止切換'],
  '无法读取个人认证暂存，请检查文件权限': ['Cannot read your set-aside login. Check the file permissions', '退避した自分のログイン情報を読み込めません。ファイルの権限を確認してください', '따로 보관한 내 로그인 정보를 읽을 수 없습니다. 파일 권한을 확인해 주세요', '無法讀取個人認證暫存，請檢查檔案權限'],
  '个人认证暂存不完整，请先恢复账号切换': ['Your set-aside login is incomplete. Please roll back the account switch first', '退避した自分のログイン情報が不完全です。先にアカウントの切り替えを元に戻してください', '따로 보관한 내 로그인 정보가 불완전합니다. 먼저 계정 전환을 복구해 주세요', '個人認證暫存不完整，請先恢復帳號切換'],
  '个人认证暂存记录损坏': ['The record of your set-aside login is damaged', '退避した自分のログイン情報の記録が壊れています', '따로 보관한 내 로그인 정보 기록이 손상되었습니다'],
  '无法创建个人认证暂存目录': ['Could not create the folder for your set-aside login', '自分のログイン情報の退避フォルダを作成できませんでした', '내 로그인 정보 보관 폴더를 만들지 못했습니다', '無法建立個人認證暫存目錄'],
  '个人认证文件已变化，已保留文件并停止恢复': ['Your login file has changed; it was kept and the rollback stopped', '自分のログイン情報のファイルが変わったため、ファイルを残して復元を中止しました', '내 로그인 파일이 바뀌어 파일을 그대로 두고 복구를 중단했습니다', '個人認證檔案已變化，已保留檔案並停止恢復'],
  '个人认证移动后校验失败': ['Your own login failed its check after being moved', '自分のログイン情報の移動後の検証に失敗しました', '내 로그인 정보를 옮긴 뒤 검사에 실패했습니다', '個人認證移動後驗證失敗'],
  '个人认证恢复目标发生变化，已保留恢复记录': ['The place to restore your login to has changed; the recovery record is kept', '自分のログイン情報の復元先が変わったため、復元記録を残しました', '내 로그인 정보의 복구 대상이 바뀌어 복구 기록을 남겨 두었습니다'],
  '个人认证文件发生变化，已保留恢复记录': ['Your login file has changed; the recovery record is kept', '自分のログイン情報のファイルが変わったため、復元記録を残しました', '내 로그인 파일이 바뀌어 복구 기록을 남겨 두었습니다', '個人認證檔案發生變化，已保留恢復記錄'],
  '无法更新认证暂存状态': ['Could not update the state of the set-aside login', '退避したログイン情報の状態を更新できませんでした', '보관한 로그인 정보의 상태를 갱신하지 못했습니다'],
  '无法记录认证暂存状态': ['Could not record the state of the set-aside login', '退避したログイン情報の状態を記録できませんでした', '보관한 로그인 정보의 상태를 기록하지 못했습니다'],
  '无法保存认证暂存状态': ['Could not save the state of the set-aside login', '退避したログイン情報の状態を保存できませんでした', '보관한 로그인 정보의 상태를 저장하지 못했습니다', '無法儲存認證暫存狀態'],
  '无法持久化认证切换状态': ["Could not store the login switch's state for good", 'ログイン情報の切り替え状態を確定して保存できませんでした', '로그인 전환 상태를 확정해 저장하지 못했습니다'],
  '认证文件权限操作失败': ["Changing the login file's permissions failed", 'ログイン情報ファイルの権限の操作に失敗しました', '로그인 파일 권한 작업에 실패했습니다', '認證檔案權限操作失敗'],
  '个人认证文件权限恢复后校验失败': ["Your login file's permissions failed their check after being restored", '自分のログイン情報ファイルの権限を戻した後の検証に失敗しました', '내 로그인 파일 권한을 되돌린 뒤 검사에 실패했습니다', '個人認證檔案權限恢復後驗證失敗'],

  // The configuration files.
  'ChatGPT provider 配置格式无效': ['The ChatGPT provider settings are malformed', 'ChatGPT の provider 設定の形式が正しくありません', 'ChatGPT provider 설정 형식이 잘못되었습니다', 'ChatGPT provider 設定格式無效'],
  'Oxtaven 配置模板无效': ['The Oxtaven settings template is invalid', 'Oxtaven の設定テンプレートが無効です', 'Oxtaven 설정 템플릿이 잘못되었습니다', 'Oxtaven 設定模板無效'],
  'Oxtaven provider 配置无效': ['The Oxtaven provider settings are invalid', 'Oxtaven の provider 設定が無効です', 'Oxtaven provider 설정이 잘못되었습니다', 'Oxtaven provider 設定無效'],
  'ChatGPT 配置编码无效': ['The ChatGPT settings have an invalid encoding', 'ChatGPT の設定の文字コードが無効です', 'ChatGPT 설정의 인코딩이 잘못되었습니다', 'ChatGPT 設定編碼無效'],
  'ChatGPT 配置格式无效': ['The ChatGPT settings are malformed', 'ChatGPT の設定の形式が正しくありません', 'ChatGPT 설정 형식이 잘못되었습니다', 'ChatGPT 設定格式無效'],
  'ChatGPT 登录配置格式无效': ['The ChatGPT login settings are malformed', 'ChatGPT のログイン設定の形式が正しくありません', 'ChatGPT 로그인 설정 형식이 잘못되었습니다', 'ChatGPT 登入設定格式無效'],
  '无法创建 ChatGPT 配置目录': ['Could not create the ChatGPT settings folder', 'ChatGPT の設定フォルダを作成できませんでした', 'ChatGPT 설정 폴더를 만들지 못했습니다', '無法建立 ChatGPT 設定目錄'],
  '无法锁定账号切换': ['Could not lock the account switch', 'アカウントの切り替えをロックできませんでした', '계정 전환을 잠그지 못했습니다', '無法鎖定帳號切換'],
  'ChatGPT 配置写入不可用': ['The ChatGPT settings cannot be written now', 'ChatGPT の設定を今は書き込めません', '지금은 ChatGPT 설정을 쓸 수 없습니다', 'ChatGPT 設定寫入不可用'],
  'ChatGPT 配置检查不可用': ['The ChatGPT settings cannot be checked now', 'ChatGPT の設定を今は確認できません', '지금은 ChatGPT 설정을 확인할 수 없습니다', 'ChatGPT 設定檢查不可用'],
  '原账号设置记录损坏': ["The record of your own account's settings is damaged", '元のアカウントの設定記録が壊れています', '원래 계정의 설정 기록이 손상되었습니다', '原帳號設定記錄損壞'],
  '保存原账号设置失败': ["Saving your own account's settings failed", '元のアカウントの設定の保存に失敗しました', '원래 계정의 설정을 저장하지 못했습니다', '儲存原帳號設定失敗'],
  '删除原账号记录失败': ["Deleting your own account's record failed", '元のアカウントの記録の削除に失敗しました', '원래 계정의 기록을 삭제하지 못했습니다', '刪除原帳號記錄失敗'],

  // The recovery record of a switch, and what a rollback reports.
  '写入配置恢复记录失败': ['Writing the settings recovery record failed', '設定の復元記録の書き込みに失敗しました', '설정 복구 기록을 쓰지 못했습니다', '寫入設定恢復記錄失敗'],
  '清理配置恢复记录失败': ['Clearing the settings recovery record failed', '設定の復元記録の削除に失敗しました', '설정 복구 기록을 정리하지 못했습니다', '清理設定恢復記錄失敗'],
  '配置恢复记录路径无效': ['The settings recovery record path is invalid', '設定の復元記録のパスが無効です', '설정 복구 기록 경로가 잘못되었습니다', '設定恢復記錄路徑無效'],
  '配置恢复记录损坏，请先检查备份': ['The settings recovery record is damaged. Please check the backups first', '設定の復元記録が壊れています。先にバックアップを確認してください', '설정 복구 기록이 손상되었습니다. 먼저 백업을 확인해 주세요', '設定恢復記錄損壞，請先檢查備份'],
  '配置恢复记录格式无效': ['The settings recovery record is malformed', '設定の復元記録の形式が正しくありません', '설정 복구 기록 형식이 잘못되었습니다', '設定恢復記錄格式無效'],
  '账号切换的提交状态尚未确认，已保留恢复记录，请重试': [
    'Whether the account switch was committed is not confirmed yet; the recovery record is kept. Please try again',
    'アカウントの切り替えが確定したかをまだ確認できていません。復元記録は残してあります。もう一度お試しください',
    '계정 전환이 확정되었는지 아직 확인하지 못했습니다. 복구 기록은 남겨 두었습니다. 다시 시도해 주세요',
    '帳號切換的提交狀態尚未確認，已保留恢復記錄，請重試',
  ],
  '个人认证恢复未完成，已保留恢复记录': ['Restoring your own login is not finished; the recovery record is kept', '自分のログイン情報の復元が完了していません。復元記録は残してあります', '내 로그인 정보 복구가 끝나지 않았습니다. 복구 기록은 남겨 두었습니다'],
  '原配置恢复失败': ['Restoring the previous settings failed', '元の設定の復元に失敗しました', '이전 설정을 복구하지 못했습니다', '原設定恢復失敗'],
  '会话恢复未完成，已保留恢复记录': ['Restoring the conversations is not finished; the recovery record is kept', '会話の復元が完了していません。復元記録は残してあります', '대화 복구가 끝나지 않았습니다. 복구 기록은 남겨 두었습니다', '對話恢復未完成，已保留恢復記錄'],
  '恢复记录路径无效': ['The recovery record path is invalid', '復元記録のパスが無効です', '복구 기록 경로가 잘못되었습니다'],

  // The conversation history.
  '会话文件位于当前数据目录之外，账号未切换': ['A conversation file lies outside the current data folder; the account was not switched', '会話ファイルが現在のデータフォルダの外にあるため、アカウントを切り替えていません', '대화 파일이 현재 데이터 폴더 밖에 있어 계정을 전환하지 않았습니다', '對話檔案位於目前資料目錄之外，帳號未切換'],
  '会话头不完整或超出支持范围，原始数据已保留': ['A conversation header is incomplete or not supported; the original data is kept', '会話のヘッダーが不完全か、対応範囲外です。元のデータは残してあります', '대화 헤더가 불완전하거나 지원 범위를 벗어났습니다. 원본 데이터는 남겨 두었습니다', '對話頭不完整或超出支援範圍，原始資料已保留'],
  '会话头不完整': ['A conversation header is incomplete', '会話のヘッダーが不完全です', '대화 헤더가 불완전합니다', '對話頭不完整'],
  '会话历史链接无效，账号未切换': ['A conversation\'s history links are invalid; the account was not switched', '会話の履歴のつながりが無効なため、アカウントを切り替えていません', '대화 기록의 연결이 잘못되어 계정을 전환하지 않았습니다', '對話歷史連結無效，帳號未切換'],
  '会话记录与索引不一致，账号未切换': ['A conversation record does not match the index; the account was not switched', '会話の記録がインデックスと一致しないため、アカウントを切り替えていません', '대화 기록이 색인과 맞지 않아 계정을 전환하지 않았습니다', '對話記錄與索引不一致，帳號未切換'],
  '会话账号字段格式无效': ["A conversation's account field is malformed", '会話のアカウント項目の形式が正しくありません', '대화의 계정 필드 형식이 잘못되었습니다', '對話帳號欄位格式無效'],
  '当前 ChatGPT 会话数据库版本暂不支持迁移，原始数据已保留': [
    'This ChatGPT conversation database version cannot be migrated yet; the original data is kept',
    'この ChatGPT の会話データベースのバージョンはまだ移行できません。元のデータは残してあります',
    '이 ChatGPT 대화 데이터베이스 버전은 아직 옮길 수 없습니다. 원본 데이터는 남겨 두었습니다',
    '目前 ChatGPT 對話資料庫版本暫不支援遷移，原始資料已保留',
  ],
  '当前 ChatGPT 会话数据库结构暂不支持迁移，原始数据已保留': [
    'This ChatGPT conversation database layout cannot be migrated yet; the original data is kept',
    'この ChatGPT の会話データベースの構造はまだ移行できません。元のデータは残してあります',
    '이 ChatGPT 대화 데이터베이스 구조는 아직 옮길 수 없습니다. 원본 데이터는 남겨 두었습니다',
    '目前 ChatGPT 對話資料庫結構暫不支援遷移，原始資料已保留',
  ],
  '会话编号与索引不一致，账号未切换': ['A conversation ID does not match the index; the account was not switched', '会話の ID がインデックスと一致しないため、アカウントを切り替えていません', '대화 ID가 색인과 맞지 않아 계정을 전환하지 않았습니다', '對話編號與索引不一致，帳號未切換'],
  '会话索引已变化，账号未切换': ['The conversation index has changed; the account was not switched', '会話のインデックスが変わったため、アカウントを切り替えていません', '대화 색인이 바뀌어 계정을 전환하지 않았습니다', '對話索引已變化，帳號未切換'],
  '会话索引缺失，无法恢复账号切换': ['The conversation index is missing, so the account switch cannot be rolled back', '会話のインデックスがないため、アカウントの切り替えを元に戻せません', '대화 색인이 없어 계정 전환을 복구할 수 없습니다', '對話索引缺失，無法恢復帳號切換'],
  '会话分页索引缺失，已保留恢复记录': ['The conversation page index is missing; the recovery record is kept', '会話のページインデックスがありません。復元記録は残してあります', '대화 페이지 색인이 없습니다. 복구 기록은 남겨 두었습니다', '對話分頁索引缺失，已保留恢復記錄'],
  '会话分页索引已变化，已保留恢复记录': ['The conversation page index has changed; the recovery record is kept', '会話のページインデックスが変わりました。復元記録は残してあります', '대화 페이지 색인이 바뀌었습니다. 복구 기록은 남겨 두었습니다', '對話分頁索引已變化，已保留恢復記錄'],
  '会话分页索引记录正被其他程序占用，已保留恢复记录，请稍后重试': ['The conversation page index record is in use by another program; the recovery record is kept. Try again later', '会話のページインデックス記録は別のプログラムが使用中です。復元記録は残してあります。しばらくしてからもう一度お試しください', '대화 페이지 색인 기록을 다른 프로그램이 사용 중입니다. 복구 기록은 남겨 두었습니다. 잠시 후 다시 시도하세요', '對話分頁索引記錄正被其他程式佔用，已保留恢復記錄，請稍後重試'],
  '会话分页索引记录已损坏或过旧，已保留恢复记录；再试一次将按会话文件重建分页索引，会话内容不变': ['The conversation page index record is damaged or out of date; the recovery record is kept. Try again and the page index will be rebuilt from the conversation files; no conversation changes', '会話のページインデックス記録が壊れているか古くなっています。復元記録は残してあります。もう一度試すと会話ファイルからページインデックスを作り直します。会話の内容は変わりません', '대화 페이지 색인 기록이 손상되었거나 오래되었습니다. 복구 기록은 남겨 두었습니다. 다시 시도하면 대화 파일에서 페이지 색인을 다시 만듭니다. 대화 내용은 바뀌지 않습니다', '對話分頁索引記錄已損壞或過舊，已保留恢復記錄；再試一次將按對話檔案重建分頁索引，對話內容不變'],
  '会话分页索引记录无法写入，已保留恢复记录，请确认 Codex 文件夹可写入后重试': ['The conversation page index record cannot be written; the recovery record is kept. Make sure the Codex folder can be written to, then try again', '会話のページインデックス記録を書き込めません。復元記録は残してあります。Codex フォルダーに書き込めることを確認してから、もう一度お試しください', '대화 페이지 색인 기록을 쓸 수 없습니다. 복구 기록은 남겨 두었습니다. Codex 폴더에 쓸 수 있는지 확인한 후 다시 시도하세요', '對話分頁索引記錄無法寫入，已保留恢復記錄，請確認 Codex 資料夾可寫入後重試'],
  '会话文件已被替换或截断，已保留恢复记录': ['A conversation file was replaced or cut short; the recovery record is kept', '会話ファイルが置き換えられたか、切り詰められました。復元記録は残してあります', '대화 파일이 교체되었거나 잘렸습니다. 복구 기록은 남겨 두었습니다', '對話檔案已被替換或截斷，已保留恢復記錄'],
  '会话追加内容记录无效，已保留恢复记录': ['The record of lines added to a conversation is invalid; the recovery record is kept', '会話に追加された行の記録が無効です。復元記録は残してあります', '대화에 추가된 줄의 기록이 잘못되었습니다. 복구 기록은 남겨 두었습니다', '對話追加內容記錄無效，已保留恢復記錄'],
  '会话头恢复记录无效，原始数据已保留': ['The recovery record of a conversation header is invalid; the original data is kept', '会話のヘッダーの復元記録が無効です。元のデータは残してあります', '대화 헤더의 복구 기록이 잘못되었습니다. 원본 데이터는 남겨 두었습니다', '對話頭恢復記錄無效，原始資料已保留'],
  '会话头已被其他程序修改，已保留最新内容和恢复记录': [
    'Another program changed a conversation header; its latest content and the recovery record are kept',
    '会話のヘッダーが他のプログラムで変更されました。最新の内容と復元記録は残してあります',
    '다른 프로그램이 대화 헤더를 바꿨습니다. 최신 내용과 복구 기록은 남겨 두었습니다',
    '對話頭已被其他程式修改，已保留最新內容和恢復記錄',
  ],
  '会话账号已被其他程序修改，请重试切换': ["Another program changed a conversation's account. Please switch again", '会話のアカウントが他のプログラムで変更されました。もう一度切り替えてください', '다른 프로그램이 대화의 계정을 바꿨습니다. 다시 전환해 주세요', '對話帳號已被其他程式修改，請重試切換'],
  '会话仍在被其他程序使用，已保留最新内容，请退出后重试': [
    'Another program is still using the conversations; their latest content is kept. Quit it and try again',
    '会話がまだ他のプログラムで使われています。最新の内容は残してあります。終了してからお試しください',
    '다른 프로그램이 아직 대화를 사용 중입니다. 최신 내용은 남겨 두었습니다. 종료한 뒤 다시 시도해 주세요',
    '對話仍在被其他程式使用，已保留最新內容，請結束後重試',
  ],
  '会话备份位于恢复记录目录之外，已保留恢复记录': [
    'A conversation backup lies outside the recovery record folder; the recovery record is kept',
    '会話のバックアップが復元記録のフォルダの外にあります。復元記録は残してあります',
    '대화 백업이 복구 기록 폴더 밖에 있습니다. 복구 기록은 남겨 두었습니다',
    '對話備份位於恢復記錄目錄之外，已保留恢復記錄',
  ],
  '会话备份缺失，请将该备份文件放回恢复记录目录后重试': [
    'A conversation backup is missing; put that backup file back in the recovery record folder and try again',
    '会話のバックアップがありません。そのバックアップファイルを復元記録のフォルダに戻してから、もう一度お試しください',
    '대화 백업이 없습니다. 그 백업 파일을 복구 기록 폴더에 다시 넣은 뒤 다시 시도하세요',
    '對話備份缺失，請將該備份檔案放回恢復記錄目錄後重試',
  ],
  '会话编号无效，已停止切换': ['A conversation ID is invalid; the switch was stopped', '会話の ID が無効なため、切り替えを中止しました', '대화 ID가 잘못되어 전환을 중단했습니다', '對話編號無效，已停止切換'],

  // Keychain records and the remembered session.
  '无法读取设备信息': ['Cannot read the device information', 'デバイス情報を読み込めません', '기기 정보를 읽을 수 없습니다', '無法讀取裝置資訊'],
  '无法安全保存设备信息': ['Cannot store the device information safely', 'デバイス情報を安全に保存できません', '기기 정보를 안전하게 저장할 수 없습니다', '無法安全儲存裝置資訊'],
  '账号或密码无效': ['The account or password is invalid', 'アカウントまたはパスワードが無効です', '계정 또는 비밀번호가 잘못되었습니다', '帳號或密碼無效'],
  '无法安全保存账号': ['Cannot store the account safely', 'アカウントを安全に保存できません', '계정을 안전하게 저장할 수 없습니다', '無法安全儲存帳號'],
  '无法安全保存密码': ['Cannot store the password safely', 'パスワードを安全に保存できません', '비밀번호를 안전하게 저장할 수 없습니다', '無法安全儲存密碼'],
  '无法读取已保存的密码': ['Cannot read the saved password', '保存したパスワードを読み込めません', '저장된 비밀번호를 읽을 수 없습니다', '無法讀取已儲存的密碼'],
  '无法删除已保存的密码': ['Cannot delete the saved password', '保存したパスワードを削除できません', '저장된 비밀번호를 삭제할 수 없습니다', '無法刪除已儲存的密碼'],
  '无法删除已保存的账号': ['Cannot delete the saved account', '保存したアカウントを削除できません', '저장된 계정을 삭제할 수 없습니다', '無法刪除已儲存的帳號'],
  '无法读取登录状态': ['Cannot read the sign-in state', 'ログイン状態を読み込めません', '로그인 상태를 읽을 수 없습니다', '無法讀取登入狀態'],
  '无法读取已保存的登录状态': ['Cannot read the saved sign-in', '保存したログイン状態を読み込めません', '저장된 로그인 상태를 읽을 수 없습니다', '無法讀取已儲存的登入狀態'],
  '无法保存登录状态': ['Cannot save the sign-in state', 'ログイン状態を保存できません', '로그인 상태를 저장할 수 없습니다', '無法儲存登入狀態'],
  '无法安全保存登录状态': ['Cannot store the sign-in state safely', 'ログイン状態を安全に保存できません', '로그인 상태를 안전하게 저장할 수 없습니다', '無法安全儲存登入狀態'],
  '无法清除登录状态': ['Cannot clear the sign-in state', 'ログイン状態を消去できません', '로그인 상태를 지울 수 없습니다', '無法清除登入狀態'],
  '登录状态无效': ['The sign-in state is invalid', 'ログイン状態が無効です', '로그인 상태가 잘못되었습니다', '登入狀態無效'],

  // The commands' own failures.
  '配置任务失败': ['The setup task failed', '設定のタスクが失敗しました', '설정 작업이 실패했습니다', '設定任務失敗'],
  '切换任务失败': ['The switch task failed', '切り替えのタスクが失敗しました', '전환 작업이 실패했습니다'],
  '退出账号任务失败': ['The sign-out task failed', 'ログアウトのタスクが失敗しました', '로그아웃 작업이 실패했습니다', '登出帳號任務失敗'],
};

export const patterns: PatternTable = [
  // The conversation a refusal is about, named after the refusal's own text and a colon: its id
  // (letters, digits and dashes) and its file's full path, so no text from outside is read as one.
  [/^会话 ([0-9A-Za-z-]+)，(\/.+)$/, 'conversation {1}, {2}', '会話 {1}、{2}', '대화 {1}, {2}', '對話 {1}，{2}'],
  [
    /^会话 ([0-9A-Za-z-]+) 有两个同名记录文件 (\/.+) 和 (\/.+)，请移走其中一个后重试$/,
    'conversation {1} has two record files of one name, {2} and {3}; move one of them elsewhere and try again',
    '会話 {1} に同じ名前の記録ファイルが 2 つあります（{2} と {3}）。どちらかを別の場所に移してから、もう一度お試しください',
    '대화 {1}에 이름이 같은 기록 파일이 두 개 있습니다({2}, {3}). 하나를 다른 곳으로 옮긴 뒤 다시 시도해 주세요',
    '對話 {1} 有兩個同名記錄檔案 {2} 和 {3}，請移走其中一個後重試',
  ],
  [
    /^会话 ([0-9A-Za-z-]+) 的接续位置无法随其来源会话移动，请将 (\/.+) 移到别处后重试$/,
    'where conversation {1} continues another cannot move with it; move {2} elsewhere and try again',
    '会話 {1} が引き継ぐ位置を元の会話に合わせて移せません。{2} を別の場所に移してから、もう一度お試しください',
    '대화 {1}이(가) 이어받는 위치를 원래 대화에 맞춰 옮길 수 없습니다. {2}을(를) 다른 곳으로 옮긴 뒤 다시 시도해 주세요',
    '對話 {1} 的接續位置無法隨其來源對話移動，請將 {2} 移到別處後重試',
  ],
  [
    /^会话 (\S+) 已被其他应用改写，无法自动恢复；请将 (.+) 移到别处后重试$/,
    'Conversation {1} was rewritten by another app and cannot be recovered automatically; move {2} elsewhere and try again',
    '会話 {1} は他のアプリに書き換えられたため自動では復元できません。{2} を別の場所に移してから、もう一度お試しください',
    '대화 {1}이(가) 다른 앱에 의해 다시 쓰여 자동으로 복구할 수 없습니다. {2}을(를) 다른 곳으로 옮긴 뒤 다시 시도해 주세요',
    '對話 {1} 已被其他應用改寫，無法自動恢復；請將 {2} 移到別處後重試',
  ],
];
