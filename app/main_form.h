#pragma once
// The main window: menus and tool bar, the run and settings lists on the left,
// the buffer, configuration and placement tabs on the right, the log pane and the
// status bar along the bottom. Components keep their designer names.
#include <cstdint>
#include <string>

#include "ui/controls.h"

struct ProgramStart;

// The main window's size as made, and its log pane's height at that size and
// at the least.
constexpr int kMainFormWidth = 730;
constexpr int kMainFormHeight = 580;
constexpr int kLogPaneHeight = 120;
constexpr int kLogPaneMinHeight = 48;

class TMainForm : public ui::Form {
 public:
  // Builds the window's components (what the window definition holds). The
  // start-up steps that follow construction run in StartUp().
  TMainForm();
  // The window's own handlers of its size end with it: its parts, going one by
  // one, may still be resized on screen.
  ~TMainForm() override;

  // ---- actions (ActionManager1)
  ui::ActionList* ActionManager1;
  // menu heads
  ui::Action *ManuFile1, *ManuEdit1, *ManuRun1, *ManuDisplay1, *ManuTools1, *ManuHelp1;
  // File
  ui::Action *Open, *LoadData, *Reopen, *Nf1, *Nf2, *Nf3, *Nf4, *Save, *OpenPrj, *SavePrj, *ClosePrj, *Print,
      *ExitQel;
  // Edit
  ui::Action *Search, *Copy, *Fill, *CheckSum;
  // Run
  ui::Action *SelType, *SelTree, *Erase, *Blank, *Write, *Verify, *Config, *Lock, *Read, *ReadID, *ReadCfg;
  // Display
  ui::Action *CodeBuffer, *DataBuffer, *ConfigWindow, *DeviceMessage;
  // Tools
  ui::Action *Settings, *ProgrammerMessage, *BackCheckProgrammer, *IC_Tester;
  // Help
  ui::Action* Manual;
  // tool bar
  ui::Action *ToolOpen, *ToolSave, *ToolSelType, *ToolErase, *ToolBlank, *ToolWrite, *ToolVerify, *ToolWriteCfg,
      *ToolReadCfg, *ToolLock, *ToolRead, *ToolReadMID, *ToolChina;

  ui::MenuBar* ActionMainMenuBar1;
  ui::ToolBar* ActionToolBar1;
  ui::PopupMenu* PopupMenu1;

  // ---- left: run and settings lists
  ui::PageControl* PageControl2;
  ui::TabSheet *TabSheet001, *TabSheet002;
  ui::CheckListBox* CheckListBox1;  // operations of the "Go" sequence
  ui::Button *ButtonGo, *ButtonRun;
  ui::CheckListBox* CheckListBox2;  // "Pin-contact", "Power-test", "Enable beep", "Save project"

  // ---- right: buffer, configuration and placement
  ui::PageControl* PageControl1;
  ui::TabSheet *TabSheet1, *TabSheet2, *TabSheet3;
  // buffer tab
  ui::RichEdit* RichEdit1;  // hex pane
  ui::RichEdit* RichEdit3;  // fuse pane
  ui::RichEdit* RichEdit4;  // JEDEC text pane
  ui::RichEdit* RichEdit5;  // third text pane
  ui::ScrollBar* ScrollBar1;
  ui::Edit* Edit1;  // address hint beside the scroll bar
  ui::Panel* Panel1;
  ui::Button *ButtonCode, *ButtonData;
  ui::Edit* Edit2;  // sum
  ui::Edit* Edit3;  // caret address
  // configuration tab
  ui::Panel* suiImagePanel4;
  ui::Label *Label1, *Label2, *Label3, *Label4;
  ui::ComboBox *suiComboBoxCfg1, *suiComboBoxCfg2, *suiComboBoxCfg3, *suiComboBoxCfg4;
  ui::Panel* Panel3;
  ui::StringGrid* StringGrid1;  // configuration bits
  ui::Panel* Panelw;
  ui::StringGrid* StringGridWord;  // option words
  ui::Label* TypeName;
  ui::Label* Package;
  // placement tab
  ui::GroupBox* GroupBoxPar;
  ui::Image* Image3;
  ui::GroupBox* GroupBoxIsp;
  ui::Image* Image1;
  ui::Image* Image2;

  // ---- bottom
  ui::RichEdit* RichEdit2;  // log
  ui::StatusBar* StatusBar1;

  // ---- dialogs
  ui::OpenDialog* OpenDialog;
  ui::PrintDialog* PrintDialog1;
  ui::SaveDialog* SaveDialog1;  // data files: 1 binary, 2 Intel HEX, 3 JEDEC
  ui::SaveDialog* SaveDialogProject;
  ui::OpenDialog* OpenDialogProject;

  // ---- members besides the components
  std::string dataFilePath = "No";
  std::string projectPath = "No";
  std::string loadExtension;       // upper-case extension of the file being loaded
  std::string deviceDialogText;    // written by the device dialog, read by nothing
  int32_t bufferSum = 0;
  int32_t loadOffset = 0;          // buffer index of file address 0 (of the first byte of a binary file)
  int32_t lastLoadedIndex = 0;     // highest buffer index written by the last data-file load
  int wheelRest = 0;               // the part of a wheel notch not yet scrolled

  // ---- buffer tab events (app/buffer_view.cpp)
  void RichEdit1KeyDown(int& key, ui::ShiftState shift);
  void RichEdit1KeyPress(char& key);
  void RichEdit1SelectionChange();
  void ScrollBar1Change();
  void ScrollBar1MouseLeave();
  void ScrollBar1EndScroll();
  void RichEdit1MouseWheel(int wheelDelta, bool& handled);
  void CodeBufferExecute();
  void DataBufferExecute();
  void CopyExecute();
  void PrintExecute();

  // ---- fuse pane and JEDEC text pane events (app/jedec_fuse_map.cpp, app/large_pld_file.cpp)
  void RichEdit3KeyPress(char& key);
  void RichEdit3SelectionChange();
  void RichEdit4SelectionChange();

  // ---- data-file saving (app/data_file_saving.cpp): actions Save and ToolSave
  void ToolSaveExecute();

  // The choice list for a number: lists 2, 3, 4 for those numbers, list 1 otherwise.
  ui::ComboBox* GetChoiceCombo(int number);

  // ---- event handlers of the configuration tab (app/config_grid.cpp)
  void StringGrid1MouseDown(ui::MouseButton button, ui::ShiftState shift, int x, int y);
  void StringGrid1KeyDown(int& key, ui::ShiftState shift);
  void StringGridWordKeyUp(int& key, ui::ShiftState shift);
  void suiComboBoxCfg1Change();  // shared by the four choice lists

  // ---- start-up (app/program_start.cpp): the steps that follow construction;
  // the program entry runs them right after building the window
  void StartUp(const ProgramStart& start);

  // The log pane gives way when the window is made lower than its size as made
  // (kMainFormHeight), down to kLogPaneMinHeight; the pages keep their height.
  void FitLogPane();
  // The configuration page takes the height its tab gives it: the chip's name
  // and package stand on the page's last line, and the configuration grid and
  // the option-word table reach down to just above it, scrolling the rows they
  // cannot show at once.
  void FitConfigPage();

  // ---- language (app/main_language.cpp)
  // Re-captions the window for languageFlag (bit 0 only is kept).
  void ApplyMainFormLanguage();
  // Toggles the language, re-captions the window and clears the log.
  void ToolChinaExecute();

  // ---- buffer tools (app/buffer_tools.cpp)
  void FillExecute();
  void CheckSumExecute();
  void SearchExecute();
  void LoadDataExecute();

  // ---- device dialog (app/sel_type.cpp)
  void SelTypeExecute();
  // ---- device tree (app/sel_type_tree.cpp): actions SelTree and ToolSelType
  void ToolSelTypeExecute();

  // ---- projects and recent files (app/project_files.cpp)
  void OpenPrjExecute();
  void SavePrjExecute();
  void ClosePrjExecute();
  void Nf1Execute();
  void Nf2Execute();
  void Nf3Execute();
  void Nf4Execute();
  void ReopenExecute();

  // ---- run control (app/run_control.cpp); tool bar and menu actions share a handler
  void ToolEraseExecute();
  void EraseExecute();  // the menu's Erase: the same sequence
  void ToolBlankExecute();
  void ToolWriteExecute();
  void ToolVerifyExecute();
  void ToolWriteCfgExecute();
  void ToolLockExecute();
  void ToolReadExecute();
  void ToolReadMIDExecute();
  void ToolReadCfgExecute();
  void ButtonGoClick();
  void ButtonRunClick();  // chip after chip until the wait for a chip ends

  // ---- shut-down (app/start_file.cpp)
  // The close handler: the screen project when "Save project" is ticked, then
  // the start-up settings file.
  void FormClose();
  // The current state as the screen project, naming the chip only when one is
  // bound and named. Where it cannot be written the user is told (the file,
  // why where known), and the older one stays as it was.
  void WriteScreenProject();
  // The Exit action: closes the window, which runs the close handler.
  void ExitQelExecute();

  // ---- dialogs, tools and information (app/main_actions.cpp)
  void ToolOpenExecute();  // actions Open and ToolOpen
  void BackCheckProgrammerExecute();
  void SettingsExecute();
  void IC_TesterExecute();
  void ProgrammerMessageExecute();
  void ManualExecute();
  // Item 0 ("Pin-contact") of the settings list sets pinCheckEnabled and the
  // settings window's box.
  void CheckListBox2ClickCheck();

 private:
  void ConnectBufferTabEvents();  // app/buffer_view.cpp
  void ConnectJedecPaneEvents();  // app/jedec_fuse_map.cpp
  void BuildMenus();
  void BuildLeftPages();
  void BuildBufferTab();
  void BuildConfigTab();
  void BuildPlacementTab();
  void ConnectConfigTabHandlers();
  void ConnectRunControlHandlers();
  void ConnectProjectHandlers();  // app/project_files.cpp
  void ConnectMainActions();  // app/main_actions.cpp
};

extern TMainForm* MainForm;
