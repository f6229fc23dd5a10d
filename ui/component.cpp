/*
 * Builds the tree that all controls share: parents own their children, names are looked up through
 * it, and property changes are passed to the backend. A setter stores the new value and then calls
 * Changed, which hands the component and a property tag to CurrentBackend(). Setters for caption,
 * hint, visibility, enabled state and colour do nothing when the value is the same, while those
 * for bounds, alignment and font report on every call. Adopt brings a child into the tree, and the
 * destructor reports the component's end to the backend.
 */
#include "ui/component.h"

#include "ui/backend.h"
#include "ui/controls.h"

namespace ui {

// Without a default case a compiler can warn when a new Kind has no name here. The "?" is for a
// value that matches no enumerator.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Form: return "Form";
    case Kind::Button: return "Button";
    case Kind::Label: return "Label";
    case Kind::Edit: return "Edit";
    case Kind::CheckBox: return "CheckBox";
    case Kind::RadioGroup: return "RadioGroup";
    case Kind::ListBox: return "ListBox";
    case Kind::ComboBox: return "ComboBox";
    case Kind::CheckListBox: return "CheckListBox";
    case Kind::StringGrid: return "StringGrid";
    case Kind::RichEdit: return "RichEdit";
    case Kind::TreeView: return "TreeView";
    case Kind::ScrollBar: return "ScrollBar";
    case Kind::ProgressBar: return "ProgressBar";
    case Kind::Image: return "Image";
    case Kind::Panel: return "Panel";
    case Kind::GroupBox: return "GroupBox";
    case Kind::PageControl: return "PageControl";
    case Kind::TabSheet: return "TabSheet";
    case Kind::StatusBar: return "StatusBar";
    case Kind::Timer: return "Timer";
    case Kind::ActionList: return "ActionList";
    case Kind::Action: return "Action";
    case Kind::MenuBar: return "MenuBar";
    case Kind::MenuItem: return "MenuItem";
    case Kind::ToolBar: return "ToolBar";
    case Kind::ToolButton: return "ToolButton";
    case Kind::PopupMenu: return "PopupMenu";
    case Kind::OpenDialog: return "OpenDialog";
    case Kind::SaveDialog: return "SaveDialog";
    case Kind::PrintDialog: return "PrintDialog";
  }
  return "?";
}

Component::Component(std::string name, Kind kind) : name_(std::move(name)), kind_(kind) {}

Component::~Component() {
  // Children go first, so the backend never sees a child outlive its parent.
  children_.clear();
  // The derived class's destructor has already run here, so the backend can rely on the base part
  // alone, such as name and kind.
  CurrentBackend().ComponentDestroyed(*this);
}

// The parent link is set before the report, so the backend finds the child fully attached. The
// report names the parent, not the child.
void Component::Adopt(std::unique_ptr<Component> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  Changed(Property::Structure);
}

// Names are not checked for uniqueness. With duplicates the first match wins, and an earlier
// child's whole subtree is searched before its next sibling.
Component* Component::FindComponent(std::string_view name) {
  if (name_ == name) return this;
  for (auto& child : children_) {
    if (Component* found = child->FindComponent(name)) return found;
  }
  return nullptr;
}

// A form returns itself. The cast relies on Kind::Form being given to Form objects alone.
Form* Component::OwningForm() {
  for (Component* c = this; c; c = c->parent_) {
    if (c->kind_ == Kind::Form) return static_cast<Form*>(c);
  }
  return nullptr;
}

void Component::SetCaption(std::string caption) {
  if (caption_ == caption) return;
  caption_ = std::move(caption);
  Changed(Property::Caption);
}

void Component::SetHint(std::string hint) {
  if (hint_ == hint) return;
  hint_ = std::move(hint);
  Changed(Property::Hint);
}

void Component::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed(Property::Visible);
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed(Property::Enabled);
}

void Component::SetBounds(Rect bounds) {
  bounds_ = bounds;
  Changed(Property::Bounds);
}

void Component::SetSize(int width, int height) {
  bounds_.width = width;
  bounds_.height = height;
  Changed(Property::Bounds);
}

void Component::SetPosition(int left, int top) {
  bounds_.left = left;
  bounds_.top = top;
  Changed(Property::Bounds);
}

// Alignment has no Property value of its own and is reported as Bounds.
void Component::SetAlign(Align align) {
  align_ = align;
  Changed(Property::Bounds);
}

void Component::SetColor(uint32_t color) {
  if (color_ == color) return;
  color_ = color;
  Changed(Property::Color);
}

void Component::SetFont(std::string name, int size) {
  fontName_ = std::move(name);
  fontSize_ = size;
  Changed(Property::Font);
}

// Not limited to this component: the backend is asked to handle its paint events in general.
void Component::Repaint() { CurrentBackend().ProcessPaintEvents(); }

void Component::Changed(Property property) { CurrentBackend().ComponentChanged(*this, property); }

}  // namespace ui
