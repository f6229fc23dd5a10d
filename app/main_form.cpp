/*
 * Builds the main window in code and fits two of its parts to the window's size. The constructor
 * makes the actions and menus first, then the bottom and left parts, then the three tabs that fill
 * the rest, and connects event handlers once the controls they reach exist. The control pointers
 * are plain members with no starting value, so a Build step may read only those that an earlier
 * step has set. Menu, tool bar and popup entries share action objects, and most operations run one
 * form method from both menu and tool bar. After that, resizing drives FitLogPane and
 * FitConfigPage, which work out sizes afresh from the current height.
 */
#include "app/main_form.h"

#include <algorithm>
#include <utility>

#include "app/data_file_saving.h"

// Starts null, and the constructor's body does not set it, so code that can run while the window
// is being built must not count on it.
TMainForm* MainForm = nullptr;

namespace {

// The configuration page's last line (chip name and package), the margin
// around it and the least height of the grids above it.
constexpr int kConfigLineHeight = 20;
// Used twice in FitConfigPage: below the name line, and between that line and the grids.
constexpr int kConfigMargin = 4;
// Takes precedence over the page height: on a very low page the name line is pushed down rather
// than the grids squeezed below this.
constexpr int kConfigGridMinHeight = 60;

// Menu actions pass a caption and leave the hint empty; tool bar actions pass an empty caption and
// carry their wording in the hint. The name also matters later, because BuildMenus derives the
// names of menu and popup items from it.
ui::Action* MakeAction(ui::ActionList* list, const char* name, const char* caption, const char* hint = "") {
  ui::Action* action = list->Add<ui::Action>(name);
  action->SetCaption(caption);
  action->SetHint(hint);
  return action;
}

}  // namespace

// The order of the steps is part of the design. BuildMenus comes before BuildBufferTab, which
// hands PopupMenu1 to the text panes, and PageControl1 is made before the three tabs that add
// their pages to it. Moving a step up can make it read a pointer that has not been set yet.
TMainForm::TMainForm() : ui::Form("MainForm") {
  SetCaption("Qelmar Ver6.25");
  SetSize(kMainFormWidth, kMainFormHeight);
  // As wide as the user likes; no narrower than made, and no lower than made but
  // for the log pane, which gives way down to a few lines: the sixteen lines of
  // the hex pane and the Go and Run buttons need the rest. So the window fits a
  // screen of 800 by 600 with its frame.
  minWidth = kMainFormWidth;
  // Gives 580 - 120 + 48 = 508. FitLogPane reaches its lower limit at the same height (508 - 460 =
  // 48), so the two formulas have to change together.
  minHeight = kMainFormHeight - kLogPaneHeight + kLogPaneMinHeight;
  centred = true;
  showOnTaskBar = true;
  BuildMenus();
  // Bottom first, so the pages fill what is left.
  StatusBar1 = Add<ui::StatusBar>("StatusBar1");
  StatusBar1->SetAlign(ui::Align::Bottom);
  StatusBar1->SetSize(730, 20);
  StatusBar1->SetSimpleText("Chip:");
  RichEdit2 = Add<ui::RichEdit>("RichEdit2");
  RichEdit2->SetAlign(ui::Align::Bottom);
  RichEdit2->SetSize(730, kLogPaneHeight);
  RichEdit2->SetFont("Courier New", 9);
  RichEdit2->readOnly = true;
  // A line longer than the pane is wide (a file's path and more) wraps: all of
  // it can be read without scrolling.
  RichEdit2->wordWrap = true;
  BuildLeftPages();
  PageControl1 = Add<ui::PageControl>("PageControl1");
  PageControl1->SetAlign(ui::Align::Client);
  BuildBufferTab();
  BuildConfigTab();
  BuildPlacementTab();
  PageControl1->SetActivePage(TabSheet1);
  ConnectBufferTabEvents();
  ConnectJedecPaneEvents();

  OpenDialog = Add<ui::OpenDialog>("OpenDialog");
  // Description and pattern alternate, parted by "|", giving six choices. The two literals join
  // into one string, so the Motorola entry reads "*.s   (Motorola)" followed by its pattern "*.s".
  OpenDialog->filter =
      "*.*   (All file)|*.*|*.bin (Binary)|*.bin|*.hex (Intel  HEX)|*.hex|*.jed (Jedec)|*.jed|*.s   "
      "(Motorola)|*.s|*.qel (Project)|*.qel";
  PrintDialog1 = Add<ui::PrintDialog>("PrintDialog1");
  SaveDialog1 = Add<ui::SaveDialog>("SaveDialog1");
  // The place of a format in this list is its number (1, 2, 3), so a new format belongs at the
  // end; inserting one earlier would renumber those after it.
  SaveDialog1->filter = "*.bin  二进制格式|*.bin|*.hex  Intel 十六进制|*.HEX|*.jed  可编程逻辑器件|*.jed";
  SaveDialogProject = Add<ui::SaveDialog>("SaveDialogProject");
  SaveDialogProject->defaultExt = "qel";
  SaveDialogProject->filter = "*.qel";
  // A project is written under the chosen name with the extension ".qel": the
  // dialog asks before that file is replaced.
  SaveDialogProject->OnFileToWrite = [](const ui::SaveDialog& dialog) {
    return ReplaceFileExtension(dialog.fileName, ".qel");
  };
  OpenDialogProject = Add<ui::OpenDialog>("OpenDialogProject");
  OpenDialogProject->filter = "Project file[*.qel]|*.qel";
  ConnectConfigTabHandlers();
  // The handlers from here on capture this as a bare pointer, so none of them may be called once
  // the window is gone.
  ToolChina->OnExecute = [this] { ToolChinaExecute(); };
  SelType->OnExecute = [this] { SelTypeExecute(); };
  Save->OnExecute = [this] { ToolSaveExecute(); };
  ToolSave->OnExecute = [this] { ToolSaveExecute(); };
  ConnectRunControlHandlers();
  OnClose = [this] { FormClose(); };
  // Connected late because FitLogPane reads RichEdit2 and FitConfigPage reads Panel3, Panelw and
  // the two labels; a call before these are made would go through unset pointers.
  OnResize = [this] { FitLogPane(); };
  TabSheet2->OnResize = [this] { FitConfigPage(); };
  ExitQel->OnExecute = [this] { ExitQelExecute(); };
  // ToolSelType carries the same wording as the menu's SelType, "Select device", but runs the
  // device tree like SelTree; SelType alone opens the device dialog.
  SelTree->OnExecute = [this] { ToolSelTypeExecute(); };
  ToolSelType->OnExecute = [this] { ToolSelTypeExecute(); };
  ConnectProjectHandlers();
  ConnectMainActions();
}

// The destructor's body runs before the ui::Form base is destroyed, so both callbacks are cut
// while the controls they reach still exist. A further size handler that touches other controls
// needs the same treatment here.
TMainForm::~TMainForm() {
  OnResize = nullptr;
  TabSheet2->OnResize = nullptr;
}

// Makes all actions first, because the menus, the tool bar and the popup below are filled with
// these pointers. Handlers are not set here; the Connect methods add them to the same action
// objects later.
void TMainForm::BuildMenus() {
  ActionManager1 = Add<ui::ActionList>("ActionManager1");
  ui::ActionList* a = ActionManager1;
  // The captions and hints given here are the English starting texts. ApplyMainFormLanguage
  // overwrites them from MainFormCaptionList, so a change of wording has to be made in both places
  // or it disappears at the next language switch.
  ManuFile1 = MakeAction(a, "ManuFile1", "File  ");
  ManuEdit1 = MakeAction(a, "ManuEdit1", "Edit  ");
  ManuRun1 = MakeAction(a, "ManuRun1", "Run  ");
  ManuDisplay1 = MakeAction(a, "ManuDisplay1", "Display  ");
  ManuTools1 = MakeAction(a, "ManuTools1", "Tools  ");
  ManuHelp1 = MakeAction(a, "ManuHelp1", "Help  ");

  Open = MakeAction(a, "Open", "Open file");
  LoadData = MakeAction(a, "LoadData", "Load data file");
  Reopen = MakeAction(a, "Reopen", "Reopen");
  // Nf1 to Nf4 are the entries under Reopen and start as a single space. They are not in
  // MainFormCaptionList, so a language switch leaves whatever caption they carry.
  Nf1 = MakeAction(a, "Nf1", " ");
  Nf2 = MakeAction(a, "Nf2", " ");
  Nf3 = MakeAction(a, "Nf3", " ");
  Nf4 = MakeAction(a, "Nf4", " ");
  Save = MakeAction(a, "Save", "Save file");
  OpenPrj = MakeAction(a, "OpenPrj", "Open project");
  SavePrj = MakeAction(a, "SavePrj", "Save project");
  ClosePrj = MakeAction(a, "ClosePrj", "Close project");
  Print = MakeAction(a, "Print", "Print");
  ExitQel = MakeAction(a, "ExitQel", "Exit");
  Search = MakeAction(a, "Search", "Search");
  Copy = MakeAction(a, "Copy", "Copy");
  Fill = MakeAction(a, "Fill", "Fill");
  CheckSum = MakeAction(a, "CheckSum", "Caculate sum");
  SelType = MakeAction(a, "SelType", "Select device");
  SelTree = MakeAction(a, "SelTree", "Device tree");
  Erase = MakeAction(a, "Erase", "Erase");
  Blank = MakeAction(a, "Blank", "Blank check");
  Write = MakeAction(a, "Write", "Programe");
  Verify = MakeAction(a, "Verify", "Verify");
  Config = MakeAction(a, "Config", "Write config");
  Lock = MakeAction(a, "Lock", "Lock");
  Read = MakeAction(a, "Read", "Read");
  ReadID = MakeAction(a, "ReadID", "Display ID");
  ReadCfg = MakeAction(a, "ReadCfg", "Read config");
  CodeBuffer = MakeAction(a, "CodeBuffer", "Code buffer");
  DataBuffer = MakeAction(a, "DataBuffer", "EE data buffer");
  ConfigWindow = MakeAction(a, "ConfigWindow", "Config window");
  DeviceMessage = MakeAction(a, "DeviceMessage", "Device message");
  Settings = MakeAction(a, "Settings", "Settings");
  ProgrammerMessage = MakeAction(a, "ProgrammerMessage", "Programmer message");
  BackCheckProgrammer = MakeAction(a, "BackCheckProgrammer", "Back-check programmer");
  IC_Tester = MakeAction(a, "IC_Tester", "IC tester");
  Manual = MakeAction(a, "Manual", "Manual");

  ToolOpen = MakeAction(a, "ToolOpen", "", "Open file");
  ToolSave = MakeAction(a, "ToolSave", "", "Save file");
  ToolSelType = MakeAction(a, "ToolSelType", "", "Select device");
  ToolErase = MakeAction(a, "ToolErase", "", "Erase chip");
  ToolBlank = MakeAction(a, "ToolBlank", "", "Blank check");
  ToolWrite = MakeAction(a, "ToolWrite", "", "Program chip");
  ToolVerify = MakeAction(a, "ToolVerify", "", "Verify chip");
  ToolWriteCfg = MakeAction(a, "ToolWriteCfg", "", "Write config");
  ToolReadCfg = MakeAction(a, "ToolReadCfg", "", "Read config");
  ToolLock = MakeAction(a, "ToolLock", "", "Lock chip");
  ToolRead = MakeAction(a, "ToolRead", "", "Read chip");
  ToolReadMID = MakeAction(a, "ToolReadMID", "", "Display MFA and type");
  ToolChina = MakeAction(a, "ToolChina", "", "Change language");
  // The tool bar shows icons: each action's image index is its place on the bar.
  int image = 0;
  // Numbers run from 0 for ToolOpen to 12 for ToolChina. The list must keep the same order as the
  // one that adds the buttons further down, or the image numbers no longer follow the places on
  // the bar.
  for (ui::Action* tool : {ToolOpen, ToolSave, ToolSelType, ToolErase, ToolBlank, ToolWrite, ToolVerify,
                           ToolWriteCfg, ToolReadCfg, ToolLock, ToolRead, ToolReadMID, ToolChina}) {
    tool->imageIndex = image++;
  }

  ActionMainMenuBar1 = Add<ui::MenuBar>("ActionMainMenuBar1");
  ActionMainMenuBar1->SetAlign(ui::Align::Top);
  ActionMainMenuBar1->SetSize(730, 24);
  // Item names come from the action's name: Open gives "OpenItem". Renaming an action therefore
  // renames its menu item too.
  auto addItems = [](ui::MenuItem* menu, std::initializer_list<ui::Action*> actions) {
    for (ui::Action* action : actions) menu->AddItem(action->Name() + "Item", action);
  };
  // Each menu opens with Alt and the first letter of its English title, in
  // either language.
  auto addMenu = [this](ui::Action* title, char accessKey) {
    // The key is passed separately from the title because the title's text changes with the
    // language: "File  " becomes "文件  ", which has no F to take it from.
    ui::MenuItem* menu = ActionMainMenuBar1->AddMenu(title->Name() + "Item", title);
    menu->accessKey = accessKey;
    return menu;
  };
  ui::MenuItem* file = addMenu(ManuFile1, 'F');
  addItems(file, {Open, LoadData});
  // Added by itself rather than through addItems, since the returned item is needed as the parent
  // of the four Nf entries. It sits between the two addItems calls because items appear in the
  // order they are added.
  ui::MenuItem* reopen = file->AddItem("ReopenItem", Reopen);
  addItems(reopen, {Nf1, Nf2, Nf3, Nf4});
  addItems(file, {Save, OpenPrj, SavePrj, ClosePrj, Print, ExitQel});
  addItems(addMenu(ManuEdit1, 'E'), {Search, Copy, Fill, CheckSum});
  addItems(addMenu(ManuRun1, 'R'), {SelType, SelTree, Erase, Blank, Write, Verify, Config, Lock, Read, ReadID, ReadCfg});
  addItems(addMenu(ManuDisplay1, 'D'), {CodeBuffer, DataBuffer, ConfigWindow, DeviceMessage});
  addItems(addMenu(ManuTools1, 'T'), {Settings, ProgrammerMessage, BackCheckProgrammer, IC_Tester});
  addItems(addMenu(ManuHelp1, 'H'), {Manual});

  ActionToolBar1 = Add<ui::ToolBar>("ActionToolBar1");
  ActionToolBar1->SetAlign(ui::Align::Top);
  ActionToolBar1->SetSize(730, 30);
  for (ui::Action* tool : {ToolOpen, ToolSave, ToolSelType, ToolErase, ToolBlank, ToolWrite, ToolVerify,
                           ToolWriteCfg, ToolReadCfg, ToolLock, ToolRead, ToolReadMID, ToolChina}) {
    ActionToolBar1->AddButton(tool);
  }

  PopupMenu1 = Add<ui::PopupMenu>("PopupMenu1");
  PopupMenu1->SetVisible(false);
  // These are the same action objects as in the menus, so a handler set on one serves both places.
  // The ending "Popup" keeps the names apart from the menu's, as in "SearchPopup" and
  // "SearchItem".
  for (ui::Action* action : {Search, Copy, Fill, DataBuffer}) PopupMenu1->AddItem(action->Name() + "Popup", action);
}

// CheckListBox1 is left without items here, and both buttons start disabled, so the Run page can
// start nothing until other code fills the list and enables them.
void TMainForm::BuildLeftPages() {
  PageControl2 = Add<ui::PageControl>("PageControl2");
  PageControl2->SetAlign(ui::Align::Left);
  PageControl2->SetSize(150, 400);
  TabSheet001 = PageControl2->AddPage("TabSheet001");
  TabSheet001->SetCaption("Run");
  CheckListBox1 = TabSheet001->Add<ui::CheckListBox>("CheckListBox1");
  CheckListBox1->SetBounds({4, 4, 134, 250});
  ButtonGo = TabSheet001->Add<ui::Button>("ButtonGo");
  ButtonGo->SetCaption("Go");
  ButtonGo->SetBounds({4, 262, 64, 40});
  ButtonGo->SetEnabled(false);
  ButtonRun = TabSheet001->Add<ui::Button>("ButtonRun");
  ButtonRun->SetCaption("Run");
  ButtonRun->SetBounds({74, 262, 64, 40});
  ButtonRun->SetEnabled(false);
  TabSheet002 = PageControl2->AddPage("TabSheet002");
  TabSheet002->SetCaption("Settings");
  CheckListBox2 = TabSheet002->Add<ui::CheckListBox>("CheckListBox2");
  CheckListBox2->SetBounds({4, 4, 134, 100});
  // The order is fixed by index: item 0 is the pin check that CheckListBox2ClickCheck reads, and
  // ApplyMainFormLanguage rewrites the items by position from kSettingsItems. Change both lists
  // together.
  CheckListBox2->SetItems({"Pin-contact", "Power-test", "Enable beep", "Save project"});
  PageControl2->SetActivePage(TabSheet001);
}

// Panel1 and the scroll bar take the bottom and right edges, and the text panes share what
// remains. Needs PageControl1 and PopupMenu1 to be set.
void TMainForm::BuildBufferTab() {
  TabSheet1 = PageControl1->AddPage("TabSheet1");
  TabSheet1->SetCaption(" Buffer  ");

  Panel1 = TabSheet1->Add<ui::Panel>("Panel1");
  Panel1->SetAlign(ui::Align::Bottom);
  Panel1->SetSize(540, 30);
  ButtonCode = Panel1->Add<ui::Button>("ButtonCode");
  ButtonCode->SetBounds({4, 3, 130, 24});
  ButtonCode->SetCaption("Code: 0000 ~ FFFF");
  ButtonData = Panel1->Add<ui::Button>("ButtonData");
  ButtonData->SetBounds({138, 3, 130, 24});
  ButtonData->SetCaption("Data:");
  ButtonData->SetVisible(false);
  Edit2 = Panel1->Add<ui::Edit>("Edit2");
  Edit2->SetBounds({272, 3, 100, 24});
  Edit2->readOnly = true;
  Edit2->SetText("Sum:  0000");
  Edit3 = Panel1->Add<ui::Edit>("Edit3");
  Edit3->SetBounds({376, 3, 100, 24});
  Edit3->readOnly = true;
  Edit3->SetText("Cu: 0000");

  ScrollBar1 = TabSheet1->Add<ui::ScrollBar>("ScrollBar1");
  ScrollBar1->SetAlign(ui::Align::Right);
  ScrollBar1->SetSize(17, 300);
  ScrollBar1->SetMax(0xFFF);

  Edit1 = TabSheet1->Add<ui::Edit>("Edit1");
  Edit1->SetBounds({400, 18, 90, 23});
  Edit1->SetColor(ui::kClYellow);
  Edit1->readOnly = true;
  Edit1->SetVisible(false);

  // All panes made here are client-aligned on the same sheet and so compete for one area. Only
  // RichEdit1 starts visible; code that shows another pane has to hide the current one.
  auto pane = [this](const char* name, bool visible) {
    ui::RichEdit* edit = TabSheet1->Add<ui::RichEdit>(name);
    edit->SetAlign(ui::Align::Client);
    edit->SetFont("Courier New", 9);
    edit->readOnly = true;
    edit->hideSelection = false;
    edit->popupMenu = PopupMenu1;
    edit->SetVisible(visible);
    return edit;
  };
  RichEdit1 = pane("RichEdit1", true);
  RichEdit3 = pane("RichEdit3", false);
  RichEdit4 = pane("RichEdit4", false);
  RichEdit5 = pane("RichEdit5", false);
}

void TMainForm::BuildConfigTab() {
  TabSheet2 = PageControl1->AddPage("TabSheet2");
  TabSheet2->SetCaption(" Config  ");

  suiImagePanel4 = TabSheet2->Add<ui::Panel>("suiImagePanel4");
  suiImagePanel4->SetBounds({4, 4, 540, 110});
  suiImagePanel4->SetVisible(false);
  // Addresses of the member pointers, so that the loop can fill the members themselves; the two
  // arrays must stay in step, as entry i of each shares a row.
  ui::Label** labels[] = {&Label1, &Label2, &Label3, &Label4};
  ui::ComboBox** combos[] = {&suiComboBoxCfg1, &suiComboBoxCfg2, &suiComboBoxCfg3, &suiComboBoxCfg4};
  for (int i = 0; i < 4; ++i) {
    // Tops are 4, 30, 56 and 82. The last list ends at 82 + 22 = 104, inside the panel's height of
    // 110; a fifth row would need a taller panel and a lower start for the grids at 118.
    int top = 4 + 26 * i;
    *labels[i] = suiImagePanel4->Add<ui::Label>("Label" + std::to_string(i + 1));
    (*labels[i])->SetBounds({4, top + 3, 200, 20});
    (*labels[i])->SetVisible(false);
    *combos[i] = suiImagePanel4->Add<ui::ComboBox>("suiComboBoxCfg" + std::to_string(i + 1));
    (*combos[i])->SetBounds({210, top, 320, 22});
    (*combos[i])->SetVisible(false);
  }

  Panel3 = TabSheet2->Add<ui::Panel>("Panel3");
  // Top and left give the start position, but the height of 290 lasts only until FitConfigPage
  // runs; that method takes the top from here and sets Panelw to match.
  Panel3->SetBounds({4, 118, 330, 290});
  Panel3->SetVisible(false);
  StringGrid1 = Panel3->Add<ui::StringGrid>("StringGrid1");
  StringGrid1->SetAlign(ui::Align::Client);
  StringGrid1->SetColCount(3);
  StringGrid1->SetRowCount(2);
  StringGrid1->fixedCols = 1;
  StringGrid1->fixedRows = 0;
  // Together 324 wide, which fits the panel's 330.
  StringGrid1->colWidths = {150, 24, 150};

  Panelw = TabSheet2->Add<ui::Panel>("Panelw");
  // As wide as the page leaves room for at the window's smallest width: the names of
  // the option words show whole.
  Panelw->SetBounds({338, 118, 230, 290});
  Panelw->SetVisible(false);
  StringGridWord = Panelw->Add<ui::StringGrid>("StringGridWord");
  StringGridWord->SetAlign(ui::Align::Client);
  StringGridWord->SetColCount(2);
  StringGridWord->SetRowCount(1);
  // The first column holds the names and is fixed, so although the grid is editable only the
  // second column takes input.
  StringGridWord->fixedCols = 1;
  StringGridWord->fixedRows = 0;
  StringGridWord->editable = true;
  StringGridWord->colWidths = {110, 80};

  TypeName = TabSheet2->Add<ui::Label>("TypeName");
  // Left and width stay as given here; FitConfigPage replaces top and height for both labels.
  TypeName->SetBounds({4, 414, 200, 20});
  TypeName->SetCaption("NoPart");
  Package = TabSheet2->Add<ui::Label>("Package");
  Package->SetBounds({210, 414, 200, 20});
  Package->SetCaption("Package: DIP");
}

// Two boxes stand side by side: the second starts at 8 + 260 + 8 = 276. GroupBoxIsp and the two
// images in it stay hidden until other code shows the box.
void TMainForm::BuildPlacementTab() {
  TabSheet3 = PageControl1->AddPage("TabSheet3");
  TabSheet3->SetCaption(" Position  ");

  GroupBoxPar = TabSheet3->Add<ui::GroupBox>("GroupBoxPar");
  GroupBoxPar->SetCaption("Placement");
  GroupBoxPar->SetBounds({8, 4, 260, 400});
  Image3 = GroupBoxPar->Add<ui::Image>("Image3");
  Image3->SetBounds({8, 18, 240, 370});

  GroupBoxIsp = TabSheet3->Add<ui::GroupBox>("GroupBoxIsp");
  GroupBoxIsp->SetCaption("ISP/ICP Connection");
  GroupBoxIsp->SetBounds({276, 4, 260, 400});
  GroupBoxIsp->SetVisible(false);
  Image1 = GroupBoxIsp->Add<ui::Image>("Image1");
  Image1->SetBounds({8, 18, 170, 80});
  Image2 = GroupBoxIsp->Add<ui::Image>("Image2");
  Image2->SetBounds({8, 104, 240, 180});
}

// Keys are passed on by reference, so a change that a handler makes to the key reaches the grid
// that raised the event.
void TMainForm::ConnectConfigTabHandlers() {
  StringGrid1->OnMouseDown = [this](ui::MouseButton button, ui::ShiftState shift, int x, int y) {
    StringGrid1MouseDown(button, shift, x, y);
  };
  StringGrid1->OnKeyDown = [this](int& key, ui::ShiftState shift) { StringGrid1KeyDown(key, shift); };
  StringGridWord->OnKeyUp = [this](int& key, ui::ShiftState shift) { StringGridWordKeyUp(key, shift); };
  for (ui::ComboBox* list : {suiComboBoxCfg1, suiComboBoxCfg2, suiComboBoxCfg3, suiComboBoxCfg4}) {
    // The shared handler is not told which list changed, so it has to work from the state of the
    // lists themselves.
    list->OnChange = [this] { suiComboBoxCfg1Change(); };
  }
}

// Each row pairs a tool bar action with its menu twin. A new operation needs both entries, or one
// of the two places does nothing. Only the erase row names two different methods.
void TMainForm::ConnectRunControlHandlers() {
  const std::pair<ui::Action*, void (TMainForm::*)()> actions[] = {
      {ToolErase, &TMainForm::ToolEraseExecute},     {Erase, &TMainForm::EraseExecute},
      {ToolBlank, &TMainForm::ToolBlankExecute},     {Blank, &TMainForm::ToolBlankExecute},
      {ToolWrite, &TMainForm::ToolWriteExecute},     {Write, &TMainForm::ToolWriteExecute},
      {ToolVerify, &TMainForm::ToolVerifyExecute},   {Verify, &TMainForm::ToolVerifyExecute},
      {ToolWriteCfg, &TMainForm::ToolWriteCfgExecute}, {Config, &TMainForm::ToolWriteCfgExecute},
      {ToolLock, &TMainForm::ToolLockExecute},       {Lock, &TMainForm::ToolLockExecute},
      {ToolRead, &TMainForm::ToolReadExecute},       {Read, &TMainForm::ToolReadExecute},
      {ToolReadMID, &TMainForm::ToolReadMIDExecute}, {ReadID, &TMainForm::ToolReadMIDExecute},
      {ToolReadCfg, &TMainForm::ToolReadCfgExecute}, {ReadCfg, &TMainForm::ToolReadCfgExecute},
  };
  for (const auto& [action, handler] : actions) {
    // The method pointer is copied into the lambda because the table is local and gone when this
    // method returns. The form handler = handler is needed since C++17 does not let a lambda
    // capture a structured binding by its bare name.
    action->OnExecute = [this, handler = handler] { (this->*handler)(); };
  }
  ButtonGo->OnClick = [this] { ButtonGoClick(); };
  ButtonRun->OnClick = [this] { ButtonRunClick(); };
}

void TMainForm::FitLogPane() {
  // The parts other than the log pane keep 580 - 120 = 460. A window height of 580 gives 120, 540
  // gives 80 and 508 gives 48; at 700 the result of 240 is cut to 120, so extra height goes to the
  // pages.
  const int height = std::clamp(Height() - (kMainFormHeight - kLogPaneHeight), kLogPaneMinHeight, kLogPaneHeight);
  // Skips the call when nothing changes, as when only the width is dragged or the window is
  // already taller than 580.
  if (RichEdit2->Height() != height) RichEdit2->SetSize(RichEdit2->Width(), height);
}

// Works from the bottom up: first the top of the name line, then the grid height that ends just
// above it. Only Panel3's top is taken as fixed, so repeated calls at one page height give the
// same result.
void TMainForm::FitConfigPage() {
  const int pageHeight = TabSheet2->Height();
  if (pageHeight <= 0) return;  // not laid out on a screen
  ui::Rect grid = Panel3->Bounds();
  // The grids keep a few rows even on a page too low for them and the line.
  const int lineTop = std::max(pageHeight - kConfigLineHeight - kConfigMargin,
                               grid.top + kConfigGridMinHeight + kConfigMargin);
  // With a page height of 438 and a grid top of 118, lineTop is 414 and the height 292. With a
  // page height of 150, lineTop is held at 118 + 60 + 4 = 182 and the height at 60, so it can
  // never turn negative.
  grid.height = lineTop - kConfigMargin - grid.top;
  Panel3->SetBounds(grid);
  // The option-word panel keeps its own left and width and takes only top and height from the
  // grid, so the two stay level.
  ui::Rect words = Panelw->Bounds();
  words.top = grid.top;
  words.height = grid.height;
  Panelw->SetBounds(words);
  for (ui::Label* label : {TypeName, Package}) {
    ui::Rect line = label->Bounds();
    line.top = lineTop;
    line.height = kConfigLineHeight;
    label->SetBounds(line);
  }
}

// Out-of-range numbers such as 0 or 5 quietly give list 1 instead of null, so a caller that must
// detect a bad number has to check it first. Usable only after BuildConfigTab has set the
// pointers.
ui::ComboBox* TMainForm::GetChoiceCombo(int number) {
  switch (number) {
    case 2: return suiComboBoxCfg2;
    case 3: return suiComboBoxCfg3;
    case 4: return suiComboBoxCfg4;
    default: return suiComboBoxCfg1;
  }
}
