/*
 * Gives forms, controls, menus and dialogs their behaviour: state changes, event handlers and
 * calls to the backend. Methods that stand for a user's action, such as Choose or Type, usually go
 * through a setter, which reports the change with Changed, and then run the handler if one is set.
 * Some setters raise the event themselves (Edit::SetText, CheckBox::SetChecked,
 * ScrollBar::SetPosition), while SetItemIndex leaves that to its callers. Forms share a list of
 * live forms, through which splash windows are hidden while a modal form is up. Modal loops,
 * dialogs, timers and printing are handed to CurrentBackend().
 */
#include "ui/controls.h"

#include <algorithm>

#include "platform/letter_case.h"
#include "platform/paths.h"
#include "ui/backend.h"

namespace ui {

// ---------------------------------------------------------------- Form

namespace {

// Every form alive, so that splash windows can be found and stepped aside.
// Never destroyed: forms in static storage may still leave it at exit.
std::vector<Form*>& LiveForms() {
  static auto* forms = new std::vector<Form*>;
  return *forms;
}

// Compares addresses without following the pointer, so it may be asked about a form that has
// already been destroyed.
bool Alive(const Form* form) {
  const std::vector<Form*>& forms = LiveForms();
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

}  // namespace

// Components start visible, but a form stays hidden until ShowModal or ShowForm.
Form::Form(std::string name) : Component(std::move(name), Kind::Form) {
  SetVisible(false);
  LiveForms().push_back(this);
}

Form::~Form() {
  std::vector<Form*>& forms = LiveForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

// Instances can nest: a splash hidden by an outer one is no longer visible, so an inner one does
// not record it and leaves its return to the outer one.
SplashesAside::SplashesAside() {
  // Works on a copy, because a form created or destroyed during the backend call would change the
  // live list under the loop.
  const std::vector<Form*> forms = LiveForms();
  for (Form* form : forms) {
    if (!form->splash || !form->Visible()) continue;
    form->SetVisible(false);
    // Marks the form as hidden on this object's behalf. ShowForm and Close clear the mark, which
    // cancels the return in the destructor.
    form->steppedAside_ = true;
    CurrentBackend().FormVisibilityChanged(*form);
    hidden_.push_back(form);
  }
}

SplashesAside::~SplashesAside() {
  for (Form* form : hidden_) {
    // A splash closed or shown again meanwhile stays as it is.
    if (!Alive(form) || !form->steppedAside_) continue;
    form->steppedAside_ = false;
    if (form->Visible()) continue;
    form->SetVisible(true);
    CurrentBackend().FormVisibilityChanged(*form);
  }
}

// Returns once the modal loop has ended. The old result is reset before OnShow, so that a result
// set by that handler counts. modalResult_ is read after OnClose, so that handler can still change
// what is returned. The splashes come back last, when aside goes out of scope.
int Form::ShowModal() {
  const SplashesAside aside;
  modalResult_ = mrNone;
  closeRequested_ = false;
  showingModal_ = true;
  SetVisible(true);
  if (OnShow) OnShow();
  // If OnShow has already ended the form, for example by setting a result, the loop is not
  // entered.
  if (!ModalLoopDone()) CurrentBackend().RunModal(*this);
  showingModal_ = false;
  SetVisible(false);
  if (OnClose) OnClose();
  return modalResult_;
}

// The backend is told even when the form was already visible, but OnShow runs only when it was
// hidden before.
void Form::ShowForm() {
  steppedAside_ = false;
  bool wasVisible = Visible();
  SetVisible(true);
  CurrentBackend().FormVisibilityChanged(*this);
  if (!wasVisible && OnShow) OnShow();
}

// A modal form is not hidden here: a result ends its loop, and ShowModal then hides it and runs
// OnClose. A result already set is kept; otherwise it becomes mrCancel. Closing a form that is
// hidden and not stepped aside does nothing.
void Form::Close() {
  if (showingModal_) {
    if (modalResult_ == mrNone) SetModalResult(mrCancel);
    return;
  }
  if (steppedAside_) {
    // Hidden already while a box is up: it closes and does not come back.
    steppedAside_ = false;
    if (OnClose) OnClose();
    CurrentBackend().FormClosed(*this);
    return;
  }
  if (!Visible()) return;
  SetVisible(false);
  CurrentBackend().FormVisibilityChanged(*this);
  if (OnClose) OnClose();
  CurrentBackend().FormClosed(*this);
}

// OnCloseByFrame supplies the result, with mrCancel when there is no handler. On a form that is
// not modal the handler still runs, but its result is not used and the form closes.
void Form::CloseByFrame() {
  int result = OnCloseByFrame ? OnCloseByFrame() : static_cast<int>(mrCancel);
  if (showingModal_) {
    // The loop ends with the frame's result, even when that result is 0.
    modalResult_ = result;
    closeRequested_ = true;
    Changed(Property::Value);
    return;
  }
  Close();
}

void Form::SetModalResult(int result) {
  modalResult_ = result;
  Changed(Property::Value);
}

void Form::Deactivate() {
  if (OnDeactivate) OnDeactivate();
}

// ---------------------------------------------------------------- simple controls

void Label::SetFontColor(uint32_t color) {
  if (fontColor_ == color) return;
  fontColor_ = color;
  Changed(Property::Font);
}

void Label::SetWordWrap(bool wrap) {
  if (wordWrap_ == wrap) return;
  wordWrap_ = wrap;
  Changed(Property::Other);
}

void Button::Click() {
  if (!Enabled()) return;
  if (OnClick) OnClick();
  // Read after OnClick, so a handler can set modalResult to mrNone to keep the dialog open. The
  // handler must not destroy the button, which is still used here.
  if (modalResult != mrNone) {
    if (Form* form = OwningForm()) form->SetModalResult(modalResult);
  }
}

// OnChange also runs when program code sets the text. The equality test ends the recursion when a
// handler sets the same text again.
void Edit::SetText(std::string text) {
  if (text_ == text) return;
  text_ = std::move(text);
  Changed(Property::Text);
  if (OnChange) OnChange();
}

char Edit::KeyPress(char key) {
  if (OnKeyPress) OnKeyPress(key);
  return key;
}

void Edit::KeyUp(int key, ShiftState shift) {
  if (OnKeyUp) OnKeyUp(key, shift);
}

// Sends the text byte by byte through KeyPress, SetText and KeyUp, so handlers see it grow at its
// end. A key that comes back as 0 is dropped, though KeyUp still runs for it. maxLength counts
// bytes, and 0 or less means no limit: with a limit of 3, typing "abcd" into an empty box leaves
// "abc".
void Edit::Type(const std::string& text) {
  for (char typed : text) {
    const char taken = KeyPress(typed);
    if (taken != 0 && !readOnly && (maxLength <= 0 || static_cast<int>(Text().size()) < maxLength)) {
      SetText(Text() + taken);
    }
    // Key codes of letters are their capitals, so 'a' is reported as 65. The cast keeps bytes
    // above 127 from turning negative.
    KeyUp(static_cast<unsigned char>(platform::AsciiUpper(typed)));
  }
}

// Program code that changes the state raises OnClick too, just as a user's click does.
void CheckBox::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Changed(Property::Checked);
  if (OnClick) OnClick();
}

void ItemsControl::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  // The selection is kept by position: with three new items index 2 stays, while index 4 becomes
  // -1.
  if (itemIndex_ >= ItemCount()) itemIndex_ = -1;
  // Runs before the report, so that a CheckListBox has its marks matched to the new items when the
  // backend hears of them.
  ItemsReset();
  Changed(Property::Items);
}

void ItemsControl::AddItem(std::string item) {
  items_.push_back(std::move(item));
  ItemsReset();
  Changed(Property::Items);
}

void ItemsControl::SetItem(int index, std::string item) {
  // at() throws std::out_of_range for an index outside the list, unlike SetItemIndex, which turns
  // one into -1.
  items_.at(index) = std::move(item);
  Changed(Property::Items);
}

void ItemsControl::ClearItems() {
  items_.clear();
  itemIndex_ = -1;
  ItemsReset();
  Changed(Property::Items);
}

// An index outside the list means no selection (-1). No handler runs here; the Choose methods add
// that.
void ItemsControl::SetItemIndex(int index) {
  if (index < -1 || index >= ItemCount()) index = -1;
  if (itemIndex_ == index) return;
  itemIndex_ = index;
  Changed(Property::ItemIndex);
}

// OnClick runs even when the index was already selected or was out of range and cleared the
// selection.
void RadioGroup::Choose(int index) {
  SetItemIndex(index);
  if (OnClick) OnClick();
}

void ListBox::Choose(int index) {
  SetItemIndex(index);
  if (OnClick) OnClick();
}

// A double click includes a single one: OnClick runs first, then OnDblClick.
void ListBox::DoubleClick(int index) {
  Choose(index);
  if (OnDblClick) OnDblClick();
}

// A selected item takes precedence; text_ is returned only while no item is selected.
std::string ComboBox::Text() const {
  if (ItemIndex() >= 0) return Item(ItemIndex());
  return text_;
}

void ComboBox::SetText(std::string text) {
  text_ = std::move(text);
  Changed(Property::Text);
}

void ComboBox::Choose(int index) {
  SetItemIndex(index);
  if (OnChange) OnChange();
}

bool CheckListBox::Checked(int index) const {
  return index >= 0 && index < static_cast<int>(checked_.size()) && checked_[index];
}

// Changes the mark without OnClickCheck, which is raised by ClickCheck alone. An index outside the
// list is ignored.
void CheckListBox::SetChecked(int index, bool checked) {
  if (index < 0 || index >= static_cast<int>(checked_.size())) return;
  if (checked_[index] == checked) return;
  checked_[index] = checked;
  Changed(Property::Checked);
}

void CheckListBox::ClickCheck(int index) {
  if (index < 0 || index >= ItemCount()) return;
  SetItemIndex(index);
  SetChecked(index, !Checked(index));
  if (OnClickCheck) OnClickCheck();
}

void CheckListBox::Choose(int index) {
  SetItemIndex(index);
  if (OnClick) OnClick();
}

// Keeps checked_ as long as the item list. Marks belong to positions, not texts: added items start
// unchecked, and clearing the list drops all marks.
void CheckListBox::ItemsReset() { checked_.resize(Items().size(), false); }

// Keeps min_ <= max_, which std::clamp in SetPosition requires, by pulling the minimum down if
// needed. With range 5 to 10 and position 7, SetMax(3) makes the range 3 to 3 and moves the
// position to 3, which raises OnChange.
void ScrollBar::SetMax(int max) {
  max_ = max;
  if (min_ > max_) min_ = max_;
  Changed(Property::Value);
  if (position_ > max_) SetPosition(max_);
}

// Mirror of SetMax: with range 0 to 10, SetMin(12) raises the maximum to 12 and the position
// follows.
void ScrollBar::SetMin(int min) {
  min_ = min;
  if (max_ < min_) max_ = min_;
  Changed(Property::Value);
  if (position_ < min_) SetPosition(min_);
}

void ScrollBar::SetPosition(int position) {
  position = std::clamp(position, min_, max_);
  // Compared after clamping, so a push past the end is silent when already there: at 10 of 0 to
  // 10, SetPosition(15) raises nothing.
  if (position_ == position) return;
  position_ = position;
  Changed(Property::Value);
  if (OnChange) OnChange();
}

void ScrollBar::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave();
}

void ScrollBar::EndTracking() {
  if (!tracking_) return;
  // Cleared before the handler runs, so a nested call returns at once and OnEndScroll runs once
  // per drag.
  tracking_ = false;
  if (OnEndScroll) OnEndScroll();
}

void ProgressBar::SetMax(int max) {
  max_ = max;
  Changed(Property::Value);
}

void ProgressBar::SetMin(int min) {
  min_ = min;
  Changed(Property::Value);
}

void ProgressBar::SetPosition(int position) {
  // The setters above do not keep min_ <= max_, so std::clamp would not do here. This form is
  // defined for crossed limits too: with minimum 5 and maximum 3 the result is 5.
  position = std::max(min_, std::min(position, max_));
  if (position_ == position) return;
  position_ = position;
  Changed(Property::Value);
}

// ---------------------------------------------------------------- StringGrid

void StringGrid::SetColCount(int count) {
  colCount_ = std::max(count, 0);
  // Narrowing discards the cells cut off; widening again brings back empty ones.
  for (auto& row : cells_) row.resize(colCount_);
  Changed(Property::Cells);
}

void StringGrid::SetRowCount(int count) {
  rowCount_ = std::max(count, 0);
  // Rows are stored only as far as SetCell has needed them, so cells_ may be shorter than
  // rowCount_. This shrinks the storage but does not grow it.
  if (static_cast<int>(cells_.size()) > rowCount_) cells_.resize(rowCount_);
  Changed(Property::Cells);
}

// Cells outside the grid or not stored yet read as the shared empty string. A reference to a
// stored cell is good only until the grid's storage changes, so copy the text to keep it.
const std::string& StringGrid::Cell(int col, int row) const {
  static const std::string empty;
  if (row < 0 || row >= static_cast<int>(cells_.size())) return empty;
  const auto& cells = cells_[row];
  if (col < 0 || col >= static_cast<int>(cells.size())) return empty;
  return cells[col];
}

// Positions outside the grid are ignored. Storage grows on demand: in an empty grid of 3 columns
// and 8 rows, SetCell(1, 4, ...) creates rows 0 to 4 but gives cells to row 4 only.
void StringGrid::SetCell(int col, int row, std::string text) {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return;
  if (static_cast<int>(cells_.size()) <= row) cells_.resize(row + 1);
  auto& cells = cells_[row];
  if (static_cast<int>(cells.size()) < colCount_) cells.resize(colCount_);
  cells[col] = std::move(text);
  Changed(Property::Cells);
}

// The position is stored without a range check, so readers must allow for one outside the grid;
// Cell answers those with an empty string.
void StringGrid::SetCurrent(int col, int row) {
  col_ = col;
  row_ = row;
  Changed(Property::Caret);
}

void StringGrid::SetTopRow(int row) {
  topRow_ = std::max(row, 0);
  // Counted even when the row is the same, so that a repeated request can be told from no request.
  ++topRowRequests_;
  Changed(Property::Caret);
}

void StringGrid::MouseDownOnCell(int col, int row, MouseButton button) {
  SetCurrent(col, row);
  if (OnMouseDown) OnMouseDown(button, 0, 0, 0);
}

void StringGrid::KeyDown(int key, ShiftState shift) {
  if (OnKeyDown) OnKeyDown(key, shift);
}

void StringGrid::KeyUp(int key, ShiftState shift) {
  if (OnKeyUp) OnKeyUp(key, shift);
}

// The text is stored before the key event, so an OnKeyUp handler already reads the new cell. The
// event carries key 0, as no single key stands for the text.
void StringGrid::TypeIntoCell(int col, int row, std::string text) {
  SetCurrent(col, row);
  SetCell(col, row, std::move(text));
  KeyUp(0);
}

// ---------------------------------------------------------------- RichEdit

std::vector<std::string> RichEdit::LineTexts() const {
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const auto& line : lines_) texts.push_back(line.text);
  return texts;
}

// Runs are ordered by start, and the last one starting at or before the column decides. With black
// from 0 and red from 4, column 3 is black and column 4 red. A line without runs is black, and a
// line number out of range throws.
uint32_t RichEdit::ColorAt(int line, int column) const {
  const Line& l = lines_.at(line);
  uint32_t color = l.runs.empty() ? kClBlack : l.runs.front().color;
  for (const auto& run : l.runs) {
    if (run.start > column) break;
    color = run.color;
  }
  return color;
}

// Line breaks go between lines, with none at the end, so a box with no lines and one with a single
// empty line both give "".
std::string RichEdit::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) text += '\n';
    text += lines_[i].text;
  }
  return text;
}

void RichEdit::Clear() {
  lines_.clear();
  caret_ = anchor_ = Position{};
  Changed(Property::Lines);
}

// Splits at '\n' and drops one '\r' before it, so "a\r\nb\n" gives "a", "b" and "". Empty text
// still gives one empty line. The views point into text and last no longer than it does.
void ForEachTextLine(std::string_view text, const std::function<void(std::string_view line)>& line) {
  for (size_t begin = 0;;) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    std::string_view part = text.substr(begin, end - begin);
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    line(part);
    if (end == text.size()) break;
    begin = end + 1;
  }
}

// Does not report the change itself, so that AddLine and SetText can report once after all lines
// are in. Each line starts with a single run in the current selColor_.
void RichEdit::PushLines(const std::string& text) {
  ForEachTextLine(text, [this](std::string_view part) {
    lines_.push_back(Line{std::string(part), {ColorRun{0, selColor_}}});
  });
}

void RichEdit::AddLine(const std::string& text) {
  PushLines(text);
  ++appends_;
  Changed(Property::Lines);
}

// Unlike SetText, takes each string as one line without splitting it, and keeps the caret where it
// was if that place still exists.
void RichEdit::SetLines(std::vector<std::string> lines) {
  lines_.clear();
  lines_.reserve(lines.size());
  for (auto& text : lines) lines_.push_back(Line{std::move(text), {ColorRun{0, selColor_}}});
  caret_ = anchor_ = Clamp(caret_);
  Changed(Property::Lines);
}

void RichEdit::SetText(const std::string& text) {
  lines_.clear();
  // Without this test, empty text would leave one empty line instead of none.
  if (!text.empty()) PushLines(text);
  caret_ = anchor_ = Position{};
  Changed(Property::Lines);
}

// Replaces part of one line and gives the new text selColor_. Take "one two six", black from 0 and
// blue from 8, and put a red "three" over the 3 characters at 4: newEnd is 9 and shift is 2, so
// the runs become black 0, red 4, black 9, blue 10. The text must hold no line break, since it
// stays within this line.
void RichEdit::ReplaceText(int line, int column, int length, const std::string& text) {
  if (line < 0 || line >= LineCount() || column < 0 || length < 0) return;
  Line& l = lines_[line];
  if (column > static_cast<int>(l.text.size())) return;
  // Must be read before the text and runs change: it is the colour that resumes behind the
  // replacement.
  uint32_t after = ColorAt(line, column + length);
  l.text.replace(column, length, text);
  int newEnd = column + static_cast<int>(text.size());
  int shift = static_cast<int>(text.size()) - length;
  std::vector<ColorRun> runs;
  for (const auto& run : l.runs) {
    if (run.start < column) runs.push_back(run);
  }
  runs.push_back(ColorRun{column, selColor_});
  if (newEnd < static_cast<int>(l.text.size())) runs.push_back(ColorRun{newEnd, after});
  for (const auto& run : l.runs) {
    // A run starting exactly at the old end is left out, because the run made from after already
    // covers it.
    if (run.start > column + length) runs.push_back(ColorRun{run.start + shift, run.color});
  }
  l.runs = std::move(runs);
  modified_ = true;
  Changed(Property::Lines);
}

// The line is clamped first, since the column's limit depends on it. A column may equal the text's
// length, which is the place behind the last character.
RichEdit::Position RichEdit::Clamp(Position p) const {
  if (lines_.empty()) return Position{};
  p.line = std::clamp(p.line, 0, LineCount() - 1);
  p.column = std::clamp(p.column, 0, static_cast<int>(lines_[p.line].text.size()));
  return p;
}

void RichEdit::SetCaret(int line, int column) {
  caret_ = anchor_ = Clamp(Position{line, column});
  SelectionChanged();
}

// The anchor may lie behind the caret; SelectedText puts the two in order.
void RichEdit::SetSelection(Position anchor, Position caret) {
  anchor_ = Clamp(anchor);
  caret_ = Clamp(caret);
  SelectionChanged();
}

bool RichEdit::HasSelection() const {
  return anchor_.line != caret_.line || anchor_.column != caret_.column;
}

std::string RichEdit::SelectedText() const {
  if (!HasSelection()) return {};
  Position from = anchor_, to = caret_;
  if (to.line < from.line || (to.line == from.line && to.column < from.column)) std::swap(from, to);
  if (from.line == to.line) return lines_[from.line].text.substr(from.column, to.column - from.column);
  std::string text = lines_[from.line].text.substr(from.column);
  for (int i = from.line + 1; i < to.line; ++i) {
    text += '\n';
    text += lines_[i].text;
  }
  text += '\n';
  text.append(lines_[to.line].text, 0, to.column);
  return text;
}

void RichEdit::SelectionChanged() {
  Changed(Property::Caret);
  if (OnSelectionChange) OnSelectionChange();
}

// The handler runs before the caret is read, so a move it makes is the starting point for the key.
// Left and Right stay within the line, since Clamp limits the column. Up on the first line and
// Down on the last do nothing.
void RichEdit::KeyDown(int key, ShiftState shift) {
  if (OnKeyDown) OnKeyDown(key, shift);
  if (key == 0) return;
  Position p = caret_;
  switch (key) {
    case VkDown: ++p.line; break;
    case VkUp: --p.line; break;
    case VkLeft: --p.column; break;
    case VkRight: ++p.column; break;
    case VkHome: p.column = 0; break;
    // Far beyond a line's end; Clamp in SetCaret cuts it back to the text's length.
    case VkEnd: p.column = 1 << 30; break;
    default: return;
  }
  if (p.line < 0 || p.line >= LineCount()) return;
  SetCaret(p.line, p.column);
}

void RichEdit::KeyPress(char key) {
  if (OnKeyPress) OnKeyPress(key);
}

void RichEdit::ClickAt(int line, int column) { SetCaret(line, column); }

bool RichEdit::MouseWheel(int wheelDelta) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(wheelDelta, handled);
  return handled;
}

void RichEdit::Print(const std::string& title) { CurrentBackend().PrintText(*this, title); }

// ---------------------------------------------------------------- TreeView

TreeNode* TreeNode::AddChild(std::string text) {
  // The parent owns the node. It lives on the heap, so the returned pointer stays good while the
  // vector grows or is sorted.
  children_.push_back(std::make_unique<TreeNode>(this, std::move(text)));
  return children_.back().get();
}

// Sorts direct children only, not deeper levels. Equal texts keep their order.
void TreeNode::SortChildren() {
  std::stable_sort(children_.begin(), children_.end(), [](const auto& a, const auto& b) {
    return platform::SortsBeforeIgnoringCase(a->Text(), b->Text());
  });
}

// A node does not count as its own ancestor, and null gives false.
bool TreeNode::IsAncestorOf(const TreeNode* node) const {
  for (const TreeNode* p = node ? node->parent_ : nullptr; p; p = p->parent_) {
    if (p == this) return true;
  }
  return false;
}

int TreeNode::Level() const {
  int level = 0;
  for (TreeNode* p = parent_; p; p = p->parent_) ++level;
  return level;
}

TreeNode* TreeView::AddRoot(std::string text) {
  roots_.push_back(std::make_unique<TreeNode>(nullptr, std::move(text)));
  Changed(Property::Items);
  return roots_.back().get();
}

TreeNode* TreeView::AddChild(TreeNode* parent, std::string text) {
  if (!parent) return AddRoot(std::move(text));
  TreeNode* node = parent->AddChild(std::move(text));
  Changed(Property::Items);
  return node;
}

void TreeView::Clear() {
  // Dropped before the nodes are destroyed, so the selection does not point at a deleted node.
  // OnChange is not raised.
  selected_ = nullptr;
  roots_.clear();
  Changed(Property::Items);
}

void TreeView::DeleteChildren(TreeNode* node) {
  if (!node) return;
  // Has to come before the deletion, because it follows the selected node's parent links. A
  // selection on node itself stays.
  if (node->IsAncestorOf(selected_)) selected_ = nullptr;
  node->DeleteChildren();
  Changed(Property::Items);
}

void TreeView::SortChildren(TreeNode* node) {
  if (!node) return;
  node->SortChildren();
  Changed(Property::Items);
}

void TreeView::Expand(TreeNode* node) {
  if (!node) return;
  node->expanded = true;
  if (OnExpanded) OnExpanded(node);
}

// Raises OnChange even when the same node is selected again. The tree keeps the bare pointer, so
// node must be null or belong to this tree.
void TreeView::Select(TreeNode* node) {
  selected_ = node;
  Changed(Property::ItemIndex);
  if (OnChange) OnChange();
}

void TreeView::DoubleClick(TreeNode* node) {
  Select(node);
  if (OnDblClick) OnDblClick();
}

// ---------------------------------------------------------------- containers

TabSheet* PageControl::AddPage(std::string name) {
  TabSheet* page = Add<TabSheet>(std::move(name));
  page->SetAlign(Align::Client);
  // The first page becomes active without OnChange, which SetActivePage would raise.
  if (!active_) active_ = page;
  return page;
}

void PageControl::SetActivePage(TabSheet* page) {
  if (active_ == page) return;
  active_ = page;
  Changed(Property::ItemIndex);
  if (OnChange) OnChange();
}

// ---------------------------------------------------------------- Image

Canvas& Image::GetCanvas() {
  // An empty picture takes the control's size, filled white, when the canvas is first asked for.
  // The canvas points at the member picture_, so it remains usable when the picture is resized or
  // replaced in place.
  if (picture_.Empty() && Width() > 0 && Height() > 0) picture_.Resize(Width(), Height());
  if (!canvas_) canvas_ = std::make_unique<Canvas>(picture_);
  return *canvas_;
}

void Image::ClearPicture() {
  picture_ = Bitmap();
  Changed(Property::Pixels);
}

// ---------------------------------------------------------------- timers and actions

void Timer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  CurrentBackend().TimerChanged(*this);
}

void Timer::SetRunning(bool running) {
  if (running_ == running) return;
  running_ = running;
  CurrentBackend().TimerChanged(*this);
}

// A tick that arrives after the timer was stopped is dropped.
void Timer::Fire() {
  if (running_ && OnTimer) OnTimer();
}

// Returns whether the handler ran: false when the action is disabled or has none.
bool Action::Execute() {
  if (!Enabled() || !OnExecute) return false;
  OnExecute();
  return true;
}

void Action::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Changed(Property::Checked);
}

MenuItem* MenuItem::AddItem(std::string name, Action* itemAction) {
  return Add<MenuItem>(std::move(name), itemAction);
}

// With an action attached, the action's own enabled state decides, and the item's Enabled and
// OnClick are not consulted.
void MenuItem::Choose() {
  if (action) {
    action->Execute();
  } else if (Enabled() && OnClick) {
    OnClick();
  }
}

MenuItem* MenuBar::AddMenu(std::string name, Action* action) { return Add<MenuItem>(std::move(name), action); }

MenuItem* PopupMenu::AddItem(std::string name, Action* action) {
  return Add<MenuItem>(std::move(name), action);
}

// An action named "Save" gives a button named "SaveButton". Separators all share one name, so
// FindComponent finds just the first.
ToolButton* ToolBar::AddButton(Action* action) {
  return Add<ToolButton>(action ? action->Name() + "Button" : std::string("Separator"), action);
}

// ---------------------------------------------------------------- dialogs

namespace {

// The last part of a path, folders (either separator) left out.
std::string NameOfFile(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Asks whether the existing file may be replaced, in the language of the
// program's texts; No is the safe answer Enter gives.
bool MayReplace(const std::string& path) {
  MessageRequest request;
  const std::string name = NameOfFile(path);
  if (ChineseTexts()) {
    request.text = name + " 已存在。\n要替换它吗？";
    request.caption = "确认另存为";
  } else {
    request.text = name + " already exists.\nDo you want to replace it?";
    request.caption = "Confirm Save As";
  }
  request.buttons = MessageButtons::YesNo;
  request.icon = MessageIcon::Warning;
  request.defaultResult = mrNo;
  // Any answer other than Yes, such as closing the box, keeps the existing file.
  return MessageBox(request) == mrYes;
}

}  // namespace

// An open dialog is shown once. A save dialog is shown again until the user cancels, picks a file
// that does not exist yet, or agrees to replace one.
bool FileDialog::Execute() {
  if (GetKind() != Kind::SaveDialog) return CurrentBackend().ExecuteFileDialog(*this);
  const auto& save = static_cast<const SaveDialog&>(*this);
  const std::string presetName = fileName;
  const int presetType = filterIndex;
  while (CurrentBackend().ExecuteFileDialog(*this)) {
    const std::string target = save.FileToWrite();
    if (target.empty() || !platform::FileExists(target) || MayReplace(target)) return true;
    // Not replaced: the dialog opens again on the name chosen.
  }
  // Earlier rounds may have left a refused choice in these fields; after a cancel the caller finds
  // its own values again.
  fileName = presetName;
  filterIndex = presetType;
  return false;
}

bool PrintDialog::Execute() { return CurrentBackend().ExecutePrintDialog(*this); }

}  // namespace ui
