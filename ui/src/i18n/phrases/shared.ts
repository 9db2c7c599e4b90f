import type { PatternTable, PhraseTable } from '../types';

// The shared page pieces: quota levels and badge, the low-quota toast, the call-unit explainer,
// the WeChat support aside, the display formats.
export const phrases: PhraseTable = {
  次: [' calls', ' 回', '회'],
  额度已用完: ['Credits used up', 'クレジットを使い切りました', '크레딧 소진'],
  额度不足: ['Low credits', 'クレジット不足', '크레딧 부족'],
  额度尚可: ['Credits OK', 'クレジットは十分', '크레딧 보통'],
  额度充足: ['Plenty of credits', 'クレジットは潤沢', '크레딧 충분'],
  '额度已用完，请购买额度后继续使用': ['Credits used up. Buy credits to continue', 'クレジットを使い切りました。購入すると引き続き使えます', '크레딧을 모두 사용했습니다. 크레딧을 구매하면 계속 사용할 수 있습니다'],
  '额度不足，建议及时补充': ['Low credits. Top up soon', 'クレジットが不足しています。早めの補充をおすすめします', '크레딧이 부족합니다. 미리 충전하세요'],
  '额度尚可，可畅聊大部分问题': ['Credits OK for most conversations', 'ほとんどの会話に十分なクレジットがあります', '대부분의 대화에 충분한 크레딧입니다'],
  '额度充足，可畅聊大部分问题': ['Plenty of credits for most conversations', 'ほとんどの会話に十分すぎるクレジットがあります', '대부분의 대화에 넉넉한 크레딧입니다'],
  额度提醒: ['Credit reminder', 'クレジットのお知らせ', '크레딧 알림'],
  购买额度包后即可继续使用: ['Buy a credit pack to continue', 'クレジットパックを購入すると引き続き使えます', '크레딧 팩을 구매하면 계속 사용할 수 있습니다'],
  '建议及时补充，避免对话中断': ['Top up soon so conversations are not cut off', '会話が途切れないよう早めに補充してください', '대화가 끊기지 않도록 미리 충전하세요'],
  购买额度包: ['Buy a credit pack', 'クレジットパックを購入', '크레딧 팩 구매'],
  关闭额度提醒: ['Close credit reminder', 'クレジットのお知らせを閉じる', '크레딧 알림 닫기'],
  '“一次”怎么算？': ['What counts as one call?', '「1 回」の数え方は？', '"1회"는 어떻게 계산되나요?', '「一次」怎麼算？'],
  '“一次”怎么算': ['What counts as one call', '「1 回」の数え方', '"1회" 계산 방법', '「一次」怎麼算'],
  'ChatGPT 每向模型发送一次请求，就扣除相应次数的额度。': [
    'Each request ChatGPT sends to the model deducts the matching number of calls from your credits.',
    'ChatGPT がモデルにリクエストを送るたびに、対応する回数分のクレジットが差し引かれます。',
    'ChatGPT가 모델에 요청을 한 번 보낼 때마다 해당 횟수만큼 크레딧이 차감됩니다.',
    'ChatGPT 每向模型傳送一次請求，就扣除相應次數的額度。',
  ],
  '普通对话每次请求扣 1 次。': ['A plain chat request costs 1 call.', '通常の会話は 1 リクエストにつき 1 回です。', '일반 대화는 요청마다 1회 차감됩니다.'],
  '一条消息如果需要多步处理（例如查资料、读写文件、运行命令），ChatGPT 会连续发送多次请求，会扣多次。': [
    'A message that needs several steps (looking things up, reading or writing files, running commands) makes ChatGPT send several requests, each one deducted.',
    '1 つのメッセージに複数のステップ（調べもの、ファイルの読み書き、コマンド実行など）が必要な場合、ChatGPT は続けて複数のリクエストを送り、その回数分が差し引かれます。',
    '메시지 하나에 여러 단계(자료 검색, 파일 읽기·쓰기, 명령 실행 등)가 필요하면 ChatGPT가 여러 번 요청을 보내며 그만큼 차감됩니다.',
    '一條訊息如果需要多步處理（例如查資料、讀寫檔案、執行命令），ChatGPT 會連續傳送多次請求，會扣多次。',
  ],
  '选择更强的模型、更高的推理强度，或生成、修改图片时，每次请求会扣更多次数。': [
    'A stronger model, a higher reasoning effort, or creating and editing images costs more calls per request.',
    'より強力なモデルや高い推論強度を選んだ場合、または画像を生成・編集する場合は、1 リクエストあたりの回数が多くなります。',
    '더 강력한 모델이나 더 높은 추론 강도를 선택하거나 이미지를 생성·수정하면 요청마다 더 많이 차감됩니다.',
    '選擇更強的模型、更高的推理強度，或產生、修改圖片時，每次請求會扣更多次數。',
  ],
  '没有成功返回结果的请求不扣额度。': ['Requests that return no result cost nothing.', '結果が返らなかったリクエストは差し引かれません。', '결과를 받지 못한 요청은 차감되지 않습니다.'],
  'Oxtaven 客服': ['Oxtaven support', 'Oxtaven サポート', 'Oxtaven 고객센터'],
  微信联系客服: ['Contact support on WeChat', 'WeChat でサポートに連絡', 'WeChat으로 고객센터 문의', '微信聯絡客服'],
  '遇到问题，也可以直接找我们': ['Run into a problem? Reach us directly', '困ったときは直接ご連絡ください', '문제가 있으면 바로 문의하세요'],
  '打开微信扫一扫，添加好友': ['Scan with WeChat to add us as a friend', 'WeChat でスキャンして友達追加', 'WeChat으로 스캔해 친구 추가', '開啟微信掃一掃，加入好友'],
  '请备注「Oxtaven」': ['Please add the note "Oxtaven"', '「Oxtaven」とメモを添えてください', '"Oxtaven"이라고 메모를 남겨 주세요', '請備註「Oxtaven」'],
  '安装使用 · 额度咨询 · 问题反馈': ['Setup · Credits · Feedback', 'インストールと利用 · クレジット相談 · 問題の報告', '설치 및 사용 · 크레딧 문의 · 문제 신고', '安裝使用 · 額度諮詢 · 問題回饋'],
  关闭微信二维码: ['Close the WeChat QR code', 'WeChat の QR コードを閉じる', 'WeChat QR 코드 닫기', '關閉微信二維碼'],
};

export const patterns: PatternTable = [
  [/^额度不足，仅剩 ([\d,]+) 次$/, 'Low credits: only {1} {1|call|calls} left', 'クレジット不足：残り {1} 回', '크레딧 부족: {1}회 남음'],
  [/^([\d,]+) 次$/, '{1} {1|call|calls}', '{1} 回', '{1}회'],
  // The pages write their dates in the interface language's own form (shared/format.ts); these keep
  // a Chinese date in a Japanese page as it is, and read one still on its way to its new form.
  [/^(\d+)年(\d+)月(\d+)日 (\d+):(\d+)$/, '{1}-{2}-{3} {4}:{5}', '{1}年{2}月{3}日 {4}:{5}', '{1}년 {2}월 {3}일 {4}:{5}'],
  [/^(\d+)年(\d+)月(\d+)日$/, '{1}-{2}-{3}', '{1}年{2}月{3}日', '{1}년 {2}월 {3}일'],
  [/^(.+) 微信二维码$/, '{1} WeChat QR code', '{1} の WeChat QR コード', '{1} WeChat QR 코드'],
];
