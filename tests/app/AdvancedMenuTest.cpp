// 选项 → 高级: what each item shows, what Apply hands to the run, bad answers in the error box,
// and a run with options chosen in the menu against the same options set directly.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "app/AdvancedMenu.h"
#include "app/MenuItem.h"
#include "app/Messages.h"
#include "conversion/ConversionRun.h"
#include "platform/CodePage.h"
#include "tests/app/FakeDialogs.h"
#include "tests/support/TempDir.h"

namespace leafloom {
namespace {

using testsupport::FakeDialogs;

// Every field Apply may touch, and those it must never touch, so that one comparison holds all.
auto Fields(const ConversionSettings& s) {
  // Packs every field into one tuple so that a single EXPECT_EQ compares them all. Enums are cast
  // to int, and an unset Optimize becomes -1, so every element compares and prints as a plain
  // value.
  const TGIFDocumentSettings& d = s.Document;
  return std::make_tuple(
      s.PhoneScreenWidth, s.PhoneScreenHeight, s.FixedSeconds, s.CustomSeconds, s.PagesPerVolume,
      s.Encoding, static_cast<int>(d.ReductionChoice), static_cast<int>(d.DitherChoice),
      d.QuantizerBits, static_cast<int>(d.EncoderChoice), s.Workers, static_cast<int>(s.Layout),
      static_cast<int>(s.Palette), s.MaxVolumeBytes, static_cast<int>(s.LineBreak), s.Chapters,
      s.VolumePerChapter, s.Optimize ? static_cast<int>(*s.Optimize) : -1);
}

// A menu on a window-like owner whose errors go to the error box as the window shows them.
struct MenuFixture {
  FakeDialogs dialogs;
  QWidget owner;
  // Members are built in the order they are declared, so dialogs and owner exist before the menu's
  // constructor takes them. The handler passes the exception text through ErrorBoxText into
  // ShowError, so Errors records exactly what the window's error box would show.
  AdvancedMenu menu{
      dialogs,
      [this](const std::exception& e) { dialogs.ShowError("Leafloom", ErrorBoxText(e.what())); },
      &owner};

  // The answer is queued before the trigger because the item's handler takes the next entry from
  // Inputs. A std::nullopt answer is what the cancelled cases use.
  void Answer(TMenuItem* item, std::optional<std::string> answer) {
    dialogs.Inputs.push_back(std::move(answer));
    item->trigger();
  }
};

// "caption" for a leaf, "caption{child,child}" with "*" after a checked item.
std::string Tree(const QList<QAction*>& actions) {
  // Walks the menu depth first. For example, an item X whose submenu holds a checked A and an
  // unchecked B gives "X{A*,B}".
  std::string out;
  for (QAction* action : actions) {
    if (!out.empty()) out += ',';
    out += action->text().toStdString();
    if (action->isChecked()) out += '*';
    if (QMenu* menu = action->menu()) out += '{' + Tree(menu->actions()) + '}';
  }
  return out;
}

// An untouched menu must show its defaults, and Apply must leave both default settings and
// settings made elsewhere exactly as they were.
TEST(AdvancedMenu, StartsAtTheDefaultsAndUntouchedChangesNothing) {
  MenuFixture f;
  EXPECT_EQ(f.menu.Root()->Caption(), "高级");
  EXPECT_EQ(Tree(f.menu.Root()->Submenu()->actions()),
            "紧凑调色板,紧凑排版,中文断行,按章分页,每章一卷,"
            "GIF优化{不优化*,裁剪优化,完全优化,最大优化},按大小分卷,"
            "文本编码{自动*,GBK,GB18030,Big5,UTF-8,UTF-16},字体大小");
  for (TMenuItem* item : {f.menu.CompactPalette, f.menu.CompactLayout, f.menu.ChineseBreaking,
                          f.menu.Chapters, f.menu.VolumePerChapter})
    EXPECT_TRUE(item->isCheckable()) << item->Caption();

  // The defaults stay the defaults, and settings someone else changed stay changed.
  ConversionSettings defaults;
  TFont font;
  f.menu.Apply(defaults, font);
  // Compared against freshly built settings, so any field that Apply writes, even with a
  // default-looking value, shows up as a difference here.
  EXPECT_EQ(Fields(defaults), Fields(ConversionSettings{}));
  EXPECT_EQ(font, TFont{});

  // Every value here differs from the default. An untouched menu that wrote its own state would
  // overwrite these, and the comparison below would fail.
  ConversionSettings changed;
  changed.Encoding = "big5";
  changed.Palette = PaletteChoice::Compact;
  changed.Layout = PageLayout::Compact;
  changed.MaxVolumeBytes = 5000;
  changed.Chapters = true;
  changed.Optimize = OptimizeLevel::Crop;
  changed.PagesPerVolume = 7;
  TFont chosenFont;
  chosenFont.Height = -20;
  chosenFont.Name = "AR PL UMing CN";
  // The copies are taken before Apply, so the comparison shows whether Apply wrote anything at
  // all.
  const ConversionSettings before = changed;
  const TFont fontBefore = chosenFont;
  f.menu.Apply(changed, chosenFont);
  EXPECT_EQ(Fields(changed), Fields(before));
  EXPECT_EQ(chosenFont, fontBefore);

  // Without a widget to own them the items still work and go with the menu.
  FakeDialogs dialogs;
  // With a null owner and a handler that drops errors, the menu still has to work on its own.
  AdvancedMenu alone(
      dialogs, [](const std::exception&) {}, nullptr);
  // Triggering a checkable item toggles it from unchecked to checked, so Apply must now set Layout
  // to Compact.
  alone.CompactLayout->trigger();
  ConversionSettings s;
  alone.Apply(s, font);
  EXPECT_EQ(s.Layout, PageLayout::Compact);
}

// Each case starts from a fresh fixture, makes one or two choices, checks what the menu shows, and
// then checks that Apply turns default settings into expect's result.
TEST(AdvancedMenu, EveryChoiceShowsAndReachesTheSettings) {
  struct Case {
    const char* name;
    std::function<void(MenuFixture&)> choose;
    // expect edits default settings and font into what Apply should produce. A case that leaves
    // them alone requires Apply to change nothing.
    std::function<void(ConversionSettings&, TFont&)> expect;  // applied to the defaults
    std::function<bool(AdvancedMenu&)> shown;
  };
  // Only the i-th item of a radio group is checked.
  using Group = const std::vector<TMenuItem*>& (AdvancedMenu::*)() const;
  // Builds a check for one radio group. The pointer to member function fetches the group's items,
  // and the check holds only if item i is checked and every other item is unchecked. For example,
  // chosen(1, &AdvancedMenu::OptimizeItems) holds only when the second optimise item alone is
  // checked.
  auto chosen = [](std::size_t i, Group items) {
    return [i, items](AdvancedMenu& m) {
      const auto& list = (m.*items)();
      for (std::size_t k = 0; k < list.size(); ++k)
        if (list[k]->isChecked() != (k == i)) return false;
      return true;
    };
  };
  // Answers may be written in hex, either with 0x or with $: "$3E8" is 1000, the largest font size
  // allowed.
  const Case cases[] = {
      {"compact palette", [](MenuFixture& f) { f.menu.CompactPalette->trigger(); },
       [](ConversionSettings& s, TFont&) { s.Palette = PaletteChoice::Compact; },
       [](AdvancedMenu& m) { return m.CompactPalette->isChecked(); }},
      {"compact layout", [](MenuFixture& f) { f.menu.CompactLayout->trigger(); },
       [](ConversionSettings& s, TFont&) { s.Layout = PageLayout::Compact; },
       [](AdvancedMenu& m) { return m.CompactLayout->isChecked(); }},
      {"chinese line breaking", [](MenuFixture& f) { f.menu.ChineseBreaking->trigger(); },
       [](ConversionSettings& s, TFont&) { s.LineBreak = LineBreaking::Chinese; },
       [](AdvancedMenu& m) { return m.ChineseBreaking->isChecked(); }},
      {"chapters", [](MenuFixture& f) { f.menu.Chapters->trigger(); },
       [](ConversionSettings& s, TFont&) { s.Chapters = true; },
       [](AdvancedMenu& m) { return m.Chapters->isChecked() && !m.VolumePerChapter->isChecked(); }},
      {"volume per chapter checks chapters",
       [](MenuFixture& f) { f.menu.VolumePerChapter->trigger(); },
       [](ConversionSettings& s, TFont&) { s.Chapters = s.VolumePerChapter = true; },
       [](AdvancedMenu& m) { return m.Chapters->isChecked() && m.VolumePerChapter->isChecked(); }},
      {"chapters off takes volume per chapter with it",
       [](MenuFixture& f) {
         // VolumePerChapter checks Chapters along with itself, so unchecking Chapters afterwards
         // must clear both. The settings then end as the defaults.
         f.menu.VolumePerChapter->trigger();
         f.menu.Chapters->trigger();
       },
       [](ConversionSettings&, TFont&) {},
       [](AdvancedMenu& m) {
         return !m.Chapters->isChecked() && !m.VolumePerChapter->isChecked();
       }},
      {"optimise crop", [](MenuFixture& f) { f.menu.OptimizeItems()[1]->trigger(); },
       [](ConversionSettings& s, TFont&) { s.Optimize = OptimizeLevel::Crop; },
       chosen(1, &AdvancedMenu::OptimizeItems)},
      {"optimise full", [](MenuFixture& f) { f.menu.OptimizeItems()[2]->trigger(); },
       [](ConversionSettings& s, TFont&) { s.Optimize = OptimizeLevel::Full; },
       chosen(2, &AdvancedMenu::OptimizeItems)},
      {"optimise max then none",
       [](MenuFixture& f) {
         // Within a radio group, choosing another item unchecks the one before it. Only the first
         // item is left checked, and Apply gives the defaults.
         f.menu.OptimizeItems()[3]->trigger();
         f.menu.OptimizeItems()[0]->trigger();
       },
       [](ConversionSettings&, TFont&) {}, chosen(0, &AdvancedMenu::OptimizeItems)},
      {"encoding big5", [](MenuFixture& f) { f.menu.EncodingItems()[3]->trigger(); },
       [](ConversionSettings& s, TFont&) { s.Encoding = "big5"; },
       chosen(3, &AdvancedMenu::EncodingItems)},
      {"encoding utf-16", [](MenuFixture& f) { f.menu.EncodingItems()[5]->trigger(); },
       [](ConversionSettings& s, TFont&) { s.Encoding = "utf-16"; },
       chosen(5, &AdvancedMenu::EncodingItems)},
      {"volume bytes past 32 bits",
       [](MenuFixture& f) { f.Answer(f.menu.MaxVolumeBytes, "3000000000"); },
       [](ConversionSettings& s, TFont&) { s.MaxVolumeBytes = 3000000000; },
       [](AdvancedMenu& m) {
         // 3000000000 is above 2147483647, the largest signed 32-bit value. The caption can show
         // it unchanged only if the byte count is kept in 64 bits.
         return m.MaxVolumeBytes->Caption() == "按大小分卷（3000000000字节/卷）";
       }},
      {"volume bytes largest hex",
       [](MenuFixture& f) { f.Answer(f.menu.MaxVolumeBytes, " 0x7FFFFFFFFFFFFFFF"); },
       [](ConversionSettings& s, TFont&) { s.MaxVolumeBytes = INT64_MAX; },
       [](AdvancedMenu& m) {
         // The leading space and the 0x prefix are both accepted. 0x7FFFFFFFFFFFFFFF is INT64_MAX,
         // and the caption shows it in decimal.
         return m.MaxVolumeBytes->Caption() == "按大小分卷（9223372036854775807字节/卷）";
       }},
      {"volume bytes smallest",
       [](MenuFixture& f) { f.Answer(f.menu.MaxVolumeBytes, "-9223372036854775808"); },
       [](ConversionSettings& s, TFont&) { s.MaxVolumeBytes = INT64_MIN; },
       [](AdvancedMenu& m) {
         // The most negative int64 is accepted as well, so no lower bound is placed on the byte
         // count.
         return m.MaxVolumeBytes->Caption() == "按大小分卷（-9223372036854775808字节/卷）";
       }},
      {"font size", [](MenuFixture& f) { f.Answer(f.menu.FontSize, "16"); },
       [](ConversionSettings&, TFont& font) { font.Height = -16; },
       [](AdvancedMenu& m) {
         // The size is stored positive in Tag, but Apply hands it to the font as a negative
         // Height: 16 becomes -16.
         return m.FontSize->Caption() == "字体大小（16象素）" && m.FontSize->Tag == 16;
       }},
      {"font size largest", [](MenuFixture& f) { f.Answer(f.menu.FontSize, "$3E8"); },
       [](ConversionSettings&, TFont& font) { font.Height = -1000; },
       [](AdvancedMenu& m) { return m.FontSize->Caption() == "字体大小（1000象素）"; }},
  };
  // A fresh fixture for each case keeps the choices of one case out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuFixture f;
    c.choose(f);
    // A valid choice must never reach the error box.
    EXPECT_TRUE(f.dialogs.Errors.empty());
    EXPECT_TRUE(c.shown(f.menu));
    ConversionSettings got;
    TFont gotFont;
    f.menu.Apply(got, gotFont);
    ConversionSettings want;
    TFont wantFont;
    c.expect(want, wantFont);
    EXPECT_EQ(Fields(got), Fields(want));
    EXPECT_EQ(gotFont, wantFont);
  }

  // A choice taken back is a choice: the option goes back to its default even over a setting
  // made elsewhere.
  MenuFixture f;
  // Two triggers leave the item unchecked. Apply still writes Standard over the Compact set below,
  // so an item that has been touched counts as chosen even when it ends at its default. The same
  // holds for re-choosing the already checked first encoding, which writes "auto" over "gbk".
  f.menu.CompactPalette->trigger();
  f.menu.CompactPalette->trigger();
  f.menu.EncodingItems()[0]->trigger();
  ConversionSettings s;
  s.Palette = PaletteChoice::Compact;
  s.Encoding = "gbk";
  TFont font;
  f.menu.Apply(s, font);
  EXPECT_EQ(s.Palette, PaletteChoice::Standard);
  EXPECT_EQ(s.Encoding, "auto");
}

// The name stored on each item's data, not its caption, is what Apply passes to the run, so each
// one must pass IsKnownEncoding.
TEST(AdvancedMenu, EncodingsAreNamesTheRunAccepts) {
  MenuFixture f;
  for (TMenuItem* item : f.menu.EncodingItems()) {
    const std::string name = item->data().toString().toStdString();
    EXPECT_TRUE(IsKnownEncoding(name)) << item->Caption() << " " << name;
  }
}

TEST(AdvancedMenu, BadOrCancelledAnswersKeepTheLastValue) {
  struct Case {
    const char* name;
    // A pointer to data member lets one table drive both the byte-count item and the font item.
    TMenuItem* AdvancedMenu::*item;
    std::optional<std::string> answer;
    const char* error;  // the error box's text, or nullptr
  };
  // "9223372036854775808" is INT64_MAX + 1. "4294967308" is 2^32 + 12, so a parse that kept only
  // the low 32 bits would read 12. Because that equals the value accepted first, only the error
  // check below tells the two outcomes apart.
  const Case cases[] = {
      {"bytes cancelled", &AdvancedMenu::MaxVolumeBytes, std::nullopt, nullptr},
      {"bytes past 64 bits", &AdvancedMenu::MaxVolumeBytes, "9223372036854775808",
       "'9223372036854775808' is not a valid integer value."},
      {"bytes with a unit", &AdvancedMenu::MaxVolumeBytes, "1M",
       "'1M' is not a valid integer value."},
      {"bytes empty", &AdvancedMenu::MaxVolumeBytes, "", "'' is not a valid integer value."},
      {"font cancelled", &AdvancedMenu::FontSize, std::nullopt, nullptr},
      {"font zero", &AdvancedMenu::FontSize, "0", "Font size must be from 1 to 1000 pixels."},
      {"font too large", &AdvancedMenu::FontSize, "1001",
       "Font size must be from 1 to 1000 pixels."},
      {"font past 32 bits", &AdvancedMenu::FontSize, "4294967308",
       "'4294967308' is not a valid integer value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuFixture f;
    // Picks the case's item out of this fixture's menu.
    TMenuItem* item = f.menu.*c.item;
    // A value accepted first, which a bad or cancelled answer must leave in place.
    f.Answer(item, "12");
    // The caption and the settings after the accepted "12" are the reference that the second
    // answer must leave unchanged.
    const std::string caption = item->Caption();
    ConversionSettings accepted;
    TFont acceptedFont;
    f.menu.Apply(accepted, acceptedFont);

    f.Answer(item, c.answer);
    EXPECT_EQ(item->Caption(), caption);
    ConversionSettings got;
    TFont gotFont;
    f.menu.Apply(got, gotFont);
    EXPECT_EQ(Fields(got), Fields(accepted));
    EXPECT_EQ(gotFont, acceptedFont);
    // A rejected answer shows exactly one error with this text; a cancelled one shows none.
    if (c.error) {
      ASSERT_EQ(f.dialogs.Errors.size(), 1u);
      EXPECT_EQ(f.dialogs.Errors[0].Text, c.error);
    } else {
      EXPECT_TRUE(f.dialogs.Errors.empty());
    }
  }

  // Each box asks its own question; both offer a fixed default, as the window's boxes do.
  MenuFixture f;
  // Both boxes are cancelled so that only the questions are recorded, in the order the items were
  // triggered.
  f.Answer(f.menu.MaxVolumeBytes, std::nullopt);
  f.Answer(f.menu.FontSize, std::nullopt);
  ASSERT_EQ(f.dialogs.InputsShown.size(), 2u);
  EXPECT_EQ(f.dialogs.InputsShown[0].Caption, "按大小分卷可以让每个GIF文件不超过手机能打开的大小");
  EXPECT_EQ(f.dialogs.InputsShown[0].Prompt, "每卷书最大字节数=");
  EXPECT_EQ(f.dialogs.InputsShown[0].Default, "1048576");
  EXPECT_EQ(f.dialogs.InputsShown[1].Caption, "Quillary");
  EXPECT_EQ(f.dialogs.InputsShown[1].Prompt, "输入字体大小（单位：象素）");
  EXPECT_EQ(f.dialogs.InputsShown[1].Default, "12");
}

// The run's side of the conversation is not under test here, only the file it writes.
class QuietHost : public IConversionHost {
 public:
  // BookFailed records "path: message" so that a failing run can be reported by the test.
  std::vector<std::string> Failures;

  std::vector<std::string> ChooseFiles() override { return {}; }
  void ProcessPendingEvents() override {}
  std::int32_t PagesPerVolume() override { return 0; }
  void PreviewChanged(const TBitmap&) override {}
  bool WantsPreviews() override { return false; }
  void ShowPreview() override {}
  void RunCompleted() override {}
  void BookFailed(const std::string& path, const std::exception& error) override {
    Failures.push_back(path + ": " + error.what());
  }
};

// Binary mode keeps the bytes exactly as written. A file that cannot be opened reads as an empty
// string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AdvancedMenu, RunWithMenuChoicesWritesTheBytesOfTheSameSettingsGivenDirectly) {
  // Two chapters whose lines give the breaking rule something to move: closing marks that would
  // otherwise start a line.
  std::string book;
  // Each chapter has a heading line followed by 12 copies of one paragraph, with CRLF line ends.
  for (int chapter = 1; chapter <= 2; ++chapter) {
    book += "第" + std::string(chapter == 1 ? "一" : "二") + "章 开始\r\n";
    for (int i = 0; i < 12; ++i)
      book +=
          "山不在高，有仙则名。水不在深，有龙则灵。斯是陋室，惟吾德馨。“苔痕上阶绿，草色入帘青。”"
          "谈笑有鸿儒，往来无白丁。\r\n";
  }
  // Each call writes the book into its own temporary directory, runs the real conversion, and
  // returns the bytes of the GIF written next to the book as book.txt.gif.
  auto convert = [&](const ConversionSettings& settings, const TFont& font) {
    testsupport::TempDir dir;
    const std::string path = dir.Write("book.txt", book);
    QuietHost host;
    RunConversion(host, settings, font, {path});
    EXPECT_TRUE(host.Failures.empty()) << host.Failures[0];
    return ReadBytes(path + ".gif");
  };

  MenuFixture f;
  f.menu.CompactPalette->trigger();
  f.menu.ChineseBreaking->trigger();
  f.menu.Chapters->trigger();
  // An answer of 16 becomes Height -16 through Apply, the same value that directFont sets by hand
  // below.
  f.Answer(f.menu.FontSize, "16");
  ConversionSettings fromMenu;
  TFont menuFont;
  f.menu.Apply(fromMenu, menuFont);

  ConversionSettings direct;
  direct.Palette = PaletteChoice::Compact;
  direct.LineBreak = LineBreaking::Chinese;
  direct.Chapters = true;
  TFont directFont;
  directFont.Height = -16;

  const std::string viaMenu = convert(fromMenu, menuFont);
  const std::string given = convert(direct, directFont);
  // Two empty reads would compare equal, so a minimum size is required before the bytes are
  // compared.
  ASSERT_GT(viaMenu.size(), 100u);
  EXPECT_TRUE(viaMenu == given) << "menu " << viaMenu.size() << " bytes, direct " << given.size();
  // The choices did reach the file: it is not what the defaults write.
  EXPECT_TRUE(viaMenu != convert(ConversionSettings{}, TFont{}));
}

}  // namespace
}  // namespace leafloom
