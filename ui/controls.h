#pragma once
// One small class per kind of control the program uses.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas.h"
#include "ui/component.h"

namespace ui {

// Calls `line` with each line of a text as a text pane takes it: the text split
// at its line feeds, a carriage return before a line feed or at the end
// dropped; an empty text is one empty line.
void ForEachTextLine(std::string_view text, const std::function<void(std::string_view line)>& line);

using Event = std::function<void()>;
using KeyEvent = std::function<void(int& key, ShiftState shift)>;
using KeyPressEvent = std::function<void(char& key)>;
using MouseEvent = std::function<void(MouseButton button, ShiftState shift, int x, int y)>;
// A turn of the mouse wheel: 120 a notch, above 0 away from the user. The
// handler sets handled when it acted on it.
using MouseWheelEvent = std::function<void(int wheelDelta, bool& handled)>;

// ---------------------------------------------------------------- windows

class Form : public Component {
 public:
  explicit Form(std::string name);
  ~Form() override;

  // Shows the form modally and returns its modal result. OnShow runs first and
  // OnClose after the modal loop ends.
  int ShowModal();
  // Shows the form modelessly (OnShow runs); Close hides it, runs OnClose and
  // then tells the backend that the form is closed.
  void ShowForm();
  void Close();
  // The user closed the window by its frame: the modal result becomes mrCancel
  // unless OnCloseByFrame says otherwise, then Close.
  void CloseByFrame();

  int GetModalResult() const { return modalResult_; }
  // A non-zero result ends a running modal loop.
  void SetModalResult(int result);
  bool ShowingModal() const { return showingModal_; }
  // The modal loop ends once a result is set or the frame was closed.
  bool ModalLoopDone() const { return modalResult_ != mrNone || closeRequested_; }

  bool stayOnTop = false;
  bool centred = true;
  int maxWidth = 0;  // the widest the user may make the window (0: no limit)
  int minWidth = 0;  // the narrowest and the lowest the user may make it (0: no limit)
  int minHeight = 0;
  bool toolWindow = false;
  bool showOnTaskBar = false;
  // A splash window: no frame, no title bar and no buttons of its own.
  bool splash = false;

  Event OnShow;
  Event OnClose;
  Event OnActivate;
  Event OnDeactivate;
  // Returns the modal result a frame close stands for (default mrCancel).
  std::function<int()> OnCloseByFrame;

  // The window lost activation (another window was activated).
  void Deactivate();

  // The user (or the window system) gave the window another size; Width and
  // Height already hold it. Runs OnResize.
  void Resized() {
    if (OnResize) OnResize();
  }
  Event OnResize;

  // The user double-clicked the window's background.
  void DoubleClick() {
    if (OnDblClick) OnDblClick();
  }
  Event OnDblClick;

 private:
  friend class SplashesAside;
  int modalResult_ = mrNone;
  bool showingModal_ = false;
  bool closeRequested_ = false;
  bool steppedAside_ = false;  // a splash hidden while a box is up
};

// While a message box or a modal window is up, no splash window stands in front
// of it: every splash form shown steps aside (hidden, its OnClose not run) for the
// life of this object and is shown again afterwards, unless it was closed or
// destroyed meanwhile. Message boxes and modal forms open inside one.
class SplashesAside {
 public:
  SplashesAside();
  ~SplashesAside();
  SplashesAside(const SplashesAside&) = delete;
  SplashesAside& operator=(const SplashesAside&) = delete;

 private:
  std::vector<Form*> hidden_;
};

// ---------------------------------------------------------------- simple controls

class Button : public Component {
 public:
  explicit Button(std::string name) : Component(std::move(name), Kind::Button) {}
  // Runs OnClick; a button with a modal result then sets it on its form.
  void Click();
  int modalResult = mrNone;
  bool isDefault = false;
  bool isCancel = false;
  Event OnClick;
};

class Label : public Component {
 public:
  explicit Label(std::string name) : Component(std::move(name), Kind::Label) {}
  // The colour of the caption's letters (kClDefault: the platform's text colour).
  uint32_t FontColor() const { return fontColor_; }
  void SetFontColor(uint32_t color);
  // Whether a caption wider than the label goes on in further lines, broken
  // where words part (at blanks, between Chinese characters); otherwise it is
  // one line, cut at the label's edge.
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wrap);

 private:
  uint32_t fontColor_ = kClDefault;
  bool wordWrap_ = false;
};

class Edit : public Component {
 public:
  explicit Edit(std::string name) : Component(std::move(name), Kind::Edit) {}
  const std::string& Text() const { return text_; }
  // Sets the text and runs OnChange when it differs.
  void SetText(std::string text);
  bool readOnly = false;
  int maxLength = 0;
  Event OnChange;
  KeyPressEvent OnKeyPress;
  KeyEvent OnKeyUp;
  // The user typed a character: OnKeyPress may change it or swallow it (0).
  // Returns the character the control then takes.
  char KeyPress(char key);
  // The input focus left the edit.
  void Exit() {
    if (OnExit) OnExit();
  }
  Event OnExit;
  // The user released a key (after the text took what it typed): runs OnKeyUp.
  void KeyUp(int key, ShiftState shift = 0);
  // A user's typing as a whole: each character is pressed (OnKeyPress), added
  // to the text when taken, and released (OnKeyUp).
  void Type(const std::string& text);

 private:
  std::string text_;
};

class CheckBox : public Component {
 public:
  explicit CheckBox(std::string name) : Component(std::move(name), Kind::CheckBox) {}
  bool Checked() const { return checked_; }
  // Sets the state; runs OnClick when it changes, as the platform does.
  void SetChecked(bool checked);
  // The user clicked: toggles the state.
  void Click() { SetChecked(!checked_); }
  Event OnClick;

 private:
  bool checked_ = false;
};

// A control with a list of text items and one selected index (-1: none).
class ItemsControl : public Component {
 public:
  ItemsControl(std::string name, Kind kind) : Component(std::move(name), kind) {}
  const std::vector<std::string>& Items() const { return items_; }
  int ItemCount() const { return static_cast<int>(items_.size()); }
  const std::string& Item(int index) const { return items_.at(index); }
  void SetItems(std::vector<std::string> items);
  void AddItem(std::string item);
  void SetItem(int index, std::string item);
  void ClearItems();
  int ItemIndex() const { return itemIndex_; }
  // Programmatic selection; out-of-range values select nothing. No event runs.
  void SetItemIndex(int index);

 protected:
  virtual void ItemsReset() {}

 private:
  std::vector<std::string> items_;
  int itemIndex_ = -1;
};

class RadioGroup : public ItemsControl {
 public:
  explicit RadioGroup(std::string name) : ItemsControl(std::move(name), Kind::RadioGroup) {}
  // The user picked an item: selects it and runs OnClick.
  void Choose(int index);
  int columns = 1;
  Event OnClick;
};

class ListBox : public ItemsControl {
 public:
  explicit ListBox(std::string name) : ItemsControl(std::move(name), Kind::ListBox) {}
  void Choose(int index);  // selects and runs OnClick
  void DoubleClick(int index);  // selects, runs OnClick then OnDblClick
  Event OnClick;
  Event OnDblClick;
};

class ComboBox : public ItemsControl {
 public:
  explicit ComboBox(std::string name) : ItemsControl(std::move(name), Kind::ComboBox) {}
  // The selected item's text, or the typed text of an editable box.
  std::string Text() const;
  void SetText(std::string text);
  void Choose(int index);  // the user picked an item: selects it and runs OnChange
  bool dropDownList = true;
  Event OnChange;

 private:
  std::string text_;
};

class CheckListBox : public ItemsControl {
 public:
  explicit CheckListBox(std::string name) : ItemsControl(std::move(name), Kind::CheckListBox) {}
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);  // programmatic, no event
  // The user clicked the box of an item: toggles it, makes it current and runs OnClickCheck.
  void ClickCheck(int index);
  // The user clicked an item's text: selects it and runs OnClick.
  void Choose(int index);
  Event OnClickCheck;
  Event OnClick;

 protected:
  void ItemsReset() override;

 private:
  std::vector<bool> checked_;
};

class ScrollBar : public Component {
 public:
  explicit ScrollBar(std::string name) : Component(std::move(name), Kind::ScrollBar) {}
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMax(int max);
  void SetMin(int min);
  // Clamps into [Min, Max]; runs OnChange when the position changes.
  void SetPosition(int position);
  bool vertical = true;
  int largeChange = 16;
  Event OnChange;
  Event OnMouseLeave;
  // The user's scrolling with the bar ended (the mouse let go of it).
  Event OnEndScroll;
  // The mouse left the bar.
  void MouseLeave();
  // True while the user holds the bar with the mouse (its thumb, an arrow or
  // the track): the position changes then come from the user's scrolling.
  bool Tracking() const { return tracking_; }
  // The user pressed on the bar; let go of it (OnEndScroll runs).
  void BeginTracking() { tracking_ = true; }
  void EndTracking();

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  bool tracking_ = false;
};

class ProgressBar : public Component {
 public:
  explicit ProgressBar(std::string name) : Component(std::move(name), Kind::ProgressBar) {}
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMax(int max);
  void SetMin(int min);
  void SetPosition(int position);  // kept inside [Min, Max]
  bool marquee = false;

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

class StatusBar : public Component {
 public:
  explicit StatusBar(std::string name) : Component(std::move(name), Kind::StatusBar) {}
  const std::string& SimpleText() const { return Caption(); }
  void SetSimpleText(std::string text) { SetCaption(std::move(text)); }
};

// ---------------------------------------------------------------- grid

class StringGrid : public Component {
 public:
  explicit StringGrid(std::string name) : Component(std::move(name), Kind::StringGrid) {}
  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  void SetColCount(int count);
  void SetRowCount(int count);
  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);
  int Row() const { return row_; }
  int Col() const { return col_; }
  void SetCurrent(int col, int row);
  // Scrolls the grid so that the row is the first one shown (columns from the
  // first on); each call scrolls, also to the row asked for last time.
  void SetTopRow(int row);
  int TopRow() const { return topRow_; }
  // How many times SetTopRow was called: the renderer scrolls once for each.
  unsigned TopRowRequests() const { return topRowRequests_; }
  int fixedCols = 1;
  int fixedRows = 1;
  bool editable = false;
  std::vector<int> colWidths;

  // The user pressed a mouse button on a cell: it becomes current, then OnMouseDown.
  void MouseDownOnCell(int col, int row, MouseButton button = MouseButton::Left);
  // The user pressed and released a key on the current cell.
  void KeyDown(int key, ShiftState shift = 0);
  void KeyUp(int key, ShiftState shift = 0);
  // The user typed a text into a cell of an editable grid (then a key release).
  void TypeIntoCell(int col, int row, std::string text);

  MouseEvent OnMouseDown;
  KeyEvent OnKeyDown;
  KeyEvent OnKeyUp;

 private:
  int colCount_ = 5;
  int rowCount_ = 5;
  int row_ = 1;
  int col_ = 1;
  int topRow_ = 0;
  unsigned topRowRequests_ = 0;
  std::vector<std::vector<std::string>> cells_;  // [row][col]
};

// ---------------------------------------------------------------- rich text

// A multi-line text pane with coloured characters, a caret as line and column
// (byte offsets into the UTF-8 line) and a selection.
class RichEdit : public Component {
 public:
  explicit RichEdit(std::string name) : Component(std::move(name), Kind::RichEdit) {}

  struct ColorRun {
    int start;  // byte offset where the colour begins; it runs to the next run
    uint32_t color;
  };
  struct Line {
    std::string text;
    std::vector<ColorRun> runs;  // never empty for a stored line
  };
  struct Position {
    int line = 0;
    int column = 0;
  };

  int LineCount() const { return static_cast<int>(lines_.size()); }
  const std::string& LineText(int line) const { return lines_.at(line).text; }
  std::vector<std::string> LineTexts() const;
  const Line& LineAt(int line) const { return lines_.at(line); }
  uint32_t ColorAt(int line, int column) const;
  std::string Text() const;  // lines joined by "\n"

  void Clear();
  // The colour new text takes (the selection attributes of the platform).
  uint32_t SelColor() const { return selColor_; }
  void SetSelColor(uint32_t color) { selColor_ = color; }
  // Appends a line in the current colour; a text with line feeds adds several.
  // The pane then shows its last line (a log follows what it adds); the caret
  // and the selection stay where they are.
  void AddLine(const std::string& text);
  // How many times AddLine appended: the renderer scrolls the pane to its last
  // line once for each. Replacing the lines (SetLines, SetText) is no append.
  unsigned Appends() const { return appends_; }
  // Replaces all lines at once, in the current colour.
  void SetLines(std::vector<std::string> lines);
  void SetText(const std::string& text);
  // Overwrites `length` bytes at (line, column) with `text` in the current colour;
  // sets the modified mark.
  void ReplaceText(int line, int column, int length, const std::string& text);
  // The modified mark: set when text is changed in place; only the program clears it.
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  Position Caret() const { return caret_; }
  // Moves the caret (clamped to the text) and empties the selection.
  void SetCaret(int line, int column);
  // Selects from the anchor to the caret.
  void SetSelection(Position anchor, Position caret);
  Position SelectionAnchor() const { return anchor_; }
  bool HasSelection() const;
  std::string SelectedText() const;

  bool readOnly = false;
  bool plainText = true;
  bool wordWrap = false;
  bool hideSelection = false;

  // User input: a key goes to OnKeyDown and, when it was not consumed (set to
  // 0), moves the caret; a typed character goes to OnKeyPress.
  void KeyDown(int key, ShiftState shift = 0);
  void KeyPress(char key);
  // The user placed the caret with the mouse.
  void ClickAt(int line, int column);
  // The user turned the mouse wheel over the pane; true when OnMouseWheel acted
  // on it (else the pane scrolls its own text).
  bool MouseWheel(int wheelDelta);

  KeyEvent OnKeyDown;
  KeyPressEvent OnKeyPress;
  Event OnSelectionChange;
  MouseWheelEvent OnMouseWheel;

  // Sends the text to the printer through the backend.
  void Print(const std::string& title);

 private:
  Position Clamp(Position position) const;
  void SelectionChanged();
  // Adds the lines of a text at the end, in the current colour.
  void PushLines(const std::string& text);

  std::vector<Line> lines_;
  uint32_t selColor_ = kClBlack;
  Position caret_;
  Position anchor_;
  bool modified_ = false;
  unsigned appends_ = 0;
};

// ---------------------------------------------------------------- tree

class TreeNode {
 public:
  TreeNode(TreeNode* parent, std::string text) : parent_(parent), text_(std::move(text)) {}
  TreeNode* Parent() const { return parent_; }
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  const std::vector<std::unique_ptr<TreeNode>>& Children() const { return children_; }
  TreeNode* AddChild(std::string text);
  void DeleteChildren() { children_.clear(); }
  // Orders the children by their texts, letter case aside (then byte order).
  void SortChildren();
  // Whether the node lies below this one.
  bool IsAncestorOf(const TreeNode* node) const;
  int Level() const;
  int data = 0;
  bool expanded = false;
  // Offers expansion while the node has no children yet (the program adds them
  // when the node is expanded).
  bool hasChildren = false;

 private:
  TreeNode* parent_;
  std::string text_;
  std::vector<std::unique_ptr<TreeNode>> children_;
};

class TreeView : public Component {
 public:
  explicit TreeView(std::string name) : Component(std::move(name), Kind::TreeView) {}
  const std::vector<std::unique_ptr<TreeNode>>& Roots() const { return roots_; }
  TreeNode* AddRoot(std::string text);
  TreeNode* AddChild(TreeNode* parent, std::string text);
  void Clear();
  // Call after building or editing nodes so the renderer shows them.
  void NodesChanged() { Changed(Property::Items); }
  // Removes the node's children; a selected child leaves nothing selected.
  void DeleteChildren(TreeNode* node);
  void SortChildren(TreeNode* node);
  TreeNode* Selected() const { return selected_; }
  // Selects a node and runs OnChange.
  void Select(TreeNode* node);
  void DoubleClick(TreeNode* node);  // selects, then OnDblClick
  // Expands a node and runs OnExpanded. The renderer calls it when the user
  // opens a node; the program calls NodesChanged afterwards so the renderer
  // shows a node it opened.
  void Expand(TreeNode* node);
  Event OnChange;
  Event OnDblClick;
  std::function<void(TreeNode* node)> OnExpanded;

 private:
  std::vector<std::unique_ptr<TreeNode>> roots_;
  TreeNode* selected_ = nullptr;
};

// ---------------------------------------------------------------- containers

class Panel : public Component {
 public:
  explicit Panel(std::string name) : Component(std::move(name), Kind::Panel) {}
};

class GroupBox : public Component {
 public:
  explicit GroupBox(std::string name) : Component(std::move(name), Kind::GroupBox) {}
};

class TabSheet : public Component {
 public:
  explicit TabSheet(std::string name) : Component(std::move(name), Kind::TabSheet) {}
  bool tabVisible = true;
  // The page got another size (its Width and Height already hold it): runs OnResize.
  void Resized() {
    if (OnResize) OnResize();
  }
  Event OnResize;
};

class PageControl : public Component {
 public:
  explicit PageControl(std::string name) : Component(std::move(name), Kind::PageControl) {}
  TabSheet* AddPage(std::string name);
  TabSheet* ActivePage() const { return active_; }
  // Brings a page to the front; runs OnChange when the page changes.
  void SetActivePage(TabSheet* page);
  Event OnChange;

 private:
  TabSheet* active_ = nullptr;
};

// ---------------------------------------------------------------- pictures

class Image : public Component {
 public:
  explicit Image(std::string name) : Component(std::move(name), Kind::Image) {}
  Bitmap& Picture() { return picture_; }
  const Bitmap& Picture() const { return picture_; }
  // The canvas draws into the picture; it is sized to the control when empty.
  Canvas& GetCanvas();
  // Call after drawing so the renderer shows the new pixels.
  void PictureChanged() { Changed(Property::Pixels); }
  void ClearPicture();
  bool stretch = false;

 private:
  Bitmap picture_;
  std::unique_ptr<Canvas> canvas_;
};

// ---------------------------------------------------------------- timers and actions

class Timer : public Component {
 public:
  explicit Timer(std::string name) : Component(std::move(name), Kind::Timer) { SetVisible(false); }
  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);
  bool Running() const { return running_; }
  // The timer's Enabled: a running timer fires OnTimer every interval.
  void SetRunning(bool running);
  // One tick: runs OnTimer when the timer is running.
  void Fire();
  Event OnTimer;

 private:
  int interval_ = 1000;
  bool running_ = false;
};

class ActionList : public Component {
 public:
  explicit ActionList(std::string name) : Component(std::move(name), Kind::ActionList) {
    SetVisible(false);
  }
};

class Action : public Component {
 public:
  explicit Action(std::string name) : Component(std::move(name), Kind::Action) {}
  // Runs OnExecute when the action is enabled; returns whether it ran.
  bool Execute();
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  std::string shortcut;
  int imageIndex = -1;
  Event OnExecute;

 private:
  bool checked_ = false;
};

// A menu entry: shows its action (caption, enabled, visible) or its own caption,
// and may hold sub-entries.
class MenuItem : public Component {
 public:
  MenuItem(std::string name, Action* action = nullptr)
      : Component(std::move(name), Kind::MenuItem), action(action) {}
  Action* action;
  // The letter (A to Z) that opens a menu-bar entry with Alt: shown underlined
  // in its caption, or after the caption in brackets when the caption does not
  // hold it (a Chinese title). 0: none.
  char accessKey = 0;
  MenuItem* AddItem(std::string name, Action* itemAction = nullptr);
  // The user chose the entry.
  void Choose();
  Event OnClick;
};

class MenuBar : public Component {
 public:
  explicit MenuBar(std::string name) : Component(std::move(name), Kind::MenuBar) {}
  MenuItem* AddMenu(std::string name, Action* action = nullptr);
};

class PopupMenu : public Component {
 public:
  explicit PopupMenu(std::string name) : Component(std::move(name), Kind::PopupMenu) {}
  MenuItem* AddItem(std::string name, Action* action = nullptr);
};

class ToolButton : public Component {
 public:
  ToolButton(std::string name, Action* action)
      : Component(std::move(name), Kind::ToolButton), action(action) {}
  Action* action;
  void Click() {
    if (action) action->Execute();
  }
};

class ToolBar : public Component {
 public:
  explicit ToolBar(std::string name) : Component(std::move(name), Kind::ToolBar) {}
  ToolButton* AddButton(Action* action);
};

// ---------------------------------------------------------------- dialogs

class FileDialog : public Component {
 public:
  FileDialog(std::string name, Kind kind) : Component(std::move(name), kind) { SetVisible(false); }
  // "text|pattern|text|pattern..." as the platform's dialogs take it.
  std::string filter;
  int filterIndex = 1;
  std::string fileName;
  std::string initialDir;
  std::string defaultExt;
  std::string title;
  // Shows the dialog through the backend; true when the user chose a file
  // (fileName holds it), false on cancel (fileName and filterIndex unchanged).
  // A save dialog asks first when the choice would replace a file.
  bool Execute();
};

class OpenDialog : public FileDialog {
 public:
  explicit OpenDialog(std::string name) : FileDialog(std::move(name), Kind::OpenDialog) {}
};

// A save dialog asks before the file it names is replaced: "No" opens the
// dialog again on the chosen name, where the user may choose another or cancel.
class SaveDialog : public FileDialog {
 public:
  explicit SaveDialog(std::string name) : FileDialog(std::move(name), Kind::SaveDialog) {}
  // The file the chosen name and type will be written to, when the program
  // writes another (a type's extension put on the name); empty when nothing
  // will be written. Unset: the chosen name itself.
  std::function<std::string(const SaveDialog&)> OnFileToWrite;
  // The file the choice will write, as OnFileToWrite tells.
  std::string FileToWrite() const { return OnFileToWrite ? OnFileToWrite(*this) : fileName; }
};

class PrintDialog : public Component {
 public:
  explicit PrintDialog(std::string name) : Component(std::move(name), Kind::PrintDialog) {
    SetVisible(false);
  }
  bool Execute();  // true on OK
};

}  // namespace ui
