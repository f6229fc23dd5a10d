/*
 * Base behaviour shared by the views, and the choice of view for a component. CreateView checks a
 * component's kind against its parent's and hands it to the matching maker, or returns null. From
 * then on state flows from component to widget: Sync applies everything, Refresh only what one
 * property touches, and size or visibility changes go on to the parent's layout. A view without a
 * widget passes through the common steps untouched.
 */
#include "ui/qt/qt_view.h"

#include <QApplication>
#include <QMenu>

#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_convert.h"

namespace uiqt {

// Makes no widget: a derived view builds its own and hands it over with SetWidget.
View::View(QtBackend& backend, ui::Component& component, View* parent)
    : backend_(backend), component_(component), parent_(parent), guard_(std::make_unique<QObject>()) {}

View::~View() {
  // The guard goes first, which cuts the signal connections and empties each ViewLink, so nothing
  // the widget emits while it is disposed of reaches a view half destroyed.
  guard_.reset();
  // The pointer clears itself when Qt has already deleted the widget along with its parent widget,
  // so it is not disposed of twice.
  if (widget_) backend_.Dispose(widget_);
}

QRect View::ClientRect() const {
  QWidget* area = ChildArea();
  return area ? area->contentsRect() : QRect();
}

// The common state goes first, so SyncOwn has the last word where both touch the same setting.
void View::Sync() {
  SyncCommon();
  SyncOwn();
}

void View::Refresh(ui::Property property) {
  switch (property) {
    case ui::Property::Visible:
      SyncCommon();
      RelayoutParent();
      break;
    case ui::Property::Enabled:
    case ui::Property::Hint:
    case ui::Property::Color:
    case ui::Property::Font:
      SyncCommon();
      break;
    case ui::Property::Bounds:
      // The new bounds are not applied to the widget here; placing it is left to the parent's
      // layout, since a moved child can shift its aligned siblings.
      RelayoutParent();
      break;
    default:
      // Any other property, such as a caption, reapplies the whole of the kind's own state.
      SyncOwn();
      break;
  }
}

void View::SyncCommon() {
  QWidget* widget = widget_;
  if (!widget) return;
  const ui::Component& c = component_;
  // Also needed for a new widget: Qt keeps a child made after its parent was shown hidden until
  // told otherwise.
  widget->setVisible(c.Visible());
  widget->setEnabled(c.Enabled());
  widget->setToolTip(ToQt(c.Hint()));
  QColor color = ToQColor(c.Color());
  if (color.isValid()) {
    QPalette palette = widget->palette();
    palette.setColor(widget->backgroundRole(), color);
    widget->setPalette(palette);
    // Without this Qt need not paint the background of a child widget, and the colour would not
    // show.
    widget->setAutoFillBackground(true);
  } else if (widget->autoFillBackground()) {
    // An empty palette makes the widget inherit its colours again. The fill flag limits this to
    // widgets that have a background set, so others keep their palette.
    widget->setPalette(QPalette());
    widget->setAutoFillBackground(false);
  }
  if (!c.FontName().empty() || c.FontSize() > 0) widget->setFont(ComponentFont());
}

void View::SetWidget(QWidget* widget) { widget_ = widget; }

// Setters called during a refresh emit the same signals as the user does; handlers ask here so as
// not to write those changes back into the component.
bool View::FromUser() const { return !backend_.Refreshing(); }

void View::RelayoutParent() {
  if (parent_ && parent_->ChildArea()) backend_.LayOut(*parent_);
}

bool View::OpenPopupMenu(const QPoint& globalPosition) {
  if (!component_.popupMenu) return false;
  View* popupView = backend_.ViewOf(*component_.popupMenu);
  QMenu* menu = popupView ? PopupMenuOf(*popupView) : nullptr;
  if (!menu) return false;
  // Returns at once, unlike exec: the choice arrives later through the menu's own signals.
  menu->popup(globalPosition);
  return true;
}

QFont View::ComponentFont() const {
  // Starts from the parent's font, not the widget's own, which may still carry a name or size set
  // earlier.
  QFont base = widget_ && widget_->parentWidget() ? widget_->parentWidget()->font() : QApplication::font();
  return MakeFont(component_.FontName(), component_.FontSize(), base);
}

std::unique_ptr<View> CreateView(QtBackend& backend, ui::Component& component, View* parent) {
  using ui::Kind;
  Kind kind = component.GetKind();
  // Forms are the only kind without a parent view: a form under a parent gets no view, nor does
  // anything else without one.
  if (kind == Kind::Form) {
    if (parent) return nullptr;
    return MakeFormView(backend, static_cast<ui::Form&>(component));
  }
  if (!parent) return nullptr;
  Kind parentKind = parent->Model().GetKind();
  // These kinds are settled before the ChildArea test below, because menus have no such area: a
  // MenuItem under a MenuItem must still get its view, while a ToolButton under a Panel gets null.
  switch (kind) {
    case Kind::Timer:
    case Kind::ActionList:
    case Kind::Action:
    case Kind::OpenDialog:
    case Kind::SaveDialog:
    case Kind::PrintDialog:
    case Kind::Form:
      return nullptr;
    case Kind::TabSheet:
      if (parentKind != Kind::PageControl) return nullptr;
      return MakeTabSheetView(backend, static_cast<ui::TabSheet&>(component), parent);
    case Kind::MenuItem:
      if (parentKind != Kind::MenuBar && parentKind != Kind::PopupMenu && parentKind != Kind::MenuItem) return nullptr;
      return MakeMenuItemView(backend, static_cast<ui::MenuItem&>(component), parent);
    case Kind::ToolButton:
      if (parentKind != Kind::ToolBar) return nullptr;
      return MakeToolButtonView(backend, static_cast<ui::ToolButton&>(component), parent);
    case Kind::PopupMenu:
      return MakePopupMenuView(backend, static_cast<ui::PopupMenu&>(component), parent);
    default:
      break;
  }
  // Everything else is a widget inside its parent's area.
  if (!parent->ChildArea()) return nullptr;
  // The casts trust GetKind to match the component's real class, so a new kind needs its case here
  // or it ends in the null default.
  switch (kind) {
    case Kind::Button: return MakeButtonView(backend, static_cast<ui::Button&>(component), parent);
    case Kind::Label: return MakeLabelView(backend, static_cast<ui::Label&>(component), parent);
    case Kind::Edit: return MakeEditView(backend, static_cast<ui::Edit&>(component), parent);
    case Kind::CheckBox: return MakeCheckBoxView(backend, static_cast<ui::CheckBox&>(component), parent);
    case Kind::RadioGroup: return MakeRadioGroupView(backend, static_cast<ui::RadioGroup&>(component), parent);
    case Kind::ListBox: return MakeListBoxView(backend, static_cast<ui::ListBox&>(component), parent);
    case Kind::ComboBox: return MakeComboBoxView(backend, static_cast<ui::ComboBox&>(component), parent);
    case Kind::CheckListBox:
      return MakeCheckListBoxView(backend, static_cast<ui::CheckListBox&>(component), parent);
    case Kind::StringGrid: return MakeStringGridView(backend, static_cast<ui::StringGrid&>(component), parent);
    case Kind::RichEdit: return MakeRichEditView(backend, static_cast<ui::RichEdit&>(component), parent);
    case Kind::TreeView: return MakeTreeViewView(backend, static_cast<ui::TreeView&>(component), parent);
    case Kind::ScrollBar: return MakeScrollBarView(backend, static_cast<ui::ScrollBar&>(component), parent);
    case Kind::ProgressBar: return MakeProgressBarView(backend, static_cast<ui::ProgressBar&>(component), parent);
    case Kind::Image: return MakeImageView(backend, static_cast<ui::Image&>(component), parent);
    case Kind::Panel: return MakePanelView(backend, component, parent);
    case Kind::GroupBox: return MakeGroupBoxView(backend, static_cast<ui::GroupBox&>(component), parent);
    case Kind::PageControl: return MakePageControlView(backend, static_cast<ui::PageControl&>(component), parent);
    case Kind::StatusBar: return MakeStatusBarView(backend, static_cast<ui::StatusBar&>(component), parent);
    case Kind::MenuBar: return MakeMenuBarView(backend, static_cast<ui::MenuBar&>(component), parent);
    case Kind::ToolBar: return MakeToolBarView(backend, static_cast<ui::ToolBar&>(component), parent);
    default: return nullptr;
  }
}

}  // namespace uiqt
