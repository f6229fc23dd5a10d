/*
 * Checks what binding a chip does to the main form and to the shared globals. Each test fills a
 * fake module with script lines and device words, calls Bind, and then reads the controls,
 * operationList, gridRows and optionRecord. The script is made of blocks that start with a "$"
 * header, and each kind of block feeds its own controls and its own range of the option record.
 * Form and globals live on between binds within a test, so many tests bind twice to see what a
 * former chip leaves behind. Texts are picked while binding, so a change of languageFlag shows
 * only after another Bind.
 */
#include "app/module_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/config_grid.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "support/fake_module.h"
#include "support/fixture.h"

namespace {

using Strings = std::vector<std::string>;

class BindingTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    // Stands for a connected programmer, which the Go button depends on; the button test replaces
    // it for each of its cases.
    modelCode = ModelQel7720;
  }
  // Binds a chip whose script is the given lines followed by "$end".
  void BindScript(Strings lines) {
    // The lines are taken by value because the end marker is added to them. A test that needs a
    // script without "$end", or lines after it, sets module.script itself and calls Bind.
    lines.push_back("$end");
    module.script = std::move(lines);
    module.Bind();
  }
  Strings Items(const ui::ItemsControl* list) const { return list->Items(); }
  std::vector<int32_t> Operations() const {
    return std::vector<int32_t>(operationList.codes, operationList.codes + operationList.count);
  }
  // Copies a part of the option record for comparison. Words 0 to 63 come from the "$Grid1:" rows,
  // the words from 64 on from the "$Gridw:" values, and 128 to 131 from the four choice lists.
  std::vector<uint32_t> Words(int first, int count) const {
    return std::vector<uint32_t>(optionRecord + first, optionRecord + first + count);
  }
  Strings GridColumn(ui::StringGrid* grid, int col) const {
    Strings texts;
    for (int row = 0; row < grid->RowCount(); ++row) texts.push_back(grid->Cell(col, row));
    return texts;
  }

  qeltest::FakeModule module;
  TMainForm& form() { return *MainForm; }
};

// ---------------------------------------------------------------- the three calls and DeviceOut

TEST_F(BindingTest, CallsInitDescribeAndBindThenTakesDeviceOut) {
  // Leftovers of a former chip: the option word must be cleared, the group box hidden, and the
  // flags 1 and 8 replaced by 4.
  optionRecord[70] = 7;
  modifiedFlags = 1 | 8;
  form().GroupBoxPar->SetVisible(true);
  module.deviceOutWords[DeviceOutLastCodeIndex] = 0x7FFF;
  module.deviceOutWords[DeviceOutDataStart] = 0x8000;
  module.deviceOutWords[DeviceOutDataLength] = 0x1000;
  module.deviceOutWords[DeviceOutGndPin] = 20;
  module.deviceOutWords[DeviceOutContactMaskLow] = 0x80000000u;  // socket pin 32
  module.deviceOutWords[DeviceOutContactMaskHigh] = 3;           // pins 32 and 33, shifted right by 31
  BindScript({"$Fonc:", "23 Write"});

  ASSERT_EQ(module.Codes(), (std::vector<int32_t>{OpInit, OpDescribe, OpBindOptions}));
  // The first two calls get the device words to fill, and only the last one gets the option
  // record, which by then belongs to the new chip.
  EXPECT_EQ(module.calls[0].record, deviceOut);
  EXPECT_EQ(module.calls[1].record, deviceOut);
  EXPECT_EQ(module.calls[2].record, optionRecord);
  EXPECT_TRUE(module.calls[1].withScript);
  EXPECT_EQ(optionRecord[70], 0u);
  EXPECT_FALSE(form().GroupBoxPar->Visible());
  EXPECT_FALSE(form().GroupBoxIsp->Visible());
  EXPECT_EQ(codeLastAddress, 0x7FFF);
  EXPECT_EQ(viewStartAddress, 0);
  // The data area extends the view: it starts at 0x8000 with 0x1000 bytes, so the last address is
  // 0x8FFF. The bar counts lines of 16 bytes, and 0x900 lines less one page of 16 give the 0x8F0
  // below.
  EXPECT_EQ(viewLastAddress, 0x8FFF);
  // The bar's last position starts the last full page of the view.
  EXPECT_EQ(form().ScrollBar1->Max(), 0x8F0);
  EXPECT_EQ(gndPin, 20);
  // The high word overlaps the low one by a pin, so it enters moved up by 31 bits: 3 gives bits 31
  // and 32, and bit 31 is the one that the low word already sets.
  EXPECT_EQ(contactMask, (uint64_t{1} << 31) | (uint64_t{1} << 32));
  EXPECT_EQ(modifiedFlags, 4);
}

TEST_F(BindingTest, WithoutDataAreaTheViewEndsWithTheCode) {
  module.deviceOutWords[DeviceOutLastCodeIndex] = 0x1FFF;
  // A data start without a data length adds nothing to the view. It ends at 0x1FFF, which is 0x200
  // lines, so the bar ends at 0x1F0.
  module.deviceOutWords[DeviceOutDataStart] = 0x2000;
  BindScript({});
  EXPECT_EQ(viewLastAddress, 0x1FFF);
  EXPECT_EQ(form().ScrollBar1->Max(), 0x1F0);
}

// A smaller chip after a view scrolled to the end of a larger one: the view
// starts at the new chip's first line, with a full page, and the bar with it.
TEST_F(BindingTest, SmallerChipShowsItsFirstPage) {
  module.deviceOutWords[DeviceOutLastCodeIndex] = 0xFFFF;
  BindScript({});
  form().ScrollBar1->SetPosition(form().ScrollBar1->Max());
  ASSERT_EQ(viewStartAddress, 0xFF00);
  ASSERT_EQ(form().RichEdit1->LineCount(), 16);

  module.deviceOutWords[DeviceOutLastCodeIndex] = 0x3FF;
  BindScript({});
  EXPECT_EQ(viewStartAddress, 0);
  EXPECT_EQ(form().ScrollBar1->Position(), 0);
  EXPECT_EQ(form().ScrollBar1->Max(), 0x30);
  ASSERT_EQ(form().RichEdit1->LineCount(), 16);
  EXPECT_EQ(form().RichEdit1->LineText(0).substr(0, 9), "  0000:  ");
  EXPECT_FALSE(form().Edit1->Visible());
  // Dragged to its end, the pane holds the chip's last full page.
  form().ScrollBar1->SetPosition(form().ScrollBar1->Max());
  EXPECT_EQ(viewStartAddress, 0x300);
  ASSERT_EQ(form().RichEdit1->LineCount(), 16);
  EXPECT_EQ(form().RichEdit1->LineText(15).substr(0, 9), "  03F0:  ");
}

// ---------------------------------------------------------------- the buffer's content and the buffer mode

// Fuse characters are no code bytes: a chip of another buffer mode starts from
// a blank buffer of its own kind, a chip of the same kind keeps the buffer.
TEST_F(BindingTest, ChangeOfBufferModeLeavesABlankBuffer) {
  auto holdsOnly = [](uint8_t value) {
    return std::all_of(codeBuffer, codeBuffer + kCodeBufferSize, [value](uint8_t b) { return b == value; });
  };
  module.deviceOutWords[DeviceOutLastCodeIndex] = 0xFFFF;
  module.deviceOutWords[DeviceOutBufferMode] = BufferBytes;
  BindScript({});
  codeBuffer[0] = 0x02;
  // This index lies above the chip's last address 0xFFFF, so the test covers the whole buffer and
  // not just the part the chip uses.
  codeBuffer[0x12345] = 0x5A;
  // The caption names the file loaded, until the buffer is blanked.
  form().SetCaption("/data/image.hex");

  // A chip of bytes shown as words keeps the bytes.
  module.deviceOutWords[DeviceOutBufferMode] = BufferWords;
  BindScript({});
  EXPECT_EQ(codeBuffer[0], 0x02);
  EXPECT_EQ(codeBuffer[0x12345], 0x5A);
  EXPECT_EQ(form().Caption(), "/data/image.hex");

  // A fuse map: every fuse blank ('1', as an erased chip reads).
  module.deviceOutWords[DeviceOutLastCodeIndex] = 2193;
  module.deviceOutWords[DeviceOutBufferMode] = BufferFuseMap;
  BindScript({});
  EXPECT_TRUE(holdsOnly('1'));
  EXPECT_EQ(form().Caption(), "Qelmar Ver6.25");
  codeBuffer[5] = '0';
  form().SetCaption("/data/logic.JED");
  BindScript({});  // another fuse-map chip keeps the fuses
  EXPECT_EQ(codeBuffer[5], '0');
  EXPECT_EQ(form().Caption(), "/data/logic.JED");

  // Back to a chip of bytes: no fuse character is left to show, save or write.
  module.deviceOutWords[DeviceOutLastCodeIndex] = 0xFFFF;
  module.deviceOutWords[DeviceOutBufferMode] = BufferBytes;
  BindScript({});
  EXPECT_TRUE(holdsOnly(0xFF));
  // The first nine characters of a line are the address column, so the byte values start at
  // position 9.
  EXPECT_EQ(form().RichEdit1->LineText(0).substr(9, 6), "FF FF ");
  // 0x10000 bytes of FF add up to 0xFF0000, whose last four hex digits are 0000.
  EXPECT_EQ(form().Edit2->Text(), "Sum:  0000");
  EXPECT_EQ(form().Caption(), "Qelmar Ver6.25");

  // A chip of the JEDEC text pane starts with an empty pane.
  form().RichEdit4->SetLines({"L000000 0101*"});
  codeBuffer[7] = 0x11;
  form().SetCaption("/data/image.bin");
  module.deviceOutWords[DeviceOutBufferMode] = BufferJedecText;
  BindScript({});
  EXPECT_EQ(form().RichEdit4->LineCount(), 0);
  EXPECT_EQ(codeBuffer[7], 0xFF);
  EXPECT_EQ(form().Caption(), "Qelmar Ver6.25");
}

struct ButtonCase {
  const char* what;
  ModelCode model;
  uint32_t maskLow;
  bool goEnabled;
  bool runEnabled;
  bool runVisible;
};

// Go needs a programmer, whatever the mask. Run is enabled by the low mask word alone, and it is
// hidden for the older model and without a programmer.
TEST_F(BindingTest, GoAndRunFollowModelAndContactMask) {
  const ButtonCase cases[] = {
      {"connected, contact mask", ModelQel7720, 0x00F0000F, true, true, true},
      {"connected, no mask", ModelQel6630, 0, true, false, true},
      {"mask only above pin 32", ModelQel7720, 0, true, false, true},
      {"older model hides Run", ModelQel417, 0x00F0000F, true, true, false},
      {"no programmer", ModelNone, 0x00F0000F, false, true, false},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Shown again before each bind, so that a hidden button in the last two cases is the work of
    // that bind and not left from the round before.
    form().ButtonRun->SetVisible(true);
    modelCode = c.model;
    module.deviceOutWords[DeviceOutContactMaskLow] = c.maskLow;
    // The high word is set in every case, also in the two that expect Run disabled, which shows
    // that it does not count for the button.
    module.deviceOutWords[DeviceOutContactMaskHigh] = 1;
    BindScript({});
    EXPECT_EQ(form().ButtonGo->Enabled(), c.goEnabled);
    EXPECT_EQ(form().ButtonRun->Enabled(), c.runEnabled);
    EXPECT_EQ(form().ButtonRun->Visible(), c.runVisible);
  }
}

// ---------------------------------------------------------------- "$Fonc:"

TEST_F(BindingTest, OperationBlockFillsCheckListAndOperationList) {
  form().CheckListBox1->SetItems({"old"});
  // Each line is an operation code and a caption. Both lists keep the script's order, so the item
  // at an index and the code at the same index belong together.
  BindScript({"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security"});
  EXPECT_EQ(Items(form().CheckListBox1), (Strings{"Erase", "Blank", "Write", "Verify", "Security"}));
  EXPECT_EQ(Operations(), (std::vector<int32_t>{21, 22, 23, 24, 26}));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(form().CheckListBox1->Checked(i)) << i;

  languageFlag = 1;
  // Unchecked by hand to show that a new bind rebuilds the list with every item checked. The
  // captions now come from the table: "Write" is part of "Write code" and so becomes 写程序代码.
  form().CheckListBox1->SetChecked(2, false);
  module.Bind();
  EXPECT_EQ(Items(form().CheckListBox1), (Strings{"擦除", "检查空", "写程序代码", "校对", "加密保护"}));
  EXPECT_TRUE(form().CheckListBox1->Checked(2));
}

TEST_F(BindingTest, OperationCaptionsAreBilingualAndTheListHoldsTwenty) {
  // 27 lines are offered and 20 are kept, in the check list and in the operation list alike, so
  // that their indexes still agree. A caption with a star is split like any other text.
  Strings script = {"$Fonc:", "20 UnProtect*解除保护", "34 Erase ISP"};
  for (int i = 0; i < 25; ++i) script.push_back("23 Write");
  BindScript(script);
  EXPECT_EQ(operationList.count, 20);
  EXPECT_EQ(form().CheckListBox1->ItemCount(), 20);
  EXPECT_EQ(form().CheckListBox1->Item(0), "UnProtect");
  EXPECT_EQ(operationList.codes[1], 34);
}

TEST_F(BindingTest, ScriptWithoutOperationsLeavesNoOperations) {
  BindScript({"$Fonc:", "21 Erase", "22 Blank"});
  ASSERT_EQ(operationList.count, 2);
  // A script without the block must still empty both lists, or the two operations of the former
  // chip could be run on this one.
  BindScript({"$DisTool:", "27,"});
  EXPECT_EQ(form().CheckListBox1->ItemCount(), 0);
  EXPECT_EQ(operationList.count, 0);
}

TEST_F(BindingTest, OperationBlockEndsAtTheNextHeader) {
  // "22 Blank" has the form of an operation, but it belongs to the block of the header before it
  // and is not taken.
  BindScript({"$Fonc:", "21 Erase", "$DisTool:", "00", "22 Blank"});
  EXPECT_EQ(Operations(), (std::vector<int32_t>{21}));
}

// ---------------------------------------------------------------- "$DisTool:"

TEST_F(BindingTest, DisabledActions) {
  // Code 25 disables the toolbar action and the menu action together. 30 and 31 touch none of the
  // actions checked here, and the trailing comma does no harm.
  BindScript({"$DisTool:", "25,30,31,"});
  TMainForm& f = form();
  for (ui::Action* action : {f.ToolWriteCfg, f.Config}) EXPECT_FALSE(action->Enabled()) << action->Name();
  for (ui::Action* action : {f.ToolErase, f.Erase, f.ToolBlank, f.Blank, f.ToolWrite, f.Write, f.ToolVerify, f.Verify,
                             f.ToolLock, f.Lock, f.ToolRead, f.Read, f.ToolReadMID, f.ReadID, f.ToolReadCfg,
                             f.ReadCfg}) {
    EXPECT_TRUE(action->Enabled()) << action->Name();
  }

  BindScript({"$DisTool:", "21,22,23,24,26,27,28,29"});
  for (ui::Action* action : {f.ToolErase, f.Erase, f.ToolBlank, f.Blank, f.ToolWrite, f.Write, f.ToolVerify, f.Verify,
                             f.ToolLock, f.Lock, f.ToolRead, f.Read, f.ToolReadMID, f.ReadID, f.ToolReadCfg,
                             f.ReadCfg}) {
    EXPECT_FALSE(action->Enabled()) << action->Name();
  }
  // The block sets every action anew, so Config, disabled by the former chip, is enabled again
  // because 25 is missing from this list.
  EXPECT_TRUE(f.Config->Enabled());
  // Without the block nothing changes state.
  BindScript({"$Fonc:", "21 Erase"});
  EXPECT_FALSE(f.ToolErase->Enabled());
  EXPECT_TRUE(f.Config->Enabled());
}

TEST_F(BindingTest, SearchFollowsTheBufferModeWithTheActionBlock) {
  const struct {
    uint32_t mode;
    bool search;
  } cases[] = {{0, true}, {BufferFuseMap, false}, {BufferJedecText, false}, {BufferPane3, false}, {BufferBytes, true},
               {BufferWords, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    module.deviceOutWords[DeviceOutBufferMode] = c.mode;
    // Search is updated only along with this block, so a block is needed in every round; "00" is a
    // row that names no action to disable.
    BindScript({"$DisTool:", "00"});
    EXPECT_EQ(form().Search->Enabled(), c.search);
  }
  module.deviceOutWords[DeviceOutBufferMode] = BufferBytes;
  BindScript({});
  EXPECT_TRUE(form().Search->Enabled());  // as the last block left it
}

// ---------------------------------------------------------------- "$Radio1:" to "$Radio4:"

TEST_F(BindingTest, ChoiceListsFromTheirBlocks) {
  // A header holds the initial index, a comma and the label, and the lines up to the next header
  // are the items. The index of list N goes to option word 127 + N, so the 02 of list 3 lands in
  // word 130.
  BindScript({"$Radio1:01,Lock(加密方式)", "No lock(不加密)", "Lock 1(加密1)", "Lock 2(加密2)",
              "$Radio2:00,Oscillator(振荡)", "RC", "Crystal",
              "$Radio3:02,Size", "1K", "2K", "4K",
              "$Radio4:00,Boot", "Off", "On"});
  TMainForm& f = form();
  EXPECT_EQ(f.Label1->Caption(), "Lock");
  EXPECT_EQ(Items(f.suiComboBoxCfg1), (Strings{"No lock", "Lock 1", "Lock 2"}));
  EXPECT_EQ(f.suiComboBoxCfg1->ItemIndex(), 1);
  EXPECT_EQ(f.Label2->Caption(), "Oscillator");
  EXPECT_EQ(f.suiComboBoxCfg3->ItemIndex(), 2);
  EXPECT_EQ(f.Label4->Caption(), "Boot");
  EXPECT_EQ(Words(128, 4), (std::vector<uint32_t>{1, 0, 2, 0}));
  for (ui::Component* c : std::initializer_list<ui::Component*>{f.Label1, f.Label2, f.Label3, f.Label4, f.suiComboBoxCfg1,
                                                                f.suiComboBoxCfg2, f.suiComboBoxCfg3, f.suiComboBoxCfg4,
                                                                f.suiImagePanel4}) {
    EXPECT_TRUE(c->Visible()) << c->Name();
  }
  // The script itself is not cut.
  EXPECT_EQ(module.script[1], "No lock(不加密)");

  languageFlag = 1;
  // The same script gives the Chinese texts now, which works because the first bind cut only its
  // own copies at the parenthesis.
  module.Bind();
  EXPECT_EQ(f.Label1->Caption(), "Lock(加密方式)");
  EXPECT_EQ(Items(f.suiComboBoxCfg1), (Strings{"No lock(不加密)", "Lock 1(加密1)", "Lock 2(加密2)"}));
}

TEST_F(BindingTest, ChoiceListsAreEmptiedAndTheirPanelFollowsListOne) {
  BindScript({"$Radio1:00,A", "x", "$Radio3:00,C", "y"});
  BindScript({"$Radio2:01,Second", "a", "b"});
  TMainForm& f = form();
  EXPECT_TRUE(f.suiComboBoxCfg2->Visible());
  EXPECT_EQ(optionRecord[129], 1u);
  EXPECT_FALSE(f.suiComboBoxCfg1->Visible());
  EXPECT_FALSE(f.suiComboBoxCfg3->Visible());
  EXPECT_EQ(f.suiComboBoxCfg1->ItemCount(), 0);
  EXPECT_EQ(f.suiComboBoxCfg3->ItemCount(), 0);
  // The panel is shown with list 1 alone, so it is hidden here although list 2 is in use.
  EXPECT_FALSE(f.suiImagePanel4->Visible());
}

TEST_F(BindingTest, MalformedChoiceHeaders) {
  // A short header has no label; an initial index beyond the items selects none.
  BindScript({"$Radio1:07", "a", "b", "$Radio2:", "c"});
  TMainForm& f = form();
  EXPECT_EQ(f.Label1->Caption(), "");
  EXPECT_EQ(f.suiComboBoxCfg1->ItemIndex(), -1);
  // The record keeps the index from the script even when no item matches it: 7 with two items
  // leaves nothing selected, yet 7 stays in the word.
  EXPECT_EQ(optionRecord[128], 7u);
  EXPECT_EQ(f.suiComboBoxCfg2->ItemIndex(), 0);
  EXPECT_EQ(optionRecord[129], 0u);
  // "$Radio5" and "$Radio0" are no list headers.
  BindScript({"$Radio5:00,Five", "x", "$Radio0:00,Zero", "y"});
  EXPECT_FALSE(f.suiComboBoxCfg1->Visible());
}

// ---------------------------------------------------------------- "$Gridw:"

TEST_F(BindingTest, OptionWordTableFromTheAddressSpaceBlock) {
  // The emitter writes into strings the caller provides: one header and three pairs of name and
  // value make seven. The pair added after them becomes a fourth row of the same table.
  Strings script(7);
  EXPECT_EQ(EmitAddressSpaceBlock(0x7FFF, script.data()), 7);
  script.push_back("Fuse(熔丝)");
  script.push_back("1a2");
  BindScript(script);
  TMainForm& f = form();
  EXPECT_EQ(f.Panelw->Caption(), "Address Space <HEX>");
  EXPECT_EQ(GridColumn(f.StringGridWord, 0), (Strings{"Chip Start", "Chip End  ", "Buffer Start", "Fuse"}));
  EXPECT_EQ(GridColumn(f.StringGridWord, 1), (Strings{"00000", "07fff", "00000", "1a2"}));
  // The values are read as hex without a prefix, so "1a2" becomes 0x1A2. A plain decimal reading
  // would stop at the first letter.
  EXPECT_EQ(Words(64, 4), (std::vector<uint32_t>{0, 0x7FFF, 0, 0x1A2}));
  EXPECT_TRUE(f.Panelw->Visible());
  EXPECT_TRUE(f.StringGridWord->Visible());
  const ui::Rect& grid = f.Panel3->Bounds();
  EXPECT_EQ(f.Panelw->Bounds().left, grid.left + grid.width + 4);
  EXPECT_EQ(f.Panelw->Bounds().top, grid.top);
  EXPECT_EQ(f.Panelw->Bounds().height, grid.height);

  languageFlag = 1;
  module.Bind();
  EXPECT_EQ(f.Panelw->Caption(), "Address Space <HEX>(地址范围<十六进>)");
  EXPECT_EQ(f.StringGridWord->Cell(0, 0), "Chip Start(起始)");
}

TEST_F(BindingTest, WithoutOptionWordsThePanelHides) {
  // The first bind fills the table and word 65 with 0xFF, so that the empty block after it has
  // something to remove.
  Strings script(7);
  EmitAddressSpaceBlock(0xFF, script.data());
  BindScript(script);
  BindScript({"$Gridw:Nothing"});
  EXPECT_EQ(form().StringGridWord->RowCount(), 0);
  EXPECT_FALSE(form().Panelw->Visible());
  EXPECT_FALSE(form().StringGridWord->Visible());
  EXPECT_EQ(Words(64, 3), (std::vector<uint32_t>{0, 0, 0}));
}

// ---------------------------------------------------------------- "$Grid1:"

TEST_F(BindingTest, GridRowsGiveTheConfigurationWords) {
  // In a row, v is the bit's value, a the word and b the bit. With at least one row all 64 words
  // start as ones, and each row with v=0 clears its bit: bit 1 of word 0 gives 0xFFFFFFFD.
  BindScript({"$Grid1:", "n=Bit0,v=1,a=0,b=0", "n=Bit1,v=0,a=0,b=1", "n=Bit2(位2),v=1,a=0,b=2", "n=Bit3,v=1,a=0,b=3"});
  TMainForm& f = form();
  EXPECT_EQ(gridRowCount, 4);
  EXPECT_TRUE(f.Panel3->Visible());
  EXPECT_EQ(GridColumn(f.StringGrid1, 0), (Strings{"Bit0", "Bit1", "Bit2", "Bit3"}));
  EXPECT_EQ(GridColumn(f.StringGrid1, 1), (Strings{"1", "0", "1", "1"}));
  EXPECT_EQ(GridColumn(f.StringGrid1, 2), (Strings{"Disable", "Enable", "Disable", "Disable"}));
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFDu);
  for (int w = 1; w < 64; ++w) EXPECT_EQ(optionRecord[w], 0xFFFFFFFFu) << w;
}

TEST_F(BindingTest, GridRowKeys) {
  BindScript({"$Grid1:",
              "n=Lock,v=0,l=1,a=2,b=40",                  // default texts the other way round; bit 40 is bit 8
              "n=!Fixed,v=1,0=Off*关,1=On*开,a=0x3,b=0x1f",  // own texts, hex numbers
              "n=Mode,v=1,c=2,m=0x02,a=1,b=0",            // linked to list 2
              "v=0,a=zz,b=",                              // no name, malformed numbers
              "n=Row,v=1,a=1,b=1,1=x" + std::string(300, 'y')});  // long values are kept whole
  EXPECT_EQ(gridRowCount, 5);
  const ConfigTab& lock = gridRows[0];
  EXPECT_EQ(lock.zeroText, "Disable*无效");
  EXPECT_EQ(lock.oneText, "Enable*有效(允许)");
  EXPECT_EQ(lock.word, 2);
  // The bit number is stored as written and reduced only when the word is built: 40 modulo 32 is
  // 8, which clears 0x100 and gives 0xFFFFFEFF.
  EXPECT_EQ(lock.bit, 40);
  EXPECT_EQ(optionRecord[2], 0xFFFFFEFFu);
  const ConfigTab& fixed = gridRows[1];
  EXPECT_EQ(fixed.zeroText, "Off*关");
  EXPECT_EQ(fixed.word, 3);
  EXPECT_EQ(fixed.bit, 31);
  EXPECT_EQ(form().StringGrid1->Cell(0, 1), "!Fixed");
  EXPECT_EQ(form().StringGrid1->Cell(2, 1), "On");
  const ConfigTab& mode = gridRows[2];
  EXPECT_EQ(mode.choiceList, 2);
  EXPECT_EQ(mode.mask, 2);
  // A missing key reads as "0", so a row without a name shows "0" as its name.
  EXPECT_EQ(form().StringGrid1->Cell(0, 3), "0");
  EXPECT_EQ(gridRows[3].word, 0);
  EXPECT_EQ(gridRows[3].bit, 0);
  // Malformed numbers read as 0, so the row "v=0,a=zz,b=" clears bit 0 of word 0.
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFEu);
  EXPECT_EQ(gridRows[4].oneText, "x" + std::string(300, 'y'));
}

// The value runs from the key to the next comma or the end of the row. A missing key gives "0",
// while a key with nothing behind it gives an empty text.
TEST_F(BindingTest, GridKeyIsFoundAnywhere) {
  EXPECT_EQ(GetGridKey("n=Name,v=1,a=3", "a="), "3");
  EXPECT_EQ(GetGridKey("n=Name,v=1,a=3", "c="), "0");
  EXPECT_EQ(GetGridKey("n=Data=5,a=3", "a="), "5");  // inside "Data=" (plain substring)
  EXPECT_EQ(GetGridKey("n=,v=1", "n="), "");
  EXPECT_EQ(GetGridKey("v=1", "v="), "1");
}

TEST_F(BindingTest, WithoutGridRowsTheWordsStayZero) {
  BindScript({"$Grid1:", "n=A,v=0,a=0,b=0"});
  ASSERT_TRUE(form().Panel3->Visible());
  BindScript({"$Fonc:", "23 Write"});
  EXPECT_EQ(gridRowCount, 0);
  EXPECT_FALSE(form().Panel3->Visible());
  // The all-ones start applies only to a chip with rows. Without them the words are zero, and the
  // values of the former chip are gone too.
  EXPECT_EQ(Words(0, 4), (std::vector<uint32_t>{0, 0, 0, 0}));
  // A chip with rows after one without: derived at once.
  BindScript({"$Grid1:", "n=A,v=0,a=1,b=4"});
  EXPECT_EQ(Words(0, 2), (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFEF}));
}

TEST_F(BindingTest, EmptyGridBlocks) {
  // A header that is the script's last line has no row at all.
  module.script = {"$Grid1:"};
  module.Bind();
  EXPECT_EQ(MessageTexts(), Strings{"Blank data! "});
  EXPECT_EQ(gridRowCount, 0);
  EXPECT_FALSE(form().Panel3->Visible());
  // Cleared so that the next check sees only what the second bind reports.
  ui.ClearMessages();
  BindScript({"$Grid1:"});
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(gridRowCount, 0);
}

TEST_F(BindingTest, GridReadsAtMost64Rows) {
  Strings script = {"$Grid1:"};
  for (int i = 0; i < 70; ++i) script.push_back("n=R" + std::to_string(i) + ",v=0,a=" + std::to_string(i / 32) + ",b=" + std::to_string(i % 32));
  BindScript(script);
  EXPECT_EQ(gridRowCount, 64);
  EXPECT_EQ(form().StringGrid1->RowCount(), 64);
  // Rows 0 to 31 clear word 0 and rows 32 to 63 clear word 1. Rows 64 to 69 would clear bits 0 to
  // 5 of word 2, which stays all ones because they are not read.
  EXPECT_EQ(Words(0, 3), (std::vector<uint32_t>{0, 0, 0xFFFFFFFF}));
}

TEST_F(BindingTest, ShorterGridLeavesNoOldRows) {
  BindScript({"$Grid1:", "n=A,v=1", "n=B,v=1", "n=C,v=1"});
  BindScript({"$Grid1:", "n=X,v=0,a=5,b=2"});
  EXPECT_EQ(GridColumn(form().StringGrid1, 0), Strings{"X"});
  // Bit 2 has the value 4, and 0xFFFFFFFF less 4 is 0xFFFFFFFB.
  EXPECT_EQ(optionRecord[5], 0xFFFFFFFBu);
  EXPECT_EQ(form().StringGrid1->Cell(2, 0), "Enable");
}

TEST_F(BindingTest, LinesAfterTheEndAreNotRead) {
  BindScript({"$Fonc:", "21 Erase"});
  // Added after BindScript has placed "$end", so these blocks are well formed and only their
  // position keeps them from being used.
  module.script.insert(module.script.end(), {"$Radio1:00,Late", "x", "$Grid1:", "n=A,v=0"});
  module.Bind();
  EXPECT_FALSE(form().suiComboBoxCfg1->Visible());
  EXPECT_EQ(gridRowCount, 0);
}

}  // namespace
