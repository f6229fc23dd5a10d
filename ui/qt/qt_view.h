#pragma once
// A view shows one component on screen: it owns the Qt widget (or menu entry)
// of the component, refreshes it when the component changes and feeds the
// user's input back through the component's own input methods. There is one
// view class per kind of component; CreateView picks it.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/controls.h"

class QAction;
class QMenu;

namespace uiqt {

class QtBackend;

class View {
 public:
  View(QtBackend& backend, ui::Component& component, View* parent);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  ui::Component& Model() const { return component_; }
  QtBackend& Backend() const { return backend_; }
  View* ParentView() const { return parent_; }

  // The widget the parent lays out; null for menu entries and menus.
  QWidget* Widget() const { return widget_; }
  // Where the widgets of child components go; null when children are no widgets.
  virtual QWidget* ChildArea() const { return nullptr; }
  // The rectangle of ChildArea that aligned children share.
  virtual QRect ClientRect() const;
  // The entry of menu items and tool buttons.
  virtual QAction* EntryAction() const { return nullptr; }

  // Brings the widget up to date with everything the component holds.
  void Sync();
  // One property of the component changed.
  virtual void Refresh(ui::Property property);
  // Properties whose refresh waits until the next turn of the event loop,
  // so a thousand added lines cost one refresh.
  virtual bool Deferred(ui::Property property) const {
    (void)property;
    return false;
  }
  // A view of a child component was made (after its own Sync).
  virtual void ChildAdded(View& child) { (void)child; }
  // The views of the component's children were made and laid out, after the
  // view's first Sync.
  virtual void ChildrenBuilt() {}
  // The action the entry shows changed.
  virtual void ActionChanged() {}

  bool dirty = false;  // a deferred refresh is pending

  // The context object of every signal connection the view makes: the
  // connections end with the view, even while its widget waits for deletion.
  QObject* Guard() const { return guard_.get(); }

 protected:
  // The kind's own state; the common properties are applied by Sync.
  virtual void SyncOwn() {}
  // Applies visibility, enabled state, hint, colour and font to the widget.
  virtual void SyncCommon();
  void SetWidget(QWidget* widget);
  // True while a widget signal comes from the user rather than from a refresh.
  bool FromUser() const;
  // Lays out the parent's children again (after a change of size or visibility).
  void RelayoutParent();
  // Opens the component's popup menu at a global position; false when it has none.
  bool OpenPopupMenu(const QPoint& globalPosition);
  // The font for this component on top of the parent widget's font.
  QFont ComponentFont() const;

 private:
  QtBackend& backend_;
  ui::Component& component_;
  View* parent_;
  QPointer<QWidget> widget_;
  std::unique_ptr<QObject> guard_;
};

// A widget's link back to its view; empty once the view is gone.
template <class V>
class ViewLink {
 public:
  explicit ViewLink(V* view) : view_(view), guard_(view->Guard()) {}
  V* get() const { return guard_ ? view_ : nullptr; }
  V* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  V* view_;
  QPointer<QObject> guard_;
};

// The view of a form: a top-level window.
class WindowView : public View {
 public:
  using View::View;
  // Shows the window, application-modal or not.
  virtual void ShowWindow(bool modal) = 0;
  virtual void HideWindow() = 0;
  // The loop a modal showing runs; it ends when the form's modal loop is done.
  virtual void SetModalLoop(class QEventLoop* loop) = 0;
};

// The view for a component, or null when the kind has nothing to show (timers,
// actions, dialogs) or has no place under its parent.
std::unique_ptr<View> CreateView(QtBackend& backend, ui::Component& component, View* parent);

// Kind-specific makers (one file per family of kinds).
std::unique_ptr<WindowView> MakeFormView(QtBackend&, ui::Form&);
std::unique_ptr<View> MakePanelView(QtBackend&, ui::Component&, View*);
std::unique_ptr<View> MakeGroupBoxView(QtBackend&, ui::GroupBox&, View*);
std::unique_ptr<View> MakePageControlView(QtBackend&, ui::PageControl&, View*);
std::unique_ptr<View> MakeTabSheetView(QtBackend&, ui::TabSheet&, View*);
std::unique_ptr<View> MakeStatusBarView(QtBackend&, ui::StatusBar&, View*);
std::unique_ptr<View> MakeButtonView(QtBackend&, ui::Button&, View*);
std::unique_ptr<View> MakeLabelView(QtBackend&, ui::Label&, View*);
std::unique_ptr<View> MakeEditView(QtBackend&, ui::Edit&, View*);
std::unique_ptr<View> MakeCheckBoxView(QtBackend&, ui::CheckBox&, View*);
std::unique_ptr<View> MakeRadioGroupView(QtBackend&, ui::RadioGroup&, View*);
std::unique_ptr<View> MakeListBoxView(QtBackend&, ui::ListBox&, View*);
std::unique_ptr<View> MakeComboBoxView(QtBackend&, ui::ComboBox&, View*);
std::unique_ptr<View> MakeCheckListBoxView(QtBackend&, ui::CheckListBox&, View*);
std::unique_ptr<View> MakeScrollBarView(QtBackend&, ui::ScrollBar&, View*);
std::unique_ptr<View> MakeProgressBarView(QtBackend&, ui::ProgressBar&, View*);
std::unique_ptr<View> MakeImageView(QtBackend&, ui::Image&, View*);
std::unique_ptr<View> MakeRichEditView(QtBackend&, ui::RichEdit&, View*);
std::unique_ptr<View> MakeStringGridView(QtBackend&, ui::StringGrid&, View*);
std::unique_ptr<View> MakeTreeViewView(QtBackend&, ui::TreeView&, View*);
std::unique_ptr<View> MakeMenuBarView(QtBackend&, ui::MenuBar&, View*);
std::unique_ptr<View> MakeMenuItemView(QtBackend&, ui::MenuItem&, View*);
std::unique_ptr<View> MakePopupMenuView(QtBackend&, ui::PopupMenu&, View*);
std::unique_ptr<View> MakeToolBarView(QtBackend&, ui::ToolBar&, View*);
std::unique_ptr<View> MakeToolButtonView(QtBackend&, ui::ToolButton&, View*);

// The menu a popup-menu view shows (null for other views).
QMenu* PopupMenuOf(View& view);

}  // namespace uiqt
