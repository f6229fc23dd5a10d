#pragma once
// The headless component model that stands in for the form and control library.
// Every window is a Form holding a tree of named components; program code reads
// and writes their properties and calls their events exactly as it would on a
// screen. A Backend (ui/backend.h) carries what needs a real screen: modal loops,
// message boxes, file dialogs, printing, the clipboard, repaint and timers. The
// Qt renderer draws the same tree; tests drive it through the scripted backend.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Form;
class PopupMenu;

enum class Kind {
  Form,
  Button,
  Label,
  Edit,
  CheckBox,
  RadioGroup,
  ListBox,
  ComboBox,
  CheckListBox,
  StringGrid,
  RichEdit,
  TreeView,
  ScrollBar,
  ProgressBar,
  Image,
  Panel,
  GroupBox,
  PageControl,
  TabSheet,
  StatusBar,
  Timer,
  ActionList,
  Action,
  MenuBar,
  MenuItem,
  ToolBar,
  ToolButton,
  PopupMenu,
  OpenDialog,
  SaveDialog,
  PrintDialog,
};

const char* KindName(Kind kind);

enum class Align { None, Top, Bottom, Left, Right, Client };

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// What changed on a component; the renderer refreshes just that.
enum class Property {
  Caption,
  Hint,
  Visible,
  Enabled,
  Bounds,
  Color,
  Font,
  Text,
  Items,
  ItemIndex,
  Checked,
  Value,
  Cells,
  Lines,
  Caret,
  Pixels,
  Structure,
  Other,
};

// Colours are 24-bit values 0x00BBGGRR, as the program writes them.
constexpr uint32_t kClBlack = 0x000000;
constexpr uint32_t kClWhite = 0xFFFFFF;
constexpr uint32_t kClRed = 0x0000FF;
constexpr uint32_t kClGreen = 0x008000;
constexpr uint32_t kClBlue = 0xFF0000;
constexpr uint32_t kClYellow = 0x00FFFF;
constexpr uint32_t kClDefault = 0xFF000000;  // "use the platform's colour"

class Component {
 public:
  Component(std::string name, Kind kind);
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const std::string& Name() const { return name_; }
  Kind GetKind() const { return kind_; }
  Component* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Component>>& Children() const { return children_; }

  // Creates a child component owned by this one.
  template <class T, class... Args>
  T* Add(std::string name, Args&&... args) {
    auto child = std::make_unique<T>(std::move(name), std::forward<Args>(args)...);
    T* raw = child.get();
    Adopt(std::move(child));
    return raw;
  }

  // Depth-first search by designer name, this component included.
  Component* FindComponent(std::string_view name);
  template <class T>
  T* Find(std::string_view name) {
    return dynamic_cast<T*>(FindComponent(name));
  }
  Form* OwningForm();

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  const Rect& Bounds() const { return bounds_; }
  void SetBounds(Rect bounds);
  void SetSize(int width, int height);
  void SetPosition(int left, int top);
  int Width() const { return bounds_.width; }
  int Height() const { return bounds_.height; }
  Align GetAlign() const { return align_; }
  void SetAlign(Align align);
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t color);
  const std::string& FontName() const { return fontName_; }
  int FontSize() const { return fontSize_; }
  void SetFont(std::string name, int size);

  int tag = 0;
  // The menu a right click on this control opens (none when null).
  PopupMenu* popupMenu = nullptr;
  // Free for the renderer that shows this component.
  void* rendererData = nullptr;

  // Asks the backend to paint pending changes now (used during long operations).
  void Repaint();

 protected:
  void Changed(Property property);

 private:
  void Adopt(std::unique_ptr<Component> child);

  std::string name_;
  Kind kind_;
  Component* parent_ = nullptr;
  std::vector<std::unique_ptr<Component>> children_;
  std::string caption_;
  std::string hint_;
  bool visible_ = true;
  bool enabled_ = true;
  Rect bounds_;
  Align align_ = Align::None;
  uint32_t color_ = kClDefault;
  std::string fontName_;
  int fontSize_ = 0;
};

// Keyboard and mouse details passed to event handlers.
using ShiftState = uint32_t;
constexpr ShiftState kShiftShift = 1;
constexpr ShiftState kShiftAlt = 2;
constexpr ShiftState kShiftCtrl = 4;

enum class MouseButton { Left, Right, Middle };

// Virtual key codes as the platform's keyboard reports them.
enum VirtualKey : int {
  VkBack = 0x08,
  VkTab = 0x09,
  VkReturn = 0x0D,
  VkEscape = 0x1B,
  VkSpace = 0x20,
  VkPrior = 0x21,
  VkNext = 0x22,
  VkEnd = 0x23,
  VkHome = 0x24,
  VkLeft = 0x25,
  VkUp = 0x26,
  VkRight = 0x27,
  VkDown = 0x28,
  VkDelete = 0x2E,
  Vk0 = 0x30,
  Vk1 = 0x31,
};

// Results of modal forms and message boxes (the platform's values).
enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  // A message box with buttons of the program's own wording
  // (MessageRequest::customButtons) returns mrCustom + the button's index.
  mrCustom = 100,
};

}  // namespace ui
