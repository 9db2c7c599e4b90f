// The interface languages in the real window (WebKitGTK under Xvfb, signed in against the fake
// gateway): Japanese lines break only between phrases, never start with closing punctuation or a
// long vowel mark and never leave a Latin word alone, in the invite box too, and a selection of
// them gives the text as written, in the DOM and in the X11 PRIMARY selection that a middle click
// pastes; Traditional Chinese update notes keep each word whole; the light theme's glass buttons
// keep an outline on their white card; a support request's subject keeps its whole line beside
// the unread badge and the day in Japanese and Korean; the English invite text fits its box; and
// each language draws Han characters in its own region's shapes, with no missing-glyph boxes.
#include <gtest/gtest.h>

#include <string>

#include "shell/gateway_window_test.h"

namespace oxtaven {
namespace {

// Signs in, gives the user two support requests at the gateway (GATEWAY is its origin), chooses
// Japanese on the settings page, then measures where the lines of Japanese texts break in narrow
// boxes and in the invite box, measures the unread request's subject in Japanese and Korean,
// switches to English and measures the invite box, and snapshots sample characters drawn over the
// whole window in each language (SHOTS is the folder the snapshots go to).
constexpr const char* kLanguageScript = R"JS(
    submitSignIn(await until('sign-in form', () => document.querySelector('form.ox-signin-form')));
    await until('signed-in view', signedInAs);
    // The first request is the one the help page selects (and marks read); the second keeps its
    // unread badge. Both are of another day than today, whose time alone would be short.
    for (const request of [
      { subject: 'Install', status: 'resolved', updated_at: '2026-03-01T10:00:00', unread_count: 0 },
      { subject: 'Payment missing', status: 'waiting_user', updated_at: '2026-03-02T10:00:00', unread_count: 2,
        messages: [{ id: 'm1', author_type: 'admin', body: 'Please send the bill', created_at: '2026-03-02T10:00:00' }] },
    ]) {
      const seeded = await fetch(GATEWAY + '/__test/support', { method: 'POST', body: JSON.stringify({ email: 'user@example.com', request }) });
      if (!seeded.ok) throw new Error('support request not stored: ' + seeded.status);
    }
    const pages = document.querySelectorAll('.ox-nav-item');
    const settings = pages[pages.length - 1];
    const choose = async (name) => {
      settings.click();
      (await until(name + ' option', () => [...document.querySelectorAll('.ox-language-option')].find((o) => o.textContent === name))).click();
    };
    await choose('日本語');
    const note = await until('Japanese note', () => {
      const n = document.querySelector('.ox-settings-note');
      return n && /[\u3040-\u30ff]/.test(n.textContent) && n;
    });
    await report('engine finds phrases itself: ' + CSS.supports('word-break', 'auto-phrase'));

    // In the light theme the settings cards' glass buttons keep an outline: their border, laid over
    // the white card, stands off it (WebKit resolves the colour mix itself).
    const rgba = (c) => {
      const srgb = c.startsWith('color(');
      const v = c.replace(/^color\(srgb/, '').match(/[\d.]+/g).map(Number);
      return [...v.slice(0, 3).map((x) => (srgb ? x * 255 : x)), v[3] ?? 1];
    };
    const luminance = (rgb) => rgb.map((c) => c / 255).map((s) => (s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4))
      .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
    const outlines = [...document.querySelectorAll('.ox-settings-card .ds-button--glass')].map((button) => {
      const [r, g, b, a] = rgba(getComputedStyle(button).borderTopColor);
      return 1.05 / (luminance([r, g, b].map((x) => a * x + (1 - a) * 255)) + 0.05);
    });
    await report('light theme settings buttons outlined: ' + document.documentElement.dataset.theme + ' ' + outlines.length + ' ' +
      outlines.every((ratio) => ratio >= 1.2));

    // The lines an element's text runs onto, each as drawn, with "|" where a <wbr> allows a break.
    const linesOf = (element) => {
      const lines = [];
      let line = '';
      let top = null;
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
      for (let text = walker.nextNode(); text; text = walker.nextNode()) {
        if (text.nodeType === Node.ELEMENT_NODE) {
          if (text.tagName === 'WBR') line += '|';
          continue;
        }
        for (let i = 0; i < text.length; i++) {
          const range = document.createRange();
          range.setStart(text, i);
          range.setEnd(text, i + 1);
          // A zero-width mark or a space at a line's end draws nothing; it stays with its line.
          const box = [...range.getClientRects()].find((r) => r.width > 0);
          if (box && top !== null && box.top > top + 2) {
            lines.push(line);
            line = '';
          }
          if (box) top = box.top;
          line += text.data[i];
        }
      }
      lines.push(line);
      return lines;
    };

    // What no line starts with: closing punctuation, the long vowel mark, a small kana.
    const badStart = /^[、。，．：；！？）」』】〕〉》ー…‥ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ]/;
    // The lines of `element` at each width from `from` to `to` em that start badly. A width too
    // narrow for one of the phrases, which then wraps inside, is left out; at least `judged` of the
    // widths are judged.
    const badStarts = (element, from, to, judged) => {
      const found = [];
      let widths = 0;
      for (let em = from; em <= to; em++) {
        element.style.width = em + 'em';
        const lines = linesOf(element);
        if (lines.slice(0, -1).some((l) => !/[|\s]$/.test(l))) continue;
        widths++;
        for (const l of lines) if (badStart.test(l)) found.push(em + 'em: ' + l);
      }
      element.style.width = '';
      return widths >= judged ? found : 'only ' + widths + ' widths fit the phrases';
    };
    // The text a selection of all of `element` gives, through the DOM and through X11's PRIMARY
    // selection, which a middle click pastes without any copy handler of the page.
    const selected = async (element) => {
      getSelection().selectAllChildren(element);
      await sleep(300);
      return { dom: getSelection().toString(), primary: (await shell('test.primary', {})).value };
    };

    // Narrow enough for several lines, wide enough for the longest phrase of the note.
    note.style.display = 'block';
    note.style.width = '11em';
    const lines = linesOf(note);
    await report('japanese lines: ' + JSON.stringify(lines));
    await report('japanese lines several: ' + (lines.length >= 3));
    await report('japanese lines broken inside a phrase: ' + JSON.stringify(lines.slice(0, -1).filter((l) => !/[|\s]$/.test(l))));
    const noteText = note.textContent;
    const noteSelected = await selected(note);
    await report('japanese note selection: ' + JSON.stringify(noteSelected));
    await report('japanese note selected as written: ' + (noteSelected.dom === noteText) + ' ' + (noteSelected.primary === noteText));
    await report('japanese note text holds no mark: ' + !/[\u200b\u00a0]/.test(noteText));
    await report('japanese note lines starting with a closing mark: ' + JSON.stringify(badStarts(note, 4, 24, 8)));
    note.style.width = '11em';

    // "Oxtaven の画面に表示する言語" at a width where WebKit's even wrapping would rather break after
    // "Oxtaven " than after "の": the word keeps its particle.
    const languageNote = document.querySelector('.ox-language-row .ox-settings-row-note');
    languageNote.style.width = '8em';
    const latinAlone = linesOf(languageNote).filter((l) => /^[A-Za-z]+\s*$/.test(l));
    await report('japanese lines holding a Latin word alone: ' + JSON.stringify(latinAlone));

    // The invite box holds a text of the page's own, not a translated one, cut into phrases too.
    pages[4].click();
    const jaInvite = await until('Japanese invite text', () => {
      const box = document.querySelector('.ox-referral-share .ox-invite-text');
      return box && box.textContent.startsWith('Oxtaven') && box.querySelector('wbr') && box;
    });
    await sleep(300);
    const inviteLines = linesOf(jaInvite);
    await report('japanese invite lines: ' + JSON.stringify(inviteLines));
    await report('japanese invite lines holding a Latin word alone: ' + JSON.stringify(inviteLines.filter((l) => /^[A-Za-z]+\s*$/.test(l))));
    // A line ends at a <wbr>, a space or the line break before the link; the link line is last.
    await report('japanese invite lines broken inside a phrase: ' + JSON.stringify(inviteLines.slice(0, -1).filter((l) => !/[|\s]$/.test(l))));
    await report('japanese invite text hidden below its box: ' + Math.max(0, jaInvite.scrollHeight - jaInvite.clientHeight) + ' px');
    await report('japanese invite lines starting with a closing mark: ' + JSON.stringify(badStarts(jaInvite, 8, 40, 20)));
    const written = 'Oxtaven を使っています。ぜひ一緒に使ってみてください。リンクからダウンロードでき、登録時に招待コードを入力してください：';
    const inviteSelected = await selected(jaInvite);
    await report('japanese invite selection: ' + JSON.stringify(inviteSelected));
    await report('japanese invite selected as written: ' + inviteSelected.dom.startsWith(written) + ' ' + String(inviteSelected.primary).startsWith(written) +
      ' ' + (inviteSelected.dom === jaInvite.innerText) + ' ' + (inviteSelected.primary === inviteSelected.dom));
    getSelection().removeAllRanges();

    // Traditional Chinese update notes keep each word whole on its line, as the translator cuts them.
    await choose('繁體中文');
    const notes = document.createElement('div');
    notes.className = 'ox-update-card-detail';
    notes.dataset.phraseBreaks = '';
    notes.style.cssText = 'display:block;width:7em;font-size:14px';
    document.querySelector('.ox-content, main, #root').appendChild(notes);
    notes.textContent = '修复了部分用户在登录时遇到的问题。';
    const twLines = await until('Traditional Chinese notes', () => notes.querySelector('wbr') && linesOf(notes));
    await report('traditional chinese notes lines: ' + JSON.stringify(twLines));
    await report('traditional chinese notes broken inside a word: ' + JSON.stringify(twLines.slice(0, -1).filter((l) => !/[|\s]$/.test(l))));
    notes.remove();
    await choose('日本語');

    // The unread request's row: its subject, the unread badge and the day, which Japanese and
    // Korean write out in full. The subject keeps all of its words.
    const subjectCut = async () => {
      pages[6].click();
      (await until('contact tab', () => document.querySelectorAll('.ox-tabs [role="tab"]')[1])).click();
      const subject = await until('unread request', () => [...document.querySelectorAll('.ox-request-item')]
        .find((item) => item.querySelector('.ox-unread-badge') && item.textContent.includes('Payment missing'))?.querySelector('.ox-request-subject'));
      return subject.scrollWidth > subject.clientWidth;
    };
    await report('japanese request subject cut: ' + await subjectCut());
    await choose('한국어');
    await report('korean request subject cut: ' + await subjectCut());

    // In English the invite text runs onto three lines, the link last, and its box shows them all.
    await choose('English');
    pages[4].click();
    const invite = await until('English invite text', () => {
      const box = document.querySelector('.ox-referral-share .ox-invite-text');
      return box && box.textContent.startsWith("I'm using") && box;
    });
    await report('english invite text hidden below its box: ' + Math.max(0, invite.scrollHeight - invite.clientHeight) + ' px');

    // The sample alone on the page: no scroller left to draw a fading scroll bar into the snapshots.
    for (const child of document.body.children) child.style.display = 'none';
    const sample = document.createElement('div');
    sample.style.cssText = 'position:fixed;inset:0;padding:40px;background:#fff;color:#000;font-size:160px;line-height:1.2';
    document.body.appendChild(sample);
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const shot = async (language, text, name) => {
      document.documentElement.lang = language;
      sample.textContent = text;
      void sample.offsetWidth;
      await document.fonts.ready;
      await frame();
      await frame();
      await shell('test.snapshot', { path: SHOTS + '/' + name + '.png' });
    };
    await shot('zh-CN', '\u{10FFFC}\u{10FFFC}\u{10FFFC}', 'missing-other');
    for (const language of ['zh-CN', 'zh-TW', 'en', 'ja', 'ko']) {
      await shot(language, '\u{10FFFD}\u{10FFFD}\u{10FFFD}', 'missing-' + language);
      await shot(language, '这这这', 'zhe-' + language);
      await shot(language, '直骨誤', 'shapes-' + language);
    }
    await report('snapshots taken');
    await b.exit(0);
)JS";

class LanguageWindowTest : public GatewayWindowTest {
 protected:
  void SetUp() override {
    GatewayWindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(make_certificates());
    ASSERT_NO_FATAL_FAILURE(start_gateway());
  }

  std::string shot(const std::string& name) { return read_file(dir_ / (name + ".png")); }
};

TEST_F(LanguageWindowTest, JapaneseBreaksBetweenPhrasesAndEachLanguageDrawsItsOwnGlyphs) {
  std::string script = gateway_page(kLanguageScript);
  const std::string folder = "'" + dir_.path().string() + "'";
  for (auto at = script.find("SHOTS"); at != std::string::npos; at = script.find("SHOTS", at + folder.size()))
    script.replace(at, 5, folder);
  const std::string origin = "'" + base_url_.substr(0, base_url_.rfind("/v1")) + "'";
  script.replace(script.find("GATEWAY"), 7, origin);
  write_page(script);
  auto window = process::spawn(gateway_program(), {.in = process::Stdio::Null, .out = process::Stdio::Null});
  ASSERT_TRUE(window) << window.error();

  const std::string measured[] = {
      "report light theme settings buttons outlined: light 2 true",
      "report japanese lines several: true",
      "report japanese lines broken inside a phrase: []",
      "report japanese note selected as written: true true",
      "report japanese note text holds no mark: true",
      "report japanese note lines starting with a closing mark: []",
      "report japanese lines holding a Latin word alone: []",
      "report japanese invite lines holding a Latin word alone: []",
      "report japanese invite lines broken inside a phrase: []",
      "report japanese invite text hidden below its box: 0 px",
      "report japanese invite lines starting with a closing mark: []",
      "report japanese invite selected as written: true true true true",
      "report traditional chinese notes broken inside a word: []",
      "report japanese request subject cut: false",
      "report korean request subject cut: false",
      "report english invite text hidden below its box: 0 px",
      "report snapshots taken",
  };
  ASSERT_NE(wait_for_each(measured), std::string::npos);
  auto ended = window->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code(), 0) << ended->display();

  // Two code points no font has draw the same box: what a missing glyph looks like. (The
  // snapshots are compared as booleans: a failure would print whole PNG files.)
  ASSERT_GT(shot("missing-other").size(), 8u);
  EXPECT_TRUE(shot("missing-other") == shot("missing-zh-CN"));
  for (const std::string language : {"zh-CN", "zh-TW", "en", "ja", "ko"}) {
    EXPECT_FALSE(shot("zhe-" + language) == shot("missing-" + language)) << "这 drawn as a missing glyph in " << language;
  }
  // 直, 骨 and 誤 take different shapes in Japan, Taiwan and mainland China.
  EXPECT_FALSE(shot("shapes-ja") == shot("shapes-zh-CN")) << "Japanese draws Simplified Chinese shapes";
  EXPECT_FALSE(shot("shapes-zh-TW") == shot("shapes-zh-CN")) << "Traditional Chinese draws Simplified Chinese shapes";
}

}  // namespace
}  // namespace oxtaven
