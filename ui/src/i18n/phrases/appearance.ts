import type { PatternTable, PhraseTable } from '../types';

// Appearance: theme, Liquid Glass clarity, reduced motion and the interface language.
export const phrases: PhraseTable = {
  外观: ['Appearance', '外観', '모양', '外觀'],
  外观模式: ['Appearance mode', '外観モード', '모양 모드', '外觀模式'],
  跟随系统: ['System', 'システム', '시스템'],
  浅色: ['Light', 'ライト', '라이트'],
  深色: ['Dark', 'ダーク', '다크'],
  '会随 macOS 的浅色或深色外观自动切换': ['Follows the light or dark appearance of macOS', 'macOS のライト／ダーク外観に合わせて自動で切り替わります', 'macOS의 라이트 또는 다크 모양에 맞춰 자동으로 전환됩니다'],
  '常规：纯色背景，文字最清晰': ['Regular: solid background, sharpest text', '標準：単色の背景で文字が最も読みやすい', '기본: 단색 배경, 가장 선명한 글자'],
  '磨砂：玻璃更实，文字清晰': ['Frosted: denser glass, clear text', 'すりガラス：しっかりしたガラスで文字もはっきり', '반투명: 더 단단한 유리, 선명한 글자'],
  '通透：能隐约看到背后的颜色': ['See-through: colors behind faintly show', '透過：背後の色がうっすら見える', '투명: 뒤의 색이 은은하게 비침'],
  '清透：完整的 Liquid Glass 效果': ['Clear: the full Liquid Glass effect', 'クリア：Liquid Glass 効果をすべて表示', '맑음: 완전한 Liquid Glass 효과'],
  常规: ['Regular', '標準', '기본'],
  清透: ['Clear', 'クリア', '맑음'],
  'Liquid Glass 通透度': ['Liquid Glass clarity', 'Liquid Glass の透明度', 'Liquid Glass 투명도'],
  减少动态效果: ['Reduce motion', '視差効果を減らす', '동작 줄이기'],
  关闭页面切换和数字滚动等动画: ['Turns off animations such as page transitions and rolling numbers', 'ページ切り替えや数字のカウントなどのアニメーションをオフにします', '페이지 전환, 숫자 롤링 등의 애니메이션을 끕니다'],
  界面语言: ['Interface language', '表示言語', '인터페이스 언어', '介面語言'],
  'Oxtaven 界面显示的语言': ['The language Oxtaven is shown in', 'Oxtaven の画面に表示する言語', 'Oxtaven 화면에 표시되는 언어', 'Oxtaven 介面顯示的語言'],
  '所选语言未能载入，界面语言没有改变': [
    'The chosen language could not be loaded; the interface language has not changed',
    '選択した言語を読み込めませんでした。表示言語は変わっていません',
    '선택한 언어를 불러오지 못해 인터페이스 언어가 바뀌지 않았습니다',
    '所選語言未能載入，介面語言沒有改變',
  ],
};

export const patterns: PatternTable = [
  [/^始终使用(.+)外观$/, 'Always use {1} appearance', '常に{1}外観を使用', '항상 {1} 모양 사용'],
];
